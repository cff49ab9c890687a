#include "chain/scene.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "data/bytes.h"
#include "data/l96.h"
#include "data/random.h"

namespace {

// Segments outside 0..count-1 have no rule; callers get this value back.
constexpr int kBadSegment = INT_MIN;



// One draw for a random record from *state: passes when the draw, scaled to
// 0..100, is below the chance (0 never passes, 255 always does).
bool draw_passes(uint32_t* state, uint8_t chance) {
    *state = scene_rand_advance(*state);
    int r = scene_rand_value(*state);
    return r * 100 / 32767 < int(chance);
}

SegmentRule rule_from(const SegmentRecord& s) {
    SegmentRule r{};
    r.type = int(s.type);
    r.next = s.next;
    r.esc_target = s.esc_target;
    r.first_record = s.first_scene;
    r.record_count = s.scene_records;
    r.save_point = s.save_point;
    r.resume_point = s.resume_point;
    r.fov = s.fov;
    return r;
}

BranchRecord record_from(const uint8_t* p) {
    BranchRecord b{};
    b.target = le_i32(p + 0);
    b.flags = le_u32(p + 4);
    b.hull = le_i32(p + 8);
    b.value = le_i32(p + 12);
    for (int k = 0; k < 6; k++) {
        b.actors[k] = le_i16(p + 16 + 2 * k);
        b.actors[6 + k] = le_i16(p + 36 + 2 * k);
    }
    b.left = le_i16(p + 28);
    b.top = le_i16(p + 30);
    b.right = le_i16(p + 32);
    b.bottom = le_i16(p + 34);
    b.chance = p[48];
    return b;
}

const SegmentRule* rule_of(const SceneTables* t, int segment) {
    if (!t || !t->rules || segment < 0 || segment >= t->segment_count) return nullptr;
    return &t->rules[segment];
}

bool actor_down(const PlayerState* s, int16_t actor) {
    return actor >= 0 && s->states && actor < s->count && s->states[actor] < -64;
}

bool actor_term(const BranchRecord& b, const PlayerState* s, bool untested) {
    bool any_down = false, other_down = false;
    for (int k = 0; k < 12; k++) {
        if (!actor_down(s, b.actors[k])) continue;
        any_down = true;
        if (k > 0) other_down = true;
    }
    if (b.flags & SCENE_ANY_DOWN) return any_down;
    if (b.flags & SCENE_NONE_DOWN) return !any_down;
    if (b.flags & SCENE_FIRST_UP) return !actor_down(s, b.actors[0]) || other_down;
    return untested;
}

bool kill_term(const BranchRecord& b, const PlayerState* s, bool untested) {
    int64_t threshold = b.value;
    int64_t span = s->span, spent = s->spent;
    // With a span, the threshold shrinks as the span is used up.
    if (span != 0) threshold = threshold * (span - spent) / span;
    if (b.flags & SCENE_KILLS_ABOVE) return s->kills > threshold;
    if (b.flags & SCENE_KILLS_BELOW) return s->kills < threshold;
    return untested;
}

bool hull_term(const BranchRecord& b, const PlayerState* s, bool untested) {
    int percent = s->hull / 100;
    if (b.flags & SCENE_HULL_ABOVE) return percent > b.hull;
    if (b.flags & SCENE_HULL_BELOW) return percent < b.hull;
    return untested;
}

bool aim_term(const BranchRecord& b, const PlayerState* s, int segment_type, bool untested) {
    // HUD-only segments have no aim to test: the term is fixed by the flag.
    if (segment_type == SEGMENT_HUD) return !(b.flags & SCENE_AIM);
    if (!(b.flags & SCENE_AIM)) return untested;
    return b.left <= s->aim_x && s->aim_x <= b.right && b.top <= s->aim_y && s->aim_y <= b.bottom;
}

bool record_taken(const BranchRecord& b, const PlayerState* s, int segment_type) {
    bool any_mode = b.flags & SCENE_ANY_MODE;
    // A test the record does not ask for must not decide the outcome.
    bool untested = !any_mode;
    bool terms[] = {aim_term(b, s, segment_type, untested), kill_term(b, s, untested),
                    hull_term(b, s, untested), actor_term(b, s, untested)};
    bool all = true, one = false;
    for (bool x : terms) {
        all = all && x;
        one = one || x;
    }
    return any_mode ? one : all;
}

bool x_inside(int x, int left, int right) {
    if (left <= x && x <= right) return true;
    // A window across the panorama's seam.
    return left >= right && (x >= left || x <= right);
}

bool window_allowed(int i, bool hub, int highest) { return !hub || i == 0 || i == 15 || i < highest; }

}  // namespace

int scene_load(SceneTables* t, const L96File* f) {
    if (!t) return -1;
    *t = SceneTables{};
    if (!f || !f->ops.read_at) return -1;  // not an open archive
    uint32_t scene_count = f->header.scene_count;
    uint32_t scene_offset = f->header.scene_offset;
    uint64_t table_bytes = uint64_t(L96_SCENE_RECORD) * scene_count;
    if (f->ops.size) {
        uint64_t size = f->ops.size(f->ops.handle);
        if (size != 0 && size < scene_offset + table_bytes) return -1;
    }
    if (f->segment_count > uint32_t(INT_MAX) || scene_count > uint32_t(INT_MAX) / L96_SCENE_RECORD ||
        (f->segment_count > 0 && !f->segments))
        return -1;

    int nseg = int(f->segment_count), nrec = int(scene_count);
    auto* rules = static_cast<SegmentRule*>(std::calloc(size_t(nseg > 0 ? nseg : 1), sizeof(SegmentRule)));
    auto* records = static_cast<BranchRecord*>(std::calloc(size_t(nrec > 0 ? nrec : 1), sizeof(BranchRecord)));
    if (!rules || !records) {
        std::free(rules);
        std::free(records);
        return -1;
    }
    uint8_t raw[L96_SCENE_RECORD];
    for (int i = 0; i < nrec; i++) {
        if (l96_read(f, scene_offset + uint64_t(L96_SCENE_RECORD) * uint64_t(i), raw, sizeof raw) != 0) {
            std::free(rules);
            std::free(records);
            return -1;
        }
        records[i] = record_from(raw);
    }
    for (int i = 0; i < nseg; i++) {
        rules[i] = rule_from(f->segments[i].record);
        if (rules[i].first_record + rules[i].record_count > nrec) rules[i].record_count = 0;
    }
    t->segment_count = nseg;
    t->record_count = nrec;
    t->rules = rules;
    t->records = records;
    return 0;
}

void scene_free(SceneTables* t) {
    if (!t) return;
    std::free(t->rules);
    std::free(t->records);
    *t = SceneTables{};
}

void scene_default_state(PlayerState* s) {
    if (!s) return;
    *s = PlayerState{};
    s->hull = 10000;
    s->aim_x = 160;
    s->aim_y = 100;
}

int scene_branch_resolve(const SceneTables* t, int segment, const PlayerState* s) {
    const SegmentRule* rule = rule_of(t, segment);
    if (!rule) return kBadSegment;
    if (rule->record_count == 0) return rule->next;
    PlayerState fallback;
    if (!s) {
        scene_default_state(&fallback);
        s = &fallback;
    }
    uint32_t state = scene_rand_state();
    bool drew = false;
    int result = rule->next;
    for (int i = 0; i < rule->record_count; i++) {
        const BranchRecord& b = t->records[rule->first_record + i];
        if (b.flags == SCENE_RANDOM) {
            drew = true;
            if (draw_passes(&state, b.chance)) {
                result = b.target;
                break;
            }
            continue;
        }
        if (b.flags == SCENE_LOOK) continue;
        if (record_taken(b, s, rule->type)) {
            result = b.target;
            break;
        }
    }
    if (drew) scene_rand_set_state(state);
    return result;
}

int scene_auto_pick(const SceneTables* t, int segment) {
    const SegmentRule* rule = rule_of(t, segment);
    if (!rule) return SCENE_NO_PICK;
    uint32_t state = scene_rand_state();
    bool any = false;
    int result = rule->next;
    for (int i = 0; i < rule->record_count; i++) {
        const BranchRecord& b = t->records[rule->first_record + i];
        if (b.flags != SCENE_RANDOM) continue;
        any = true;
        // Every random record draws; the last one that passes wins.
        if (draw_passes(&state, b.chance)) result = b.target;
    }
    if (!any) return SCENE_NO_PICK;
    scene_rand_set_state(state);
    return result;
}

int scene_successor(const SceneTables* t, int segment, const PlayerState* s, int pick) {
    const SegmentRule* rule = rule_of(t, segment);
    if (!rule) return kBadSegment;
    int n = rule->next;
    const SegmentRule* next = rule_of(t, n);
    int next_type = next ? next->type : -1;
    switch (rule->type) {
    case SEGMENT_VIDEO:
    case SEGMENT_COMBAT:
        // Going into a HUD-only or free-look segment is not a branch point.
        if (next_type == SEGMENT_HUD || next_type == SEGMENT_FREELOOK) return n;
        return scene_branch_resolve(t, segment, s);
    case SEGMENT_HUD:
    case SEGMENT_FREELOOK:
        if (next_type == SEGMENT_DIRECT) return n;
        if (pick != SCENE_NO_PICK) return pick;
        return scene_branch_resolve(t, segment, s);
    default:
        return n;
    }
}

int scene_esc(const SceneTables* t, int segment) {
    const SegmentRule* rule = rule_of(t, segment);
    if (!rule) return SCENE_ESC_IGNORE;
    int target = rule->esc_target;
    if (target > segment || rule->next == 0) return target;
    return target == segment ? SCENE_ESC_IGNORE : SCENE_ESC_LEAVE;
}

int scene_look_enabled(const SceneTables* t, int segment, int window, int hub, int highest) {
    const SegmentRule* rule = rule_of(t, segment);
    if (!rule || window < 0 || window >= rule->record_count) return 0;
    if (!(t->records[rule->first_record + window].flags & SCENE_LOOK)) return 0;
    return window_allowed(window, hub != 0, highest) ? 1 : 0;
}

int scene_hotspot_pick(const SceneTables* t, int segment, int x, int y, int hub, int highest) {
    const SegmentRule* rule = rule_of(t, segment);
    if (!rule) return -1;
    for (int i = 0; i < rule->record_count; i++) {
        const BranchRecord& b = t->records[rule->first_record + i];
        if (!(b.flags & SCENE_LOOK) || !window_allowed(i, hub != 0, highest)) continue;
        if (x_inside(x, b.left, b.right) && b.top <= y && y <= b.bottom) return i;
    }
    return -1;
}
