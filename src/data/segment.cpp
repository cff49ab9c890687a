/*
 * Converts between the 100 stored bytes and SegmentRecord, in both directions, from a single list
 * of offsets. record_decode and record_encode walk that list, and each field's declared type sets
 * how many bytes are moved. Encoding starts from raw, so bytes that no field names survive a round
 * trip.
 */
#include "data/segment.h"

#include <algorithm>

#include "data/record_fields.h"

namespace {

// The layout, written once: f(offset, field) for every named field. Decoding
// and encoding walk the same list.
template <class R, class F>
void for_each_field(R& r, F&& f) {
    f(0, r.type);
    f(4, r.prefetched);
    f(8, r.start);
    f(12, r.first_group);
    f(14, r.next);
    f(15, r.groups);
    f(16, r.shot_sound);
    f(17, r.act_sound);
    f(18, r.weapon);
    f(20, r.death_sound);
    f(22, r.first_scene);
    f(23, r.scene_records);
    f(24, r.end_yaw);
    f(26, r.end_pitch);
    f(28, r.look_yaw);
    f(30, r.look_pitch);
    f(33, r.look_mode);
    f(34, r.esc_target);
    f(35, r.death_branch);
    f(64, r.row_base);
    f(68, r.live_input);
    f(69, r.fire_allowed);
    f(70, r.end_roll);
    f(72, r.look_roll);
    f(74, r.fov);
    f(76, r.hull_sounds);
    // The five bytes of hull_sounds fill 76 to 80, so this array starts at 81.
    f(81, r.regen);
    f(84, r.save_point);
    f(85, r.resume_point);
    f(86, r.kill_delay);
    f(88, r.hud_variant);
    f(89, r.weapon_group);
    f(91, r.hotspot_crosshair);
    f(92, r.look_frames);
}

}  // namespace

SegmentRecord segment_decode(const uint8_t* p) {
    return record_decode<SegmentRecord>(p, [](auto& r, auto&& f) { for_each_field(r, f); });
}

std::array<uint8_t, SEGMENT_RECORD_SIZE> segment_encode(const SegmentRecord& r) {
    // rec is const here, so R is deduced as a const type and the same list serves for reading the
    // fields.
    return record_encode(r, [](auto& rec, auto&& f) { for_each_field(rec, f); });
}
