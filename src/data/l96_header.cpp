/*
 * Turns the fixed-size archive header into an L96Header and back, and reads the flag word of a
 * video chunk header. Both directions pass through one list of offset and field pairs, so they
 * cannot disagree about where a field lies. A new field needs its line in that list to be read or
 * written.
 */
#include "data/l96_header.h"

#include "data/bytes.h"
#include "data/record_fields.h"

namespace {

// The layout, written once: f(offset, field) for every named field. Decoding
// and encoding walk the same list.
template <class R, class F>
void for_each_field(R& h, F&& f) {
    // Bytes that no line here names are carried by raw alone.
    f(L96H_MAGIC, h.magic);
    f(L96H_NAME, h.name);
    f(L96H_VERSION, h.version);
    f(L96H_EXIT_COUNT, h.exit_count);
    f(L96H_SOUND_COUNT, h.sound_count);
    f(L96H_PICTURE_COUNT, h.picture_count);
    f(L96H_ACTOR_FLAG, h.actor_flag);
    f(L96H_SEGMENT_COUNT, h.segment_count);
    f(L96H_SCENE_COUNT, h.scene_count);
    f(L96H_ACTOR_TYPE_COUNT, h.actor_type_count);
    f(L96H_ACTOR_COUNT, h.actor_count);
    f(L96H_GROUP_COUNT, h.group_count);
    f(L96H_EXIT_OFFSET, h.exit_offset);
    f(L96H_SPRITE_OFFSET, h.sprite_offset);
    f(L96H_PALETTE_OFFSET, h.palette_offset);
    f(L96H_SOUND_OFFSET, h.sound_offset);
    f(L96H_PICTURE_OFFSET, h.picture_offset);
    f(L96H_SEGMENT_OFFSET, h.segment_offset);
    f(L96H_SCENE_OFFSET, h.scene_offset);
    f(L96H_ACTOR_TYPE_OFFSET, h.actor_type_offset);
    f(L96H_ACTOR_OFFSET, h.actor_offset);
    f(L96H_GROUP_OFFSET, h.group_offset);
    f(L96H_SHADE_COUNT, h.shade_count);
    f(L96H_BLEND_COUNT, h.blend_count);
    f(L96H_SHADE_OFFSET, h.shade_offset);
    f(L96H_BLEND_OFFSET, h.blend_offset);
    f(L96H_ACT_START, h.act_start);
}

}  // namespace

L96Header l96_header_decode(const uint8_t* p) {
    // A function template cannot be passed as an argument itself, so a generic lambda wraps the
    // list here and in the encoder.
    return record_decode<L96Header>(p, [](auto& h, auto&& f) { for_each_field(h, f); });
}

std::array<uint8_t, L96_HEADER_SIZE> l96_header_encode(const L96Header& h) {
    return record_encode(h, [](auto& rec, auto&& f) { for_each_field(rec, f); });
}

uint32_t l96_chunk_flags(const uint8_t* p) { return le_u32(p + L96C_FLAGS); }
