/*
 * Checks how a segment's successor is chosen and how the tables behind that choice are loaded.
 * Tables builds small sets of rules and records in memory, which the tests hand to the resolver,
 * the automatic pick, the escape and the look window functions. A second part writes an archive,
 * loads it and compares the fields, then damages it and expects empty tables. Random draws come
 * from one stream shared by the whole process, so tests that depend on them seed it first, and
 * several read the next draw afterwards to see how far it moved.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chain/scene.h"
#include "data/l96.h"
#include "kit/l96_writer.h"
#include "support/testutil.h"

namespace {

// Scene tables built in memory: segments with their records.
struct Tables {
    std::vector<SegmentRule> rules;
    std::vector<BranchRecord> records;
    SceneTables t{};

    // Adds a segment with the given records; returns its index.
    int add(int type, int next, std::vector<BranchRecord> recs = {}, int esc = 0) {
        SegmentRule r{};
        r.type = type;
        r.next = next;
        r.esc_target = esc;
        // Taken before the records are appended, so it is the index of the first new one: after a
        // first segment with 2 records the next one starts at 2.
        r.first_record = int(records.size());
        r.record_count = int(recs.size());
        rules.push_back(r);
        records.insert(records.end(), recs.begin(), recs.end());
        return int(rules.size()) - 1;
    }
    const SceneTables* get() {
        // The counts and pointers are taken at the moment of the call. A later add() may move the
        // vectors, so get() has to be called again after it; the pointer it returns lives as long
        // as this object.
        t.segment_count = int(rules.size());
        t.record_count = int(records.size());
        t.rules = rules.data();
        t.records = records.data();
        return &t;
    }
};

BranchRecord rec(uint32_t flags, int target) {
    BranchRecord b{};
    b.flags = flags;
    b.target = target;
    // Actor 0 is a real actor, so an unused slot has to be -1; zeroed slots would all name actor
    // 0.
    for (auto& a : b.actors) a = -1;
    return b;
}

// The record passes when the draw, scaled to 0..100, is below chance: a scaled draw of 2 passes
// against 3 and fails against 2.
BranchRecord random_rec(uint8_t chance, int target) {
    BranchRecord b = rec(SCENE_RANDOM, target);
    b.chance = chance;
    return b;
}

BranchRecord window(int16_t l, int16_t t, int16_t r, int16_t b) {
    BranchRecord w = rec(SCENE_LOOK, 0);
    w.left = l;
    w.top = t;
    w.right = r;
    w.bottom = b;
    return w;
}

PlayerState default_state() {
    PlayerState s;
    scene_default_state(&s);
    return s;
}

// Seed 1 gives the draws 828, 27339, 18261, which scale to 2, 83 and 55 on
// the 0..100 scale a chance is compared with.
constexpr int kSeed1[] = {828, 27339, 18261};

}  // namespace

TEST(SceneRandom, SeededAndUnseededStreams) {
    // Seeding again with the same value starts the same sequence over, which the tests further
    // down rely on to know their draws.
    scene_srand(1);
    for (int v : kSeed1) EXPECT_EQ(scene_rand(), v);
    scene_srand(1);
    EXPECT_EQ(scene_rand(), kSeed1[0]);

    for (uint32_t seed : {0u, 2u, 0xffffffffu}) {
        scene_srand(seed);
        for (int i = 0; i < 1000; i++) {
            int v = scene_rand();
            ASSERT_GE(v, 0);
            ASSERT_LE(v, 32767);
        }
    }
}

TEST(SceneRandom, UnseededStreamStartsAtOne) {
    // Other tests seed the stream: look at it in a fresh run of this test
    // alone, where nothing ran before the draw.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The draw happens in the child process and comes back as its exit code. The expected 41
    // differs from 828, the first draw after scene_srand(1), so an unseeded stream is not the same
    // as one seeded with 1.
    EXPECT_EXIT(std::exit(scene_rand() == 41 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(SceneRandom, DefaultState) {
    PlayerState s;
    // Filling the struct with 0x7f first makes a field that scene_default_state leaves untouched
    // show up as a wrong value instead of a chance zero.
    std::memset(&s, 0x7f, sizeof s);
    scene_default_state(&s);
    EXPECT_EQ(s.hull, 10000);
    EXPECT_EQ(s.kills, 0);
    EXPECT_EQ(s.span, 0);
    EXPECT_EQ(s.spent, 0);
    EXPECT_EQ(s.aim_x, 160);
    EXPECT_EQ(s.aim_y, 100);
    EXPECT_EQ(s.states, nullptr);
    EXPECT_EQ(s.count, 0);
}

TEST(SceneBranch, FlagRules) {
    // Actors 3 and 7 count as down: the limit lies between -64, still up, and -65. The states
    // built below point into this array, so it has to live as long as the cases.
    int8_t actor_states[8] = {0, 0, 0, -65, -64, 0, 0, -128};
    // State tweaks applied to the default state.
    struct Case {
        const char* what;
        int segment_type;
        BranchRecord record;
        PlayerState state;
        bool taken;
    };
    auto with = [](BranchRecord b, auto&& f) {
        f(b);
        return b;
    };
    auto state = [&](auto&& f) {
        PlayerState s = default_state();
        s.states = actor_states;
        s.count = 8;
        f(s);
        return s;
    };
    auto plain = state([](PlayerState&) {});
    auto aim_window = [](BranchRecord& b) {
        b.left = 100;
        b.top = 50;
        b.right = 200;
        b.bottom = 150;
    };
    auto actors = [](std::initializer_list<int16_t> list) {
        // The closure keeps a view of the list, not its numbers, so it must be applied within the
        // expression that builds it, as with() does. Slots that are not listed stay -1.
        return [list](BranchRecord& b) {
            int k = 0;
            for (int16_t a : list) b.actors[k++] = a;
        };
    };
    // The limit is in percent while the state's hull runs to 10000, and the division drops the
    // fraction: 9999 counts as 99 and is not above 99, 4999 counts as 49 and is below 50.
    auto hull = [](int h) { return [h](BranchRecord& b) { b.hull = h; }; };
    // The kill threshold shrinks as the span is spent: value * (span - spent) / span, in 64 bits
    // and rounded toward zero. With value 10, span 4 and spent 1 it is 30 / 4 = 7, so 8 kills are
    // above it, 6 below and 7 neither. With -10, span 3 and spent 1, -20 / 3 gives -6, and -7 is
    // below that. A span of 0 leaves the value as it is.
    auto value = [](int v) { return [v](BranchRecord& b) { b.value = v; }; };

    // In all-mode each test asked for must hold, so a record with no flags is taken; in any-mode
    // one is enough, so a record with no tests is not. In a type 2 segment the aim term holds when
    // the aim bit is clear and fails when it is set, wherever the aim is, so there an any-mode
    // record without tests is taken. First up holds when the first listed actor is up, or when it
    // is down and another listed one is down too: 3, 5, 7 passes and 3, 5, 4 does not.
    const Case cases[] = {
        {"no tests, all-mode", 1, rec(0, 9), plain, true},
        {"no tests, any-mode", 1, rec(SCENE_ANY_MODE, 9), plain, false},
        {"no tests, any-mode, HUD-only segment", 2, rec(SCENE_ANY_MODE, 9), plain, true},
        {"any-mode with the random bit is no random record", 1, with(rec(SCENE_ANY_MODE | SCENE_RANDOM, 9), [](auto& b) { b.chance = 255; }), plain, false},
        {"look window only", 1, rec(SCENE_LOOK, 9), plain, false},
        {"look window with an aim test is evaluated", 1, with(rec(SCENE_LOOK | SCENE_AIM, 9), aim_window), plain, true},

        {"aim inside", 1, with(rec(SCENE_AIM, 9), aim_window), plain, true},
        {"aim on the top-left corner", 1, with(rec(SCENE_AIM, 9), aim_window), state([](auto& s) { s.aim_x = 100; s.aim_y = 50; }), true},
        {"aim on the bottom-right corner", 1, with(rec(SCENE_AIM, 9), aim_window), state([](auto& s) { s.aim_x = 200; s.aim_y = 150; }), true},
        {"aim right of the window", 1, with(rec(SCENE_AIM, 9), aim_window), state([](auto& s) { s.aim_x = 201; }), false},
        {"aim below the window", 1, with(rec(SCENE_AIM, 9), aim_window), state([](auto& s) { s.aim_y = 151; }), false},
        {"aim test in a HUD-only segment", 2, with(rec(SCENE_AIM, 9), aim_window), plain, false},

        {"full hull above 99", 1, with(rec(SCENE_HULL_ABOVE, 9), hull(99)), plain, true},
        {"full hull above 100", 1, with(rec(SCENE_HULL_ABOVE, 9), hull(100)), plain, false},
        {"hull 99.99 % counts as 99", 1, with(rec(SCENE_HULL_ABOVE, 9), hull(99)), state([](auto& s) { s.hull = 9999; }), false},
        {"hull below 50 at 49.99 %", 1, with(rec(SCENE_HULL_BELOW, 9), hull(50)), state([](auto& s) { s.hull = 4999; }), true},
        {"hull below 50 at 50 %", 1, with(rec(SCENE_HULL_BELOW, 9), hull(50)), state([](auto& s) { s.hull = 5000; }), false},
        {"hull above wins over below", 1, with(rec(SCENE_HULL_ABOVE | SCENE_HULL_BELOW, 9), hull(99)), plain, true},

        {"kills above 3 with 4", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(3)), state([](auto& s) { s.kills = 4; }), true},
        {"kills above 3 with 3", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(3)), state([](auto& s) { s.kills = 3; }), false},
        {"kills below 3 with 2", 1, with(rec(SCENE_KILLS_BELOW, 9), value(3)), state([](auto& s) { s.kills = 2; }), true},
        {"kills above wins over below", 1, with(rec(SCENE_KILLS_ABOVE | SCENE_KILLS_BELOW, 9), value(3)), state([](auto& s) { s.kills = 2; }), false},
        {"half the span left halves the threshold", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(10)), state([](auto& s) { s.kills = 6; s.span = 4; s.spent = 2; }), true},
        {"scaled threshold, not above", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(10)), state([](auto& s) { s.kills = 5; s.span = 4; s.spent = 2; }), false},
        {"scaled threshold truncates toward zero", 1, with(rec(SCENE_KILLS_BELOW, 9), value(-10)), state([](auto& s) { s.kills = -7; s.span = 3; s.spent = 1; }), true},
        {"nothing spent keeps the threshold", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(10)), state([](auto& s) { s.kills = 10; s.span = 4; s.spent = 0; }), false},
        {"a quarter spent leaves three quarters", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(10)), state([](auto& s) { s.kills = 8; s.span = 4; s.spent = 1; }), true},
        {"a quarter spent, not above three quarters", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(10)), state([](auto& s) { s.kills = 7; s.span = 4; s.spent = 1; }), false},
        {"a quarter spent, below three quarters", 1, with(rec(SCENE_KILLS_BELOW, 9), value(10)), state([](auto& s) { s.kills = 6; s.span = 4; s.spent = 1; }), true},
        {"three quarters spent leaves a quarter", 1, with(rec(SCENE_KILLS_BELOW, 9), value(10)), state([](auto& s) { s.kills = 2; s.span = 4; s.spent = 3; }), false},
        {"the whole span spent leaves 0", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(10)), state([](auto& s) { s.kills = 1; s.span = 4; s.spent = 4; }), true},
        {"scaled threshold in 64 bits", 1, with(rec(SCENE_KILLS_ABOVE, 9), value(2000000000)), state([](auto& s) { s.kills = 1000000001; s.span = 2000000000; s.spent = 1000000000; }), true},

        {"any down: actor 3 at -65", 1, with(rec(SCENE_ANY_DOWN, 9), actors({3})), plain, true},
        {"any down: actor 4 at -64 is up", 1, with(rec(SCENE_ANY_DOWN, 9), actors({4})), plain, false},
        {"any down: empty slots and unknown actors are ignored", 1, with(rec(SCENE_ANY_DOWN, 9), actors({-1, 8, 100, 1})), plain, false},
        {"any down without actor states", 1, with(rec(SCENE_ANY_DOWN, 9), actors({3})), state([](auto& s) { s.states = nullptr; }), false},
        {"any down, actor beyond the count", 1, with(rec(SCENE_ANY_DOWN, 9), actors({7})), state([](auto& s) { s.count = 7; }), false},
        {"any down in the last slot", 1, with(rec(SCENE_ANY_DOWN, 9), [](auto& b) { b.actors[11] = 7; }), plain, true},
        {"none down", 1, with(rec(SCENE_NONE_DOWN, 9), actors({1, 4})), plain, true},
        {"none down, one is", 1, with(rec(SCENE_NONE_DOWN, 9), actors({1, 3})), plain, false},
        {"any down wins over none down", 1, with(rec(SCENE_ANY_DOWN | SCENE_NONE_DOWN, 9), actors({3})), plain, true},
        {"first up: actor up", 1, with(rec(SCENE_FIRST_UP, 9), actors({5})), plain, true},
        {"first up: actor down, no other", 1, with(rec(SCENE_FIRST_UP, 9), actors({3})), plain, false},
        {"first up: first down, another down too", 1, with(rec(SCENE_FIRST_UP, 9), actors({3, 5, 7})), plain, true},
        {"first up: first down, others up", 1, with(rec(SCENE_FIRST_UP, 9), actors({3, 5, 4})), plain, false},
        {"none down wins over first up", 1, with(rec(SCENE_NONE_DOWN | SCENE_FIRST_UP, 9), actors({3, 7})), plain, false},

        {"all-mode: one test fails", 1, with(rec(SCENE_HULL_ABOVE | SCENE_KILLS_ABOVE, 9), hull(50)), plain, false},
        {"all-mode: both hold", 1, with(with(rec(SCENE_HULL_ABOVE | SCENE_KILLS_ABOVE, 9), hull(50)), value(-1)), plain, true},
        {"any-mode: one test holds", 1, with(rec(SCENE_ANY_MODE | SCENE_HULL_ABOVE | SCENE_KILLS_ABOVE, 9), hull(50)), plain, true},
        {"any-mode: none holds", 1, with(rec(SCENE_ANY_MODE | SCENE_HULL_ABOVE | SCENE_KILLS_ABOVE, 9), hull(100)), plain, false},
        {"any-mode in a HUD-only segment: the aim term holds", 2, with(rec(SCENE_ANY_MODE | SCENE_HULL_ABOVE, 9), hull(100)), plain, true},
        {"any-mode in a HUD-only segment with an aim test", 2, with(rec(SCENE_ANY_MODE | SCENE_AIM | SCENE_HULL_ABOVE, 9), hull(100)), plain, false},
        {"all-mode in a HUD-only segment: aim clear holds", 2, with(rec(SCENE_HULL_ABOVE, 9), hull(50)), plain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t;
        int seg = t.add(c.segment_type, 4, {c.record});
        t.add(0, 0);
        scene_srand(1);
        EXPECT_EQ(scene_branch_resolve(t.get(), seg, &c.state), c.taken ? 9 : 4);
        // None of these records draws from the stream.
        EXPECT_EQ(scene_rand(), kSeed1[0]);
    }
}

TEST(SceneBranch, RecordsInOrderAndRandomDraws) {
    const PlayerState s = default_state();
    struct Case {
        const char* what;
        std::vector<BranchRecord> records;
        int expected;
        int draws;  // how far the shared stream moved
    };
    // Records are tried in order and the first one taken ends the search, so those after it draw
    // nothing. With chances 2 and 84 the first draw, 828, scales to 2 and fails, and the second,
    // 27339, scales to 83 and passes: the target is 8 and the stream has moved by 2.
    const Case cases[] = {
        {"no records", {}, 4, 0},
        {"first taken record wins", {rec(SCENE_ANY_MODE, 7), rec(0, 8), rec(0, 9)}, 8, 0},
        {"chance 3 passes a draw scaled to 2", {random_rec(3, 7)}, 7, 1},
        {"chance 2 fails it", {random_rec(2, 7)}, 4, 1},
        {"chance 0 never passes", {random_rec(0, 7)}, 4, 1},
        {"a failed draw moves the stream for the next", {random_rec(2, 7), random_rec(84, 8)}, 8, 2},
        {"both draws fail", {random_rec(2, 7), random_rec(83, 8)}, 4, 2},
        {"a draw then a taken condition", {random_rec(2, 7), rec(0, 9)}, 9, 1},
        {"a taken condition before any draw", {rec(0, 9), random_rec(100, 7)}, 9, 0},
        {"look windows are skipped", {window(0, 0, 100, 100), random_rec(255, 7)}, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t;
        int seg = t.add(1, 4, c.records);
        scene_srand(1);
        EXPECT_EQ(scene_branch_resolve(t.get(), seg, &s), c.expected);
        // After the given number of draws the next one must be that entry of kSeed1. The list has
        // three values, so a row can use up at most two.
        EXPECT_EQ(scene_rand(), kSeed1[c.draws]);
    }
}

TEST(SceneBranch, ChanceScale) {
    // Draws of 32767 (the top of the range) and 0: find states whose next draw is 32767 and 0 by stepping the stream.
    auto find_draw = [](int wanted) {
        // The result is how many draws come before the wanted one, so that seeding again and
        // skipping that many makes it the next draw. -1 means it did not come up within the limit.
        scene_srand(7);
        for (int i = 0; i < 4000000; i++)
            if (scene_rand() == wanted) return i;
        return -1;
    };
    int top = find_draw(32767), zero = find_draw(0);
    ASSERT_GE(top, 0);
    ASSERT_GE(zero, 0);
    struct Draw {
        int skip;
        uint8_t chance;
        bool passes;
    };
    // A draw of 32767 scales to 100, so chance 100 can still fail and 101 is the lowest that
    // passes on any draw. A draw of 0 scales to 0: chance 0 fails even then, and chance 1 passes.
    const Draw draws[] = {
        {top, 100, false}, {top, 101, true}, {top, 255, true},
        {zero, 0, false},  {zero, 1, true},
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(testing::Message() << "skip " << d.skip << " chance " << int(d.chance));
        scene_srand(7);
        for (int i = 0; i < d.skip; i++) scene_rand();
        Tables t;
        int seg = t.add(1, 4, {random_rec(d.chance, 7)});
        const PlayerState s = default_state();
        EXPECT_EQ(scene_branch_resolve(t.get(), seg, &s), d.passes ? 7 : 4);
    }
}

TEST(SceneBranch, AutoPick) {
    struct Case {
        const char* what;
        std::vector<BranchRecord> records;
        int expected;
        int draws;
    };
    // Unlike the resolver, the pick draws for each random record and lets the last pass win: 2 is
    // below 3 and gives 7, then 83 is below 84 and replaces it with 8. Other records are passed
    // over. Without random records the answer is SCENE_NO_PICK, but when there are some and none
    // passes it is the default successor 4.
    const Case cases[] = {
        {"no records", {}, SCENE_NO_PICK, 0},
        {"no random records", {window(0, 0, 10, 10), rec(0, 9)}, SCENE_NO_PICK, 0},
        {"a later pass overrides an earlier one", {random_rec(3, 7), random_rec(84, 8)}, 8, 2},
        {"an earlier pass stands when the later fails", {random_rec(3, 7), random_rec(83, 8)}, 7, 2},
        {"none passes: the default successor", {random_rec(2, 7), rec(0, 9), random_rec(83, 8)}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t;
        int seg = t.add(6, 4, c.records);
        scene_srand(1);
        EXPECT_EQ(scene_auto_pick(t.get(), seg), c.expected);
        EXPECT_EQ(scene_rand(), kSeed1[c.draws]);
    }
}

TEST(SceneBranch, SuccessorByType) {
    // Resolve lets the records decide. Pick takes the pick handed in and falls back on the records
    // when that is SCENE_NO_PICK. Next returns the default successor and looks at neither.
    enum Way { Resolve, Pick, Next };
    // Targets of `next`: the types of segments 1..4, or outside the table.
    const int kOutside = 7, kExit = -2;
    struct Case {
        int type;
        int next;
        Way way;
    };
    // Segments 1 to 4 have the types 2, 6, 5 and 1. Types 0 and 1 go straight to next when it is a
    // segment of type 2 or 6, and types 2 and 6 when it is one of type 5; 7 and -2 lie outside the
    // table and have no type to look at. The other types listed, 3, 5 and 7, follow next in each
    // of their rows.
    const Case cases[] = {
        {0, kOutside, Resolve}, {0, kExit, Resolve}, {0, 1, Next}, {0, 2, Next}, {0, 3, Resolve}, {0, 4, Resolve},
        {1, kOutside, Resolve}, {1, 1, Next}, {1, 2, Next}, {1, 3, Resolve}, {1, 4, Resolve},
        {2, kOutside, Pick}, {2, 1, Pick}, {2, 2, Pick}, {2, 3, Next}, {2, 4, Pick},
        {6, kExit, Pick}, {6, 1, Pick}, {6, 2, Pick}, {6, 3, Next}, {6, 4, Pick},
        {3, kOutside, Next}, {3, 1, Next}, {5, 4, Next}, {7, kExit, Next},
    };
    const PlayerState s = default_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " next " << c.next);
        Tables t;
        t.add(c.type, c.next, {rec(0, 42)});  // resolution always gives 42
        t.add(2, 0);
        t.add(6, 0);
        t.add(5, 0);
        t.add(1, 0);
        for (int pick : {33, SCENE_NO_PICK}) {
            int expected = c.way == Next ? c.next : (c.way == Pick && pick != SCENE_NO_PICK) ? pick : 42;
            EXPECT_EQ(scene_successor(t.get(), 0, &s, pick), expected) << "pick " << pick;
        }
    }
}

TEST(SceneBranch, Escape) {
    struct Case {
        int esc;
        int next;
        int expected;
    };
    // The segment under test is index 2.
    const Case cases[] = {
        {5, 3, 5},                   // forward
        {1, 0, 1},                   // next 0: the target whatever it is
        {2, 0, 2},
        {2, 3, SCENE_ESC_IGNORE},    // itself
        {1, 3, SCENE_ESC_LEAVE},     // backward
        {-1, 3, SCENE_ESC_LEAVE},
        {-1, 0, -1},
        {1, -1, SCENE_ESC_LEAVE},    // next an exit is no next 0
        {2, -2, SCENE_ESC_IGNORE},
        {-1, -3, SCENE_ESC_LEAVE},
        {4, -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "esc " << c.esc << " next " << c.next);
        Tables t;
        // Two segments in front give the one under test index 2, against which the targets are
        // compared. A higher target is returned, an equal one is ignored and a lower one means
        // leaving, unless next is exactly 0: then the target comes back as it is, -1 included.
        t.add(0, 1);
        t.add(0, 2);
        int seg = t.add(1, c.next, {}, c.esc);
        EXPECT_EQ(scene_esc(t.get(), seg), c.expected);
    }
}

TEST(SceneLook, WindowsInTheHub) {
    Tables t;
    std::vector<BranchRecord> windows;
    for (int i = 0; i < 16; i++) windows.push_back(window(int16_t(i * 100), 0, int16_t(i * 100 + 50), 10));
    // This record has index 16 and lies in the segment's range, but without the look bit it is no
    // window. The loop also tries -1 and 17, past both ends.
    windows.push_back(rec(0, 5));  // not a look window
    int seg = t.add(6, 0, windows);
    const SceneTables* st = t.get();
    for (int w = -1; w <= 17; w++) {
        SCOPED_TRACE(w);
        bool exists = w >= 0 && w < 16;
        // With the hub flag set and highest level 3, windows 0 to 2 and window 15 are open; with
        // the flag clear all sixteen are.
        bool in_hub = w == 0 || w == 1 || w == 2 || w == 15;
        EXPECT_EQ(scene_look_enabled(st, seg, w, 1, 3), exists && in_hub);
        EXPECT_EQ(scene_look_enabled(st, seg, w, 0, 3), exists);
        if (exists) {
            // The middle of window w: for w = 2, x is 225, within 200 to 250. The windows do not
            // overlap, so a closed one gives -1 and not a neighbour.
            int x = w * 100 + 25;
            EXPECT_EQ(scene_hotspot_pick(st, seg, x, 5, 1, 3), in_hub ? w : -1);
            EXPECT_EQ(scene_hotspot_pick(st, seg, x, 5, 0, 0), w);
        }
    }
    // HighestLevel 0 in the hub leaves windows 0 and 15.
    EXPECT_EQ(scene_look_enabled(st, seg, 1, 1, 0), 0);
    EXPECT_EQ(scene_look_enabled(st, seg, 15, 1, 0), 1);
}

TEST(SceneLook, HotspotWindows) {
    Tables t;
    // The result is the record's position in the segment, counting records that are no windows, so
    // the first window here is 1. The edges belong to the window. When left is not below right it
    // wraps: 2400 to 100 takes x from 2400 up and x down from 100, and 500 to 500 takes any x, so
    // 1800, 205 gives 4.
    int seg = t.add(6, 0,
                    {rec(SCENE_ANY_MODE, 1),             // no look bit: never picked
                     window(2400, -50, 100, 50),         // across the seam
                     window(1000, -100, 1200, 100),
                     window(1100, -20, 1150, 20),        // inside the previous: first wins
                     window(500, 200, 500, 210)});       // left = right also counts as across the seam
    const SceneTables* st = t.get();
    struct Case {
        int x, y, expected;
    };
    const Case cases[] = {
        {2450, 0, 1}, {50, 0, 1}, {2400, 50, 1}, {100, -50, 1}, {101, 0, -1}, {2399, 0, -1},
        {2450, 51, -1}, {1200, 0, 2}, {1120, 0, 2}, {999, 0, -1}, {1100, 101, -1}, {0, 0, 1},
        {500, 205, 4}, {1800, 205, 4}, {1800, 211, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(scene_hotspot_pick(st, seg, c.x, c.y, 0, 0), c.expected);
    }
}

TEST(SceneBranch, BadSegmentsAreHarmless) {
    Tables t;
    t.add(1, 0, {rec(0, 5)});
    const SceneTables* st = t.get();
    const PlayerState s = default_state();
    SceneTables empty{};
    // Index -1 lies before the table and 1 is one past its single segment. The empty and the null
    // tables have no valid index at all, and the answers must be the same for them.
    for (const SceneTables* tables : {st, (const SceneTables*)&empty, (const SceneTables*)nullptr}) {
        for (int seg : {-1, 1, 1000}) {
            EXPECT_LT(scene_branch_resolve(tables, seg, &s), -1000);
            EXPECT_LT(scene_successor(tables, seg, &s, SCENE_NO_PICK), -1000);
            EXPECT_EQ(scene_auto_pick(tables, seg), SCENE_NO_PICK);
            EXPECT_EQ(scene_look_enabled(tables, seg, 0, 0, 0), 0);
            EXPECT_EQ(scene_hotspot_pick(tables, seg, 0, 0, 0, 0), -1);
            EXPECT_EQ(scene_esc(tables, seg), SCENE_ESC_IGNORE);
        }
    }
    // A missing state reads as the default one.
    EXPECT_EQ(scene_branch_resolve(st, 0, nullptr), 5);
    scene_free(&empty);
    scene_free(nullptr);
}

// ---- Loading from an archive ----

namespace {

// An archive with three segments and four scene records; segment 1 claims
// more records than the table holds.
L96Builder scene_archive() {
    L96Builder b;
    b.name = "LEVEL03";
    L96Segment& s0 = b.add_segment(1, 1);
    s0.rec.next = 1;
    s0.rec.first_scene = 0;
    s0.rec.scene_records = 2;
    s0.rec.esc_target = -3;
    s0.rec.save_point = 1;
    s0.rec.resume_point = 2;
    // Above 32767, as type 200 below is above 127, so a field read as signed at its stored width
    // would come back negative.
    s0.rec.fov = 0xabcd;
    L96Segment& s1 = b.add_segment(6, 1);
    s1.rec.next = -1;
    s1.rec.first_scene = 2;
    s1.rec.scene_records = 3;
    L96Segment& s2 = b.add_segment(200, 1);
    s2.rec.next = 0;
    s2.rec.first_scene = 2;
    s2.rec.scene_records = 2;
    // The values that change with i show a record read from the wrong place. The actor slots run
    // from -600 (slot 0 of record 0) to 503 (slot 11 of record 3), so both signs are covered.
    for (int i = 0; i < 4; i++) {
        L96Scene sc;
        sc.target = -3 + i;
        sc.flags = 0x80000021u + uint32_t(i);
        sc.hull = 55 + i;
        sc.value = -7 - i;
        for (int k = 0; k < 12; k++) sc.actors[size_t(k)] = int16_t(k * 100 + i - 600);
        sc.left = int16_t(-5 - i);
        sc.top = 6;
        sc.right = 2400;
        sc.bottom = -32768;
        sc.chance = uint8_t(200 + i);
        sc.reserved.fill(0xee);
        b.scenes.push_back(sc);
    }
    return b;
}

struct OpenArchive {
    L96File f{};
    bool open(const std::string& path) { return l96_open(&f, path.c_str()) == 0; }
    // Closes the file however the test ends, a failed ASSERT included. It also runs after an open
    // that failed, and f starts zeroed.
    ~OpenArchive() { l96_close(&f); }
};

// Reads fail from this offset on (set per test).
uint64_t g_fail_from = UINT64_MAX;
int (*g_real_read)(void*, uint64_t, void*, size_t) = nullptr;

int failing_read(void* h, uint64_t offset, void* buf, size_t len) {
    // A read fails when its end passes the limit. With the limit one byte before the end of the
    // scene table, a read of the whole last record fails while one that stops before its last byte
    // goes through.
    if (offset + len > g_fail_from) return -1;
    return g_real_read(h, offset, buf, len);
}

int failing_open(const char* path, FileOps* ops) {
    if (stdio_open(path, ops) != 0) return -1;
    // The real read is kept before it is replaced; the other way round failing_read would call
    // itself.
    g_real_read = ops->read_at;
    ops->read_at = failing_read;
    return 0;
}

}  // namespace

TEST(SceneLoad, ReadsRulesAndRecords) {
    bft::TempDir d;
    L96Layout layout;
    ASSERT_TRUE(scene_archive().write(d / "LEVEL03.L96", &layout));
    OpenArchive a;
    ASSERT_TRUE(a.open(d / "LEVEL03.L96"));
    SceneTables t;
    // The struct starts with junk rather than zeros, so a field that scene_load does not set is
    // noticed.
    std::memset(&t, 0x55, sizeof t);
    ASSERT_EQ(scene_load(&t, &a.f), 0);
    ASSERT_EQ(t.segment_count, 3);
    ASSERT_EQ(t.record_count, 4);

    const SegmentRule& r0 = t.rules[0];
    EXPECT_EQ(r0.type, 1);
    EXPECT_EQ(r0.next, 1);
    EXPECT_EQ(r0.esc_target, -3);
    EXPECT_EQ(r0.first_record, 0);
    EXPECT_EQ(r0.record_count, 2);
    EXPECT_EQ(r0.save_point, 1);
    EXPECT_EQ(r0.resume_point, 2);
    EXPECT_EQ(r0.fov, 0xabcd);
    EXPECT_EQ(t.rules[1].type, 6);
    EXPECT_EQ(t.rules[1].next, -1);
    EXPECT_EQ(t.rules[1].first_record, 2);
    EXPECT_EQ(t.rules[1].record_count, 0);  // 2 + 3 runs past the four records
    EXPECT_EQ(t.rules[2].type, 200);
    EXPECT_EQ(t.rules[2].record_count, 2);  // 2 + 2 ends exactly at the table's end

    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const BranchRecord& b = t.records[i];
        EXPECT_EQ(b.target, -3 + i);
        EXPECT_EQ(b.flags, 0x80000021u + uint32_t(i));
        EXPECT_EQ(b.hull, 55 + i);
        EXPECT_EQ(b.value, -7 - i);
        for (int k = 0; k < 12; k++) EXPECT_EQ(b.actors[k], k * 100 + i - 600) << "slot " << k;
        EXPECT_EQ(b.left, -5 - i);
        EXPECT_EQ(b.top, 6);
        EXPECT_EQ(b.right, 2400);
        EXPECT_EQ(b.bottom, -32768);
        EXPECT_EQ(b.chance, 200 + i);
    }
    // A segment whose records were dropped resolves to its default successor.
    const PlayerState s = default_state();
    EXPECT_EQ(scene_branch_resolve(&t, 1, &s), -1);
    scene_free(&t);
    EXPECT_EQ(t.rules, nullptr);
    EXPECT_EQ(t.segment_count, 0);
    scene_free(&t);  // twice is harmless
}

TEST(SceneLoad, DamagedTablesLeaveTheTablesEmpty) {
    bft::TempDir d;
    L96Layout layout;
    ASSERT_FALSE(scene_archive().build(&layout).empty());
    const uint64_t table_end = layout.scene_offset + 4 * L96_SCENE_RECORD;
    struct Case {
        const char* what;
        void (*damage)(L96Builder& b, const L96Layout& l);
        uint64_t fail_reads_from;
    };
    // The first four rows damage the file and leave the limit at UINT64_MAX, which lets the reads
    // through. The last keeps the file whole and refuses reads that reach the table's last byte.
    const Case cases[] = {
        {"file ends inside the scene table",
         [](L96Builder& b, const L96Layout& l) { b.truncate = l.scene_offset + 4 * L96_SCENE_RECORD - 1; }, UINT64_MAX},
        {"scene count beyond the file",
         [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_SCENE_COUNT, 0x7fffffff); }, UINT64_MAX},
        {"scene count beyond any allocation",
         [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_SCENE_COUNT, 0xffffffff); }, UINT64_MAX},
        {"scene offset beyond the file",
         [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_SCENE_OFFSET, 0xfffffff0); }, UINT64_MAX},
        {"a record cannot be read", [](L96Builder&, const L96Layout&) {}, table_end - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        L96Builder b = scene_archive();
        c.damage(b, layout);
        ASSERT_TRUE(b.write(d / "LEVEL03.L96"));
        g_fail_from = c.fail_reads_from;
        l96_set_open_fn(failing_open);
        OpenArchive a;
        bool opened = a.open(d / "LEVEL03.L96");
        // The hook is taken out before the ASSERT, so that a failed open cannot leave it in place
        // for later tests. The opened file keeps the read function it was given, which is how the
        // limit still works in scene_load.
        l96_set_open_fn(nullptr);
        ASSERT_TRUE(opened);
        SceneTables t;
        std::memset(&t, 0x55, sizeof t);
        EXPECT_EQ(scene_load(&t, &a.f), -1);
        EXPECT_EQ(t.segment_count, 0);
        EXPECT_EQ(t.record_count, 0);
        EXPECT_EQ(t.rules, nullptr);
        EXPECT_EQ(t.records, nullptr);
        scene_free(&t);
    }
    // The limit is global, so it is put back for the tests that run afterwards.
    g_fail_from = UINT64_MAX;

    // No archive at all.
    SceneTables t;
    L96File closed{};
    EXPECT_EQ(scene_load(&t, &closed), -1);
    EXPECT_EQ(scene_load(&t, nullptr), -1);
    EXPECT_EQ(scene_load(nullptr, &closed), -1);
}
