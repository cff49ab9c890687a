// The gameplay tables of an archive: actor types, actors, sound clips and
// picture groups, located through the archive header and decoded once into
// named fields.
#include <algorithm>
#include <cstring>
#include <new>

#include "data/bytes.h"
#include "data/l96.h"
#include "game/game_internal.h"

namespace {

// Turns the tables of one archive into the Game's vectors. game_level_load drops the previous
// tables, then load_tables checks, reads and decodes the actor types and actors, marks the types
// to avoid from those types and the archive's segments, and goes on to sounds and pictures. A
// failed read or bounds check comes back as -1, and the loaded flag, which game_ticking needs, is
// set once load_tables has returned 0. Sounds and sprites point into sound_block and the group
// payloads, so those buffers must not be resized while such pointers are in use.
ActorType decode_type(const uint8_t* b) {
    ActorType t{};
    t.box_flags = b[AT_BOX_FLAGS];
    t.max_damage = b[AT_MAX_DAMAGE];
    t.heavy = b[AT_HEAVY];
    t.explosion_count = b[AT_EXPLOSION_COUNT];
    std::memcpy(t.explosions, b + AT_EXPLOSIONS, sizeof t.explosions);
    t.min_size = b[AT_MIN_SIZE];
    t.presence = b[AT_PRESENCE];
    t.fire_chance = b[AT_FIRE_CHANCE];
    t.hit_chance = b[AT_HIT_CHANCE];
    t.armour = b[AT_ARMOUR];
    t.hit_points = b[AT_HIT_POINTS];
    std::memcpy(t.death_sounds, b + AT_DEATH_SOUNDS, sizeof t.death_sounds);
    std::memcpy(t.hit_sounds, b + AT_HIT_SOUNDS, sizeof t.hit_sounds);
    std::memcpy(t.heavy_sounds, b + AT_HEAVY_SOUNDS, sizeof t.heavy_sounds);
    std::memcpy(t.wound_sounds, b + AT_WOUND_SOUNDS, sizeof t.wound_sounds);
    std::memcpy(t.approach_small, b + AT_APPROACH_SMALL, sizeof t.approach_small);
    std::memcpy(t.approach_large, b + AT_APPROACH_LARGE, sizeof t.approach_large);
    std::memcpy(t.fire_sounds, b + AT_FIRE_SOUNDS, sizeof t.fire_sounds);
    // The signed cast makes 255 into -1; bytes from 128 up turn negative and fail the b >= 0 test
    // in load_tables.
    t.kill_branch = int8_t(b[AT_KILL_BRANCH]);
    return t;
}

ActorDef decode_actor(const uint8_t* b) {
    ActorDef a{};
    std::memcpy(a.types, b + AD_TYPES, sizeof a.types);
    a.link = le_i32(b + AD_LINK);
    a.link_mode = le_i32(b + AD_LINK_MODE);
    return a;
}

// A table of count records of rec bytes at offset must lie in a file of the
// given size (0: unknown, anything goes).
bool table_fits(uint64_t size, uint64_t offset, int64_t count, int rec) {
    if (size == 0) return true;
    // Testing the offset first keeps the subtraction from wrapping. With size 1000, offset 900 and
    // 84-byte records, one record fits in the remaining 100 bytes and two do not. count must not
    // be negative, as the cast would make it huge.
    return offset <= size && size - offset >= uint64_t(count) * uint64_t(rec);
}

// Picture group placement steps: 0, then running sums of 2^m, 2^(m-1), ...
std::vector<int> weapon_steps(int n, int lines) {
    std::vector<int> q(size_t(n + lines), 0);
    // The cap keeps the largest shift at 1 << 30 and the running sum at or below 2^31 - 1, so it
    // fits an int.
    int m = std::min(n, 30);
    for (int i = 1; i < n + lines; i++) {
        // For n = 3 and lines = 1 the exponents are 3, 2 and 1, which gives the steps 0, 8, 12,
        // 14. Once the exponent is negative the sum stays level.
        int e = m - i + 1;
        q[size_t(i)] = q[size_t(i - 1)] + (e >= 0 ? (1 << e) : 0);
    }
    return q;
}

// The sign of kind sets lines and its magnitude picks the list. A group that fails the checks is
// skipped without an error and takes no index, so the next accepted group of that kind gets the
// number it would have had.
void build_group(Game* g, uint32_t n, int kind, int value, std::vector<uint8_t>&& payload) {
    int k = kind < 0 ? -kind : kind;
    if (k > 4 || n > uint32_t(GAME_MAX_GROUP_PICTURES) || g->groups[k].size() >= size_t(GAME_GROUPS_PER_KIND) ||
        payload.size() < size_t(n) * PICTURE_ENTRY_SIZE)
        return;
    auto pg = std::make_unique<PictureGroup>();
    pg->value = value;
    pg->count = int(n);
    pg->lines = kind < 0 ? 1 : 0;
    // The payload moves in before base is taken, because the sprites point into it. The group is
    // held by unique_ptr, so it stays at one address when the list grows, and raw pointers to it
    // remain good until the list is cleared.
    pg->payload = std::move(payload);
    const uint8_t* base = pg->payload.data();
    uint64_t psize = pg->payload.size();
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* e = base + size_t(i) * PICTURE_ENTRY_SIZE;
        Sprite& s = pg->sprites[i];
        s = Sprite{};
        s.kind = SPRITE_KIND_OVER;
        int32_t off = le_i32(e + PE_DATA_OFFSET), len = le_i32(e + PE_DATA_LENGTH);
        s.x = le_i16(e + PE_X);
        s.y = le_i16(e + PE_Y);
        s.width = le_i16(e + PE_WIDTH);
        s.height = le_i16(e + PE_HEIGHT);
        s.table = e[PE_TABLE];
        // Offsets count from the start of the payload, entry table included. An entry whose range
        // does not fit keeps its place and box but gets no picture data; the 64-bit sum cannot
        // overflow.
        if (off >= 1 && len >= 1 && uint64_t(off) + uint64_t(len) <= psize) {
            s.data = base + off;
            s.size = uint64_t(len);
        }
    }
    if (k == PK_WEAPON) pg->steps = weapon_steps(int(n), pg->lines);
    g->groups[k].push_back(std::move(pg));
}

// Works in two passes: the first walks the headers to find each clip's place and the total length,
// the second reads the clips into one block. The block thus gets its final size before pointers
// into it are stored.
int load_sounds(Game* g, const L96File* f, uint64_t size) {
    uint32_t count = f->header.sound_count;
    uint64_t offset = f->header.sound_offset;
    if (count == 0) return 0;
    // Bounds count by the bytes left in the file before it is used to reserve memory; a size of 0
    // means unknown and skips the check.
    if (size != 0 && (offset >= size || uint64_t(count) * SOUND_HEADER_SIZE > size - offset)) return -1;
    std::vector<std::pair<uint64_t, uint32_t>> where;
    where.reserve(count);
    uint64_t pos = offset, total = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t h[SOUND_HEADER_SIZE];
        if (l96_read(f, pos, h, sizeof h) != 0) return -1;
        uint32_t len = le_u32(h + SOUND_HEADER_PAYLOAD);
        pos += SOUND_HEADER_SIZE + uint64_t(len);
        if (size != 0 && pos > size) return -1;
        where.emplace_back(pos - len, len);
        total += len;
    }
    // At least one byte is allocated, so data() is a real address even when all clips are empty.
    g->sound_block.resize(size_t(std::max<uint64_t>(total, 1)));
    g->sounds.resize(count);
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t* dst = g->sound_block.data() + at;
        // An empty clip is not read but still gets its entry, so clip numbers keep matching the
        // archive's order.
        if (where[i].second > 0 && l96_read(f, where[i].first, dst, where[i].second) != 0) return -1;
        g->sounds[i] = Sound{dst, where[i].second};
        at += where[i].second;
    }
    g->sound_count = int(count);
    return 0;
}

int load_pictures(Game* g, const L96File* f, uint64_t size) {
    uint32_t count = f->header.picture_count;
    uint64_t pos = f->header.picture_offset;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t h[PICTURE_HEADER_SIZE];
        if (size != 0 && (pos > size || size - pos < PICTURE_HEADER_SIZE)) return -1;
        if (l96_read(f, pos, h, sizeof h) != 0) return -1;
        pos += PICTURE_HEADER_SIZE;
        uint32_t n = le_u32(h + PH_COUNT), len = le_u32(h + PH_PAYLOAD);
        // Checked before the payload is allocated, so when the file size is known a bad length
        // cannot ask for more than the file holds.
        if (size != 0 && len > size - pos) return -1;
        std::vector<uint8_t> payload(len);
        if (len > 0 && l96_read(f, pos, payload.data(), len) != 0) return -1;
        pos += len;
        build_group(g, n, le_i16(h + PH_KIND), le_i16(h + PH_VALUE), std::move(payload));
    }
    return 0;
}

int load_tables(Game* g, const L96File* f) {
    uint64_t size = f->file_size;
    int32_t T = int32_t(f->header.actor_type_count);
    int32_t N = int32_t(f->header.actor_count);
    // Counts with the top bit set turn negative in the cast and are refused here.
    if (T < 0 || N < 0) return -1;
    uint64_t type_off = f->header.actor_type_offset, actor_off = f->header.actor_offset;
    if (!table_fits(size, type_off, T, ACTOR_TYPE_SIZE) || !table_fits(size, actor_off, N, ACTOR_DEF_SIZE)) return -1;

    std::vector<uint8_t> raw_types(size_t(std::max(T, 1)) * ACTOR_TYPE_SIZE, 0);
    std::vector<uint8_t> raw_actors(size_t(std::max(N, 1)) * ACTOR_DEF_SIZE, 0);
    // Even an archive without actors or types gets one slot per table, so the vectors are not
    // empty.
    size_t slots = size_t(std::max(N, 1));
    g->actor_state.assign(slots, int8_t(GAME_STATE_ABSENT));
    g->actor_anim.assign(slots, nullptr);
    g->actor_track.assign(slots, ActorTrack{});
    g->actor_dist.assign(slots, 0.0f);

    if (T > 0 && l96_read(f, type_off, raw_types.data(), size_t(T) * ACTOR_TYPE_SIZE) != 0) return -1;
    if (N > 0 && l96_read(f, actor_off, raw_actors.data(), size_t(N) * ACTOR_DEF_SIZE) != 0) return -1;
    g->types.resize(size_t(std::max(T, 1)));
    for (int i = 0; i < T; i++) g->types[size_t(i)] = decode_type(&raw_types[size_t(i) * ACTOR_TYPE_SIZE]);
    g->type_count = T;
    g->actors.resize(size_t(std::max(N, 1)));
    // With the flag at 0 an actor's first type byte is the one for difficulty 2, and the other two
    // use the type T / 2 lower: with 40 types, 25 becomes 5, 5, 25.
    bool one_type = f->header.actor_flag == 0 && T > 0;
    for (int i = 0; i < N; i++) {
        ActorDef a = decode_actor(&raw_actors[size_t(i) * ACTOR_DEF_SIZE]);
        if (one_type) {
            uint8_t t = a.types[0];
            a.types[2] = t;
            a.types[0] = a.types[1] = uint8_t(t - T / 2);
        }
        g->actors[size_t(i)] = a;
    }
    g->actor_count = N;

    // Must follow the type decoding, since it reads kill_branch. A type is marked when its branch
    // leads to an existing segment whose type and next are both 0; game_targets passes the mark
    // on.
    g->type_avoid.assign(size_t(std::max(T, 1)), 0);
    for (int i = 0; i < T; i++) {
        int b = g->types[size_t(i)].kill_branch;
        if (b >= 0 && uint32_t(b) < f->segment_count && f->segments[b].type == 0 && f->segments[b].next == 0)
            g->type_avoid[size_t(i)] = 1;
    }

    if (load_sounds(g, f, size) != 0) return -1;
    return load_pictures(g, f, size);
}

}  // namespace

// Zeroing the counts and loaded along with the vectors makes game_ticking false until a load
// succeeds.
void game_release_tables(Game* g) {
    g->types.clear();
    g->type_avoid.clear();
    g->actors.clear();
    g->actor_state.clear();
    g->actor_anim.clear();
    g->actor_track.clear();
    g->actor_dist.clear();
    for (auto& k : g->groups) k.clear();
    g->sounds.clear();
    g->sound_block.clear();
    g->type_count = g->actor_count = g->sound_count = 0;
    g->loaded = 0;
}

// A null g or f returns before anything changes; after that the old tables are gone even if the
// load fails. colours is kept as a pointer, so it must outlive its use by the Game.
int game_level_load(Game* g, const L96File* f, const SpriteColours* colours) {
    if (!g || !f) return -1;
    game_release_tables(g);
    g->colours = colours;
    std::memcpy(g->archive_name, f->name, sizeof g->archive_name);
    g->archive_name[8] = '\0';
    g->started = 0;
    g->act_start = f->header.act_start;
    int rc;
    // Table sizes come from the archive, so a vector may throw on a huge one; both exceptions
    // become the ordinary failure result.
    try {
        rc = load_tables(g, f);
    } catch (const std::bad_alloc&) {
        rc = -1;
    } catch (const std::length_error&) {
        rc = -1;
    }
    if (rc != 0) {
        // Counts stay at zero so nothing reads a half-loaded table; the
        // blocks are released by the next load or game_free.
        g->type_count = g->actor_count = g->sound_count = 0;
        return -1;
    }
    g->loaded = 1;
    return 0;
}
