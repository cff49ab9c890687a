// Headless runs of the binary over a small kit-built level: the bot wins,
// an idle player dies until the death limit, the god switch, spraying, the
// combat log levels and the death limit option.
#include <cstdlib>

#include "game_fixture.h"

namespace {

// LEVEL01: a combat segment of five groups whose single enemy strikes the
// hull from its fifth tick on (40 % a tick) unless it is shot first, a death clip that
// leads back to the start, and the exit to the end of the game.
class CombatRun : public ::testing::Test {
protected:
    // One directory serves the whole suite: the runs only name its path, and it must outlive the
    // last of them.
    static inline bft::TempDir* dir = nullptr;

    static void SetUpTestSuite() {
        dir = new bft::TempDir;
        L96Builder b = gfx::level();
        b.name = "LEVEL01";
        b.exits = {"SUCCESS"};
        auto t = gfx::type(1);
        t[AT_MAX_DAMAGE] = 40;
        b.actor_types = {t};
        L96Segment& fight = b.segments[0];
        // Surviving the fight has no next segment to go to, so the chain takes the SUCCESS exit;
        // dying branches to segment 1.
        fight.rec.next = -1;
        fight.rec.death_branch = 1;
        fight.groups.clear();
        for (int g = 0; g < 5; g++) {
            L96Group grp;
            grp.audio.assign(14700, 128);
            std::vector<L96Chunk> chunks(5);
            std::vector<std::vector<FgEntry>> frames(5);
            for (int k = 0; k < 5; k++) {
                chunks[size_t(k)].frame = cfx::solid_frame(0x203040);
                chunks[size_t(k)].flags = 3;
                chunks[size_t(k)].camera = {0, 0, 0, 0, 0, 100, 0};
                FgEntry e = gfx::picture(12, 12);
                Sprite s = gfx::actor_sprite(0, 40, 40, 12, 12);
                // g * 5 + k counts frames across the groups, so the strike bit is set from frame 4
                // (g 0, k 4) to frame 24. That makes 21 strikes of 4000 each, 40 % of a 10000 bar,
                // which is the 84000 or 8.4 bars the god run expects.
                if (g * 5 + k >= 4) s.flags |= 1u << 7 | 46u << 18 | uint32_t(199 - 46) << 9;
                e.sprite = s;
                frames[size_t(k)] = {e};
            }
            grp.video = l96w_video(chunks);
            grp.foreground = fg_write_chunk(frames);
            fight.groups.push_back(std::move(grp));
        }
        cfx::blank_segment(b, 0, 1, 0);  // the death clip
        // A failed assertion only leaves this function; dir is already set by then, so the
        // teardown still frees it.
        ASSERT_TRUE(b.write(*dir / "LEVEL01.L96"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

// The idle run's sequence ends on LEVEL01:0 because the third death stops the run before its clip
// plays; the newline in the expected text pins that. Each repeat of --combat-log adds detail:
// deaths first, then kills, then resets, hit points and damage.
TEST_F(CombatRun, SwitchesAndLogLevels) {
    const struct {
        std::vector<std::string> args;
        // Every piece in err and out must occur somewhere in that stream, in no particular order;
        // pieces in not_err must be absent from standard error.
        std::vector<const char*> err, out;
        std::vector<const char*> not_err;
    } cases[] = {
        {{}, {"chain: SUCCESS - game complete"}, {"deaths 0", "kills 1 (ACT 0)"}, {"game:"}},
        {{"--idle"},
         {"stopping after 3 deaths"},
         {"deaths 3", "shots 0", "sequence: LEVEL01:0 LEVEL01:1 LEVEL01:0 LEVEL01:1 LEVEL01:0\n"},
         {"SUCCESS"}},
        {{"--idle", "--max-deaths", "1"}, {"stopping after 1 deaths"}, {"deaths 1"}, {}},
        {{"--idle", "--max-deaths", "0", "--count", "120"}, {"ticks 120"}, {}, {"stopping"}},
        {{"--idle", "--god"}, {"chain: SUCCESS - game complete"}, {"deaths 0", "damage taken 84000 (8.4 bars)"}, {}},
        {{"--spray"}, {"stopping after 3 deaths"}, {"deaths 3", "hits 0"}, {}},
        {{"--idle", "--combat-log"}, {"game: player died in LEVEL01:0 -> death clip 1\n"}, {}, {"reset ", "kill actor"}},
        {{"--combat-log", "--combat-log"}, {"game: LEVEL01:0 (type 1) frame 0 kill actor 0 at 45,45\n"}, {}, {"reset "}},
        {{"--idle", "--combat-log", "--combat-log", "--combat-log"},
         {"reset LEVEL01:0 alive 1/1\n", "hp LEVEL01:0 0 10000\n", "dmg 4 actor 0 cls fire 0 hit 0 dmg 40: 40 (12x12)\n",
          "game: player died in LEVEL01:0"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--data", dir->path, "--level", "LEVEL01", "--headless", "--save", "none"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        auto r = bft::run(bft::program_path(), args);
        // Stopping at the death limit or the tick count is a normal end too, so every case expects
        // status 0.
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* e : c.err) EXPECT_NE(r.err.find(e), std::string::npos) << e << " in\n" << r.err;
        for (const char* o : c.out) EXPECT_NE(r.out.find(o), std::string::npos) << o << " in\n" << r.out;
        for (const char* e : c.not_err) EXPECT_EQ(r.err.find(e), std::string::npos) << e << " in\n" << r.err;
        size_t at = r.out.find("deaths ");
        // Must be fatal, since the offset is used as a pointer below and npos would point outside
        // the text.
        ASSERT_NE(at, std::string::npos);
        // Picks out only the --max-deaths 0 case; the size test comes first because most cases
        // have fewer than three arguments. Its 120 ticks must bring more deaths than the 3 that
        // end a run by default.
        if (c.args.size() > 2 && c.args[2] == "0") {
            // The 7 skips the length of "deaths ", leaving atoi at the number.
            EXPECT_GT(std::atoi(r.out.c_str() + at + 7), 3) << "no death limit";
        }
    }
}

TEST_F(CombatRun, NoCombatRunsWithoutTheLayer) {
    auto r = bft::run(bft::program_path(),
                      {"--data", dir->path, "--level", "LEVEL01", "--headless", "--save", "none", "--no-combat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("chain: SUCCESS - game complete"), std::string::npos) << r.err;
    // Without the combat layer the level still plays through to its exit, but no statistics are
    // printed.
    EXPECT_EQ(r.out.find("stats:"), std::string::npos) << r.out;
}

}  // namespace
