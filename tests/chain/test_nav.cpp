// Navigation: escape, skip, restart and hub keys with their debounce, exits
// between archives, and the pilot's progress.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "chain/chain.h"
#include "chain/chain_fixture.h"
#include "progress/save.h"
#include "support/testutil.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr uint32_t GREY = 0x808080;

// Steps n ticks (or until the chain ends); returns the ticks stepped.
int steps(Chain* c, int n) {
    // A result of 0 (the play ended) and one of -1 (the tick failed) both stop the loop, and the
    // call that reports it is not counted: a chain with 10 ticks left gives 10 for steps(c, 100).
    for (int i = 0; i < n; i++) {
        int produced = 0;
        if (chain_step(c, &produced, nullptr, nullptr) <= 0) return i;
    }
    return n;
}

// An archive of one segment of `groups` video groups leaving through exit
// 0, whose target is `next`.
void one_segment_archive(const std::string& dir, const std::string& stem, const std::string& next, int groups = 4,
                         uint32_t type = 0) {
    // The exit table has next as its one entry, and -1 as the segment's successor leaves through
    // entry 0. A failed ASSERT_TRUE returns from this helper alone; the calling test goes on.
    auto b = cfx::archive(stem, {next});
    cfx::video_segment(b, type, groups, -1, GREY);
    ASSERT_TRUE(cfx::write(b, dir, stem));
}

// opt.data_dir points into dir.path, so a Fixture must stay where it was built. The options
// outlive a call of open(), so a flag set by a test also holds for the chains it opens later.
struct Fixture {
    bft::TempDir dir;
    ChainOptions opt;
    // A group lasts five ticks, so ten groups give 50, more than the tests step within one of
    // these archives. A change of level before that comes from the key under test.
    Fixture() {
        opt.data_dir = dir.path.c_str();
        one_segment_archive(dir.path, "LOGOS", "INTRO", 10);
        one_segment_archive(dir.path, "INTRO", "INTROB", 10);
        one_segment_archive(dir.path, "INTROB", "LEVEL01", 10);
        one_segment_archive(dir.path, "LEVEL00", "LEVEL01", 10);
        one_segment_archive(dir.path, "LEVEL01", "LEVEL02", 10);
        one_segment_archive(dir.path, "EPILOG", "SUCCESS", 1);
    }
    Chain* open(const char* name) {
        opt.name = name;
        return chain_open(opt);
    }
};

// The first escape is accepted after tick 3 and takes effect on the next step. Counted from it, a
// second one is refused after 10 and 14 ticks and accepted after 15, so the last row ends in
// INTROB while the others stay in INTRO. INTRO's 50 ticks are not over by then, so the level
// cannot have changed by itself.
TEST(ChainEscape, OpeningArchivesAdvanceWithDebounce) {
    struct Case {
        int gap;
        int second;
        const char* level;
    } cases[] = {{10, 0, "INTRO"}, {14, 0, "INTRO"}, {15, 1, "INTROB"}};
    for (const Case& k : cases) {
        Fixture f;
        Chain* c = f.open("LOGOS");
        ASSERT_NE(c, nullptr);
        steps(c, 3);
        EXPECT_EQ(chain_skip(c), 1);
        steps(c, k.gap);
        EXPECT_STREQ(chain_level(c), "INTRO");
        EXPECT_EQ(chain_skip(c), k.second) << k.gap;
        steps(c, 1);
        EXPECT_STREQ(chain_level(c), k.level) << k.gap;
        chain_close(c);
    }
}

// An escape in the hub returns 2 instead of 1: no other archive follows, the next step returns 0,
// and a further escape has nothing left to act on.
TEST(ChainEscape, HubEscapeEndsThePlay) {
    Fixture f;
    Chain* c = f.open("LEVEL00");
    ASSERT_NE(c, nullptr);
    steps(c, 2);
    EXPECT_EQ(chain_skip(c), 2);
    int produced = 0;
    EXPECT_EQ(chain_step(c, &produced, nullptr, nullptr), 0);
    EXPECT_EQ(chain_skip(c), 0);
    chain_close(c);
}

TEST(ChainEscape, LevelsFollowTheirEscapeRule) {
    // Segment 1's escape target decides: forward (3), itself (-1000: ignored)
    // or backwards (-1001: leave for the hub, or LOGOS in attract mode).
    struct Case {
        int esc;
        int demo;
        int result;
        const char* history;
    } cases[] = {
        {3, 0, 1, "LEVEL03:0 LEVEL03:1 LEVEL03:3"},
        {1, 0, 0, "LEVEL03:0 LEVEL03:1"},
        {0, 0, 1, "LEVEL03:0 LEVEL03:1 LEVEL00:0"},
        {0, 1, 1, "LEVEL03:0 LEVEL03:1 LOGOS:0"},
    };
    for (const Case& k : cases) {
        Fixture f;
        auto b = cfx::archive("LEVEL03", {"LEVEL04"});
        cfx::video_segment(b, 0, 1, 1, GREY);
        cfx::video_segment(b, 1, 2, 2, GREY).rec.esc_target = (int8_t)k.esc;
        cfx::video_segment(b, 0, 1, -1, GREY);
        cfx::video_segment(b, 0, 1, -1, GREY);
        ASSERT_TRUE(cfx::write(b, f.dir.path, "LEVEL03"));
        f.opt.one_level = 1;
        f.opt.demo = k.demo;
        Chain* c = f.open("LEVEL03");
        ASSERT_NE(c, nullptr);
        // Segment 0 has one group, ticks 1 to 5, so seven steps end on the second of segment 1's
        // ten ticks. The one step after the escape could not leave the segment by itself, as the
        // row with target 1 shows.
        steps(c, 7);
        EXPECT_EQ(chain_segment(c), 1);
        EXPECT_EQ(chain_skip(c), k.result) << k.esc;
        steps(c, 1);
        EXPECT_STREQ(chain_history(c), k.history) << k.esc;
        chain_close(c);
    }
}

TEST(ChainSkipScene, OnlyInCinematicsAndOpenings) {
    Fixture f;
    auto b = cfx::archive("LEVEL02", {"LEVEL03"});
    cfx::video_segment(b, 0, 4, 1, GREY);  // a cinematic
    cfx::video_segment(b, 1, 4, 2, GREY);  // combat: cannot be skipped
    cfx::video_segment(b, 0, 1, -1, GREY);
    ASSERT_TRUE(cfx::write(b, f.dir.path, "LEVEL02"));
    f.opt.verbose = 1;
    Chain* c = f.open("LEVEL02");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(chain_can_skip(c), 0);  // nothing shown yet
    steps(c, 2);
    EXPECT_EQ(chain_can_skip(c), 1);
    CaptureStderr();
    EXPECT_EQ(chain_skip_scene(c), 1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("skip: LEVEL02:0\n"), std::string::npos) << err;
    steps(c, 1);
    EXPECT_EQ(chain_segment(c), 1);
    EXPECT_EQ(chain_can_skip(c), 0);
    // By now 11 ticks have passed since the accepted skip, more than the 8 that ENTER waits in the
    // openings, so the refusal below comes from the kind of segment. Its 20 ticks are not over
    // either, so segment 1 must still be on.
    steps(c, 10);
    EXPECT_EQ(chain_skip_scene(c), 0);
    EXPECT_EQ(chain_segment(c), 1);
    chain_close(c);

    // In the opening archives ENTER is the escape, at most every 8 ticks.
    Chain* logos = f.open("LOGOS");
    ASSERT_NE(logos, nullptr);
    steps(logos, 1);
    EXPECT_EQ(chain_skip_scene(logos), 1);
    steps(logos, 1);
    EXPECT_STREQ(chain_level(logos), "INTRO");
    EXPECT_EQ(chain_skip_scene(logos), 0);  // 1 tick later
    chain_close(logos);
}

// The leader lasts 100 ticks and carries the panorama for the type 6 segment after it; the skip
// comes after three. The 5 ticks counted afterwards are the one group of segment 1, so the rest of
// the leader was not played. LEVEL06 is not in the folder, so the play stops at the exit.
TEST(ChainSkipScene, SkippedLeaderStillDeliversThePanorama) {
    Fixture f;
    auto b = cfx::archive("LEVEL05", {"LEVEL06"});
    L96Segment& lead = cfx::video_segment(b, 0, 20, 1, GREY);
    l96w_put_panorama(lead, cfx::panorama(0x00ff00));
    cfx::blank_segment(b, 6, 1, -1).rec.fov = 15360;
    ASSERT_TRUE(cfx::write(b, f.dir.path, "LEVEL05"));
    Chain* c = f.open("LEVEL05");
    ASSERT_NE(c, nullptr);
    steps(c, 3);
    CaptureStderr();
    EXPECT_EQ(chain_skip_scene(c), 1);
    int n = steps(c, 20);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(n, 5);
    EXPECT_EQ(err.find("freelook: tile"), std::string::npos) << err;
    EXPECT_STREQ(chain_history(c), "LEVEL05:0 LEVEL05:1");
    chain_close(c);
}

// One wait covers both keys: after the accepted hub key the restart key is refused at 5 ticks and
// accepted at 15. The restart applies to the archive now playing, so the history names LEVEL00
// twice, once for the jump and once for the restart.
TEST(ChainJumps, RestartAndHubKeysShareTheirDebounce) {
    Fixture f;
    f.opt.verbose = 1;
    Chain* c = f.open("LEVEL01");
    ASSERT_NE(c, nullptr);
    steps(c, 20);
    CaptureStderr();
    EXPECT_EQ(chain_to_hub(c), 1);
    steps(c, 5);
    EXPECT_EQ(chain_restart_level(c), 0);  // 5 ticks after F2
    EXPECT_STREQ(chain_level(c), "LEVEL00");
    EXPECT_EQ(chain_to_hub(c), 0);          // already in the hub
    steps(c, 10);
    EXPECT_EQ(chain_restart_level(c), 1);  // 15 ticks after F2
    steps(c, 1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("F2: LEVEL01 -> LEVEL00\n"), std::string::npos) << err;
    EXPECT_NE(err.find("F5: restart LEVEL00\n"), std::string::npos) << err;
    EXPECT_STREQ(chain_history(c), "LEVEL01:0 LEVEL00:0 LEVEL00:0");
    chain_close(c);
}

// The lone segment has two groups, so 10 ticks are shown whatever the exit leads to. Value -1
// takes entry 0 of the exit table; -2 and 3 match neither an exit nor a segment here and end the
// play with a message. With hub_between set, LEVEL00 comes before the next level, except when the
// exit is EPILOG or the play is already in LEVEL00.
TEST(ChainExits, ExitRulesAndOneLevelHistory) {
    struct Case {
        const char* from;
        int next;  // exit value of the single segment
        std::vector<std::string> exits;
        int hub_between;
        const char* history;
        const char* message;
    } cases[] = {
        {"LEVEL04", -1, {"LEVEL05"}, 1, "LEVEL04:0 LEVEL00:0", ""},
        {"LEVEL04", -1, {"EPILOG"}, 1, "LEVEL04:0 EPILOG:0", ""},
        {"LEVEL00", -1, {"LEVEL05"}, 1, "LEVEL00:0 LEVEL05:0", ""},
        {"LEVEL04", -1, {"LEVEL05"}, 0, "LEVEL04:0 LEVEL05:0", ""},
        {"LEVEL04", -2, {"LEVEL05"}, 0, "LEVEL04:0", "chain: bad exit -2\n"},
        {"LEVEL04", 3, {"LEVEL05"}, 0, "LEVEL04:0", "chain: bad exit 3\n"},
        {"LEVEL04", -1, {"SUCCESS"}, 0, "LEVEL04:0", "chain: SUCCESS - game complete\n"},
    };
    for (const Case& k : cases) {
        bft::TempDir dir;
        auto b = cfx::archive(k.from, k.exits);
        cfx::video_segment(b, 3, 2, k.next, GREY);
        ASSERT_TRUE(cfx::write(b, dir.path, k.from));
        ChainOptions o;
        o.data_dir = dir.path.c_str();
        o.name = k.from;
        // The target archives do not exist in this folder. The play ends at the exit, yet the
        // history gets the name of the level that would follow, such as LEVEL05:0.
        o.one_level = 1;
        o.hub_between_levels = k.hub_between;
        Chain* c = chain_open(o);
        ASSERT_NE(c, nullptr);
        CaptureStderr();
        // The queued groups are shown before the chain ends.
        EXPECT_EQ(steps(c, 100), 10) << k.history;
        std::string err = GetCapturedStderr();
        EXPECT_STREQ(chain_history(c), k.history);
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        chain_close(c);
    }
}

// LEVEL04 finished with HighestLevel 4 gives 5, while LEVEL02 finished by the same pilot leaves 4
// as it is and prints no completion line: the value goes up but not down.
TEST(ChainProgress, LevelCompletionRaisesTheHighestLevel) {
    struct Case {
        const char* level;
        int highest, save_point;
        int want_highest, want_save_point;
        bool message;
    } cases[] = {
        {"LEVEL04", 4, 0, 5, 0, true},
        {"LEVEL02", 4, 0, 4, 0, false},
        {"LOGOS", 0, 0, 1, 0, true},  // a new pilot's first exit opens level 1
    };
    for (const Case& k : cases) {
        Fixture f;
        one_segment_archive(f.dir.path, k.level, "NEXTONE", 1);
        Progress p;
        save_load(&p, (f.dir / "bf_save.ini").c_str(), "Bob");
        // Set after save_load, which fills the record, and not stored here: the value read back
        // from the file further down was therefore written by the chain.
        p.HighestLevel = k.highest;
        p.SavePoint = k.save_point;
        f.opt.pilot = &p;
        f.opt.one_level = 1;
        Chain* c = f.open(k.level);
        ASSERT_NE(c, nullptr);
        CaptureStderr();
        steps(c, 100);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(p.HighestLevel, k.want_highest) << k.level;
        EXPECT_EQ(p.SavePoint, k.want_save_point);
        char line[128];
        std::snprintf(line, sizeof line, "save: %s complete -> HighestLevel %d, SavePoint 0\n", k.level,
                      k.want_highest);
        EXPECT_EQ(err.find(line) != std::string::npos, k.message) << err;
        if (k.message) {
            Progress back;
            save_load(&back, p.path, "Bob");
            EXPECT_EQ(back.HighestLevel, k.want_highest);
        }
        chain_close(c);
    }
}

// LEVEL03: a segment, a save point at segment 1, then four groups before
// the exit to LEVEL04.
void save_point_archive(const std::string& dir) {
    // Segments 0 and 1 take ticks 1 to 5 and 6 to 10, and segment 2 the next 20. A test that steps
    // 12 ticks thus passes the save point and stops well before the exit.
    auto b = cfx::archive("LEVEL03", {"LEVEL04"});
    cfx::video_segment(b, 1, 1, 1, GREY);
    cfx::video_segment(b, 1, 1, 2, GREY).rec.save_point = 1;
    cfx::video_segment(b, 1, 4, -1, GREY);
    ASSERT_TRUE(cfx::write(b, dir, "LEVEL03"));
}

TEST(ChainProgress, SavePointsAreRecordedResumedAndClearedByRestart) {
    Fixture f;
    save_point_archive(f.dir.path);
    std::string path = f.dir / "bf_save.ini";
    Progress p;
    save_load(&p, path.c_str(), "Ann");
    p.HighestLevel = 3;
    f.opt.pilot = &p;
    f.opt.verbose = 1;

    Chain* c = f.open("LEVEL03");
    ASSERT_NE(c, nullptr);
    CaptureStderr();
    steps(c, 12);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("save: LEVEL03:1 is the new save point (ACT 5)\n"), std::string::npos) << err;
    EXPECT_EQ(p.SavePoint, 1);
    // A second record read from the file shows that the save point reached the disk and not just
    // p, which the chain holds by pointer.
    Progress stored;
    save_load(&stored, path.c_str(), "Ann");
    EXPECT_EQ(stored.SavePoint, 1);
    chain_close(c);

    // A new chain resumes at the save point.
    CaptureStderr();
    // p still has SavePoint 1 from the first chain, so the history starts at LEVEL03:1. Six steps
    // are the five ticks of segment 1 and one of segment 2.
    c = f.open("LEVEL03");
    ASSERT_NE(c, nullptr);
    steps(c, 6);
    err = GetCapturedStderr();
    EXPECT_NE(err.find("save: LEVEL03:0 -> resume at save point 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("save: resumed LEVEL03 at save point 1\n"), std::string::npos) << err;
    EXPECT_STREQ(chain_history(c), "LEVEL03:1 LEVEL03:2");

    // F5 restarts at the level's beginning and forgets the save point.
    EXPECT_EQ(chain_restart_level(c), 1);
    steps(c, 1);
    EXPECT_EQ(p.SavePoint, 0);
    save_load(&stored, path.c_str(), "Ann");
    EXPECT_EQ(stored.SavePoint, 0);
    EXPECT_STREQ(chain_history(c), "LEVEL03:1 LEVEL03:2 LEVEL03:0");
    chain_close(c);
}

// A progress file that cannot be written: the chain goes on with the record
// in memory, says so, and prints no line claiming the save happened. Tests
// run as root, where modes stop nothing, so the faults stand under the names:
// a folder that cannot take the temporary file, an unreadable file (a link
// loop), a folder that is a regular file.
TEST(ChainProgress, ProgressThatCannotBeWrittenIsNeverReportedAsSaved) {
    struct Case {
        const char* what;
        const char* file;  // the progress file, under the fixture's folder
        bool (*fault)(const std::string& path);  // false: this system cannot make the fault
    } cases[] = {
        {"folder takes no new file", "bf_save.ini",
         [](const std::string& path) {
             std::filesystem::create_directory(path + ".tmp");
             return true;
         }},
        {"unreadable file", "bf_save.ini",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::error_code links;  // Windows makes links for administrators only
             // The error_code form reports a failure in links instead of throwing. A link that
             // points at itself cannot be resolved, so opening the path fails.
             std::filesystem::create_symlink(path, path, links);
             return !links;
         }},
        {"folder replaced by a file", "plain/bf_save.ini",
         [](const std::string& path) {
             std::filesystem::remove_all(std::filesystem::path(path).parent_path());
             bft::write_text(std::filesystem::path(path).parent_path().string(), "x");
             return true;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Fixture f;
        save_point_archive(f.dir.path);
        one_segment_archive(f.dir.path, "LEVEL04", "NEXTONE", 1);
        std::string path = f.dir / k.file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        Progress p;
        save_load(&p, path.c_str(), "Ann");
        p.HighestLevel = 3;
        // This store must work before the fault is made, so that the failures seen later come from
        // the fault and not from the set-up.
        ASSERT_EQ(save_store(&p), 0);
        if (!k.fault(path)) continue;
        f.opt.pilot = &p;
        Chain* c = f.open("LEVEL03");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(chain_progress_unsaved(c), 0);
        CaptureStderr();
        steps(c, 12);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(p.SavePoint, 1);  // kept in memory
        EXPECT_EQ(chain_progress_unsaved(c), 1);
        EXPECT_NE(err.find("save: cannot write the progress file " + path + " ("), std::string::npos) << err;
        EXPECT_NE(err.find("save: LEVEL03:1 reached, kept in memory only (ACT 5)\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("is the new save point"), std::string::npos) << err;
        chain_close(c);

        c = f.open("LEVEL04");
        ASSERT_NE(c, nullptr);
        // The first chain stopped before LEVEL03's exit and left the highest level at 3. It is set
        // to 4 here so that completing LEVEL04 raises it to 5.
        p.HighestLevel = 4;
        CaptureStderr();
        steps(c, 100);
        err = GetCapturedStderr();
        EXPECT_EQ(p.HighestLevel, 5);
        EXPECT_EQ(chain_progress_unsaved(c), 1);
        EXPECT_NE(err.find("save: LEVEL04 complete -> HighestLevel 5, kept in memory only\n"), std::string::npos)
            << err;
        EXPECT_EQ(err.find("SavePoint 0"), std::string::npos) << err;
        chain_close(c);
    }
}

}  // namespace
