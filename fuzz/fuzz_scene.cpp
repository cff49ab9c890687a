// Loads the scene tables of the input archive and asks every question the
// chain asks of them, for every segment (and one index outside on each side),
// under the default player state and states made from the input's last bytes.
#include <cstdint>
#include <cstring>

#include "chain/scene.h"
#include "data/bytes.h"
#include "data/l96.h"
#include "fuzz_check.h"
#include "fuzz_support.h"

namespace {

// Bounds the time spent on one input. With more than 300 segments the loop ends at index 300,
// which is still a real segment.
constexpr int kMaxSegments = 300;

// The second argument is a byte offset, not a word number, so words at nearby offsets overlap. It
// must be at most 36 for the 40-byte tail.
int32_t word_at(const uint8_t* tail, int i) { return le_i32(tail + i); }

// The segment may be -1 or one past the last, and every query has to cope with that. Only the
// direct look at t.rules needs its own range check, which gives 0 records for such a segment.
void ask_all(const SceneTables& t, int seg, const PlayerState& st, const uint8_t* tail) {
    scene_branch_resolve(&t, seg, &st);
    int pick = scene_auto_pick(&t, seg);
    scene_successor(&t, seg, &st, pick);
    scene_successor(&t, seg, &st, SCENE_NO_PICK);
    scene_esc(&t, seg);
    int hub = tail[0] & 1, highest = tail[1] % 22;
    int records = seg >= 0 && seg < t.segment_count ? t.rules[seg].record_count : 0;
    // Tries one record before the first and one after the last, stopping at 19 to limit the work.
    for (int w = -1; w <= records && w < 20; w++) {
        int on = scene_look_enabled(&t, seg, w, hub, highest);
        FUZZ_CHECK(on == 0 || on == 1);
    }
    const int points[][2] = {{0, 0}, {2495, 0}, {int16_t(word_at(tail, 2)), int16_t(word_at(tail, 4))}, {-32768, 32767}};
    for (auto& p : points) {
        int w = scene_hotspot_pick(&t, seg, p[0], p[1], hub, highest);
        // With no records the bound is still 1, so a pick of 0 is accepted there, but the next
        // check then requires that record 0 counts as enabled.
        FUZZ_CHECK(w >= -1 && w < (records > 0 ? records : 1));
        if (w >= 0) FUZZ_CHECK(scene_look_enabled(&t, seg, w, hub, highest) == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_serve_archive(data, size);
    L96File f{};
    if (l96_open(&f, "LEVEL00.L96") != 0) {
        fuzz_serve_archive(nullptr, 0);
        return 0;
    }
    SceneTables t;
    std::memset(&t, 0x5a, sizeof t);
    if (scene_load(&t, &f) != 0) {
        FUZZ_CHECK(t.segment_count == 0 && t.record_count == 0 && !t.rules && !t.records);
    } else {
        FUZZ_CHECK(t.segment_count == int(f.segment_count));
        for (int s = 0; s < t.segment_count; s++) {
            const SegmentRule& r = t.rules[s];
            FUZZ_CHECK(r.record_count == 0 || (r.first_record >= 0 && r.record_count >= 0 &&
                                               r.first_record + r.record_count <= t.record_count));
        }
        // The player state comes from the input's last bytes.
        uint8_t tail[40] = {};
        // A 100-byte input gives bytes 60 to 99. One of 10 bytes fills only the start, and the
        // rest stays zero.
        std::memcpy(tail, data + (size > sizeof tail ? size - sizeof tail : 0), size < sizeof tail ? size : sizeof tail);
        int8_t actors[24];
        std::memcpy(actors, tail + 16, sizeof actors);
        PlayerState def, odd;
        scene_default_state(&def);
        odd.hull = word_at(tail, 0);
        odd.kills = word_at(tail, 4);
        odd.span = word_at(tail, 8);
        odd.spent = word_at(tail, 12);
        odd.aim_x = int16_t(word_at(tail, 2));
        odd.aim_y = int16_t(word_at(tail, 6));
        // Only a pointer is set here, so the actors array has to outlive the ask_all calls. The
        // count is 0 to 24, never more than the array holds.
        odd.states = actors;
        odd.count = tail[39] % 25;
        // Seeding from the input makes random choices repeat for the same input, whatever ran
        // before in this process.
        scene_srand(word_at(tail, 10));
        int n = t.segment_count < kMaxSegments ? t.segment_count : kMaxSegments;
        for (int s = -1; s <= n; s++) {
            ask_all(t, s, def, tail);
            ask_all(t, s, odd, tail);
        }
        int r = scene_rand();
        FUZZ_CHECK(r >= 0 && r <= 32767);
    }
    scene_free(&t);
    FUZZ_CHECK(t.rules == nullptr && t.records == nullptr);
    // A second free must do no harm to a record already emptied, including one whose load failed.
    scene_free(&t);
    l96_close(&f);
    fuzz_serve_archive(nullptr, 0);
    return 0;
}
