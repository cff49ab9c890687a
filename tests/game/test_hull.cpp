// The enemies' side: enemy fire and its damage, the god switch, death with
// its branch and countdown, hull regeneration and warnings.
#include "game_fixture.h"

namespace {

using gfx::actor_sprite;
using gfx::layer_of;
using gfx::level;
using gfx::load;
using gfx::tick;

// A tick without any sprites: no enemy can fire, so what changes comes from the game's own state.
const SpriteLayer kEmpty{};

// Scripted enemy shot from (x, y) that always hits.
uint32_t scripted(int x, int y, uint32_t bit = 1u << 7) { return 1u << 31 | bit | uint32_t(x) << 18 | uint32_t(199 - y) << 9; }

// One unit of type damage costs 100 hull points: 30 takes 10000 to 7000, and 120 takes it to
// -2000. A hull of exactly 0 already counts as a death. The scripted flags hold x from bit 18 and
// the row counted from the bottom from bit 9, so row 60 is stored as 139.
TEST(GameHull, EnemyFireAndDamage) {
    const struct {
        const char* name;
        int fire, hit, dmg, armour, god;
        uint32_t flags;
        int hull, shots, deaths;
        bool streak;
    } cases[] = {
        {"fire chance 0 never fires", 0, 100, 30, 0, 0, 1u << 31, 10000, 0, 0, false},
        {"a scripted shot hits for the full damage", 0, 0, 30, 0, 0, scripted(50, 60), 7000, 1, 0, true},
        {"damage equal to the armour stays out", 0, 0, 30, 30, 0, scripted(50, 60), 10000, 1, 0, true},
        {"bit 30 with hit chance 0 does no damage", 0, 0, 30, 0, 0, scripted(50, 60, 1u << 30), 10000, 1, 0, true},
        {"an origin on the frame edge spawns no streak", 0, 0, 30, 0, 0, scripted(0, 60), 7000, 1, 0, false},
        {"god heals a smaller hit", 0, 0, 30, 0, 1, scripted(50, 60), 10000, 1, 0, true},
        {"god does not survive a full hull's hit", 0, 0, 100, 0, 1, scripted(50, 60), 0, 1, 1, true},
        {"a full hull's hit destroys it", 0, 0, 120, 0, 0, scripted(50, 60), -2000, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        L96Builder b = level();
        auto t = gfx::type(1);
        t[AT_FIRE_CHANCE] = uint8_t(c.fire);
        t[AT_HIT_CHANCE] = uint8_t(c.hit);
        t[AT_MAX_DAMAGE] = uint8_t(c.dmg);
        t[AT_ARMOUR] = uint8_t(c.armour);
        b.actor_types = {t};
        // A branch number other than 0, so that a death leaves something for game_take_branch to
        // return.
        b.segments[0].rec.death_branch = 3;
        GameConfig cfg;
        cfg.god = c.god;
        auto r = load(b, cfg);
        gfx::start(*r, 0);
        // Only the first case has bare bit 31 flags. It runs 50 ticks, since a random chance that
        // is wrongly above 0 might not fire on a single one. A scripted shot gets one tick, which
        // keeps the expected count at 1.
        for (int i = 0; i < (c.fire == 0 && c.flags == 1u << 31 ? 50 : 1); i++)
            tick(*r, layer_of({actor_sprite(0, 100, 50, 10, 10, c.flags)}));
        EXPECT_EQ(r->game->hull, c.hull);
        EXPECT_EQ(game_stats(r->game)->enemy_shots, c.shots);
        EXPECT_EQ(game_stats(r->game)->deaths, c.deaths);
        // A slot of enemy_shots is in use while its ticks are above 0.
        bool streak = false;
        for (const EnemyShot& e : r->game->enemy_shots) streak |= e.ticks > 0;
        EXPECT_EQ(streak, c.streak);
        int branch = 0;
        // The call returns 1 when it hands out a branch and 0 otherwise, which matches the 0 or 1
        // deaths of each case.
        EXPECT_EQ(game_take_branch(r->game, &branch), c.deaths);
        if (c.deaths) {
            EXPECT_EQ(branch, 3);
        }
    }
}

// Damage 100 takes the full hull to exactly 0 on the first tick. The rest follows the eight ticks
// from there to the death sound, once with a branch to take and once without.
TEST(GameHull, DeathCountdownAndDeathBranch) {
    for (int death_branch : {6, 0}) {
        SCOPED_TRACE(death_branch);
        L96Builder b = level();
        auto t = gfx::type(1);
        t[AT_MAX_DAMAGE] = 100;
        // Sound k of the test level has a payload of 100 + k bytes, so the played sizes 101, 102
        // and 104 identify the fire, heavy and death sounds.
        t[AT_FIRE_SOUNDS] = 1;
        t[AT_HEAVY_SOUNDS] = 2;
        b.actor_types = {t};
        b.segments[0].rec.death_branch = uint8_t(death_branch);
        b.segments[0].rec.death_sound = 4;
        GameConfig cfg;
        cfg.log_level = 1;
        auto r = load(b, cfg);
        gfx::start(*r, 0);
        tick(*r, layer_of({actor_sprite(0, 100, 50, 10, 10, scripted(50, 60))}));
        EXPECT_EQ(r->game->dead, 1);
        EXPECT_EQ(game_branch_pending(r->game), death_branch != 0) << "branch 0 is no branch";
        // Drops what the fatal tick played, so the counts below cover the countdown alone.
        r->played.clear();
        for (int i = 1; i <= 8; i++) {
            tick(*r, kEmpty);
            bool death_sound = false;
            // The list is not cleared between ticks, so a death sound played too early would fail
            // on its own tick and on each one after it up to tick 7.
            for (const auto& p : r->played) death_sound |= p.size == 104;
            EXPECT_EQ(death_sound, i == 8) << "tick " << i << " after the death";
        }
        // The countdown flag is down again, while died stays set.
        EXPECT_EQ(r->game->dead, 0);
        EXPECT_EQ(r->game->died, 1);
        EXPECT_EQ(r->game->flash, 3) << "flash 3 and shake 20 for the next drawn tick";
        EXPECT_EQ(r->game->shake, 20);
        // The type 0 fire and heavy sounds went with it.
        size_t n = 0;
        for (const auto& p : r->played) n += p.size == 101 || p.size == 102;
        EXPECT_EQ(n, 2u);
        // No second death while the hull stays down.
        tick(*r, layer_of({actor_sprite(0, 100, 50, 10, 10, scripted(50, 60))}));
        // The same deadly shot lands again, yet the death count stays at 1.
        EXPECT_EQ(game_stats(r->game)->deaths, 1);
    }
}

TEST(GameHull, RegenerationByDifficultyAndGod) {
    L96Builder b = level();
    // One value per difficulty 0, 1 and 2, added on each tick. The second segment uses ten times
    // the amounts, so reading the wrong segment's record shows.
    b.segments[0].rec.regen = {3, 5, 2};
    L96Segment& plain = cfx::blank_segment(b, 0, 1, 0);
    plain.rec.regen = {30, 50, 20};
    const struct {
        int difficulty, god, seg;
        int after;
    } cases[] = {
        {0, 0, 0, 5003}, {1, 0, 0, 5005}, {2, 0, 0, 5002}, {0, 1, 0, 10000},
        {0, 0, 1, 5030}, {1, 0, 1, 5050}, {2, 0, 1, 5020}, {1, 1, 1, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty << " god " << c.god << " segment " << c.seg);
        GameConfig cfg;
        cfg.difficulty = c.difficulty;
        cfg.god = c.god;
        auto r = load(b, cfg);
        gfx::start(*r, c.seg);
        // Far enough below 10000 that even the largest step of 50 is not cut off at the full hull.
        // The god switch fills the hull in one tick whatever the step.
        r->game->hull = 5000;
        tick(*r, kEmpty);
        EXPECT_EQ(r->game->hull, c.after);
    }
}

TEST(GameHull, HullWarnings) {
    L96Builder b = level();
    auto t = gfx::type(1);
    // 85 units take 8500 points, which leaves 1500, or 15 percent. One hit thus passes the low and
    // the critical threshold together.
    t[AT_MAX_DAMAGE] = 85;
    b.actor_types = {t};
    b.segments[0].rec.hull_sounds = {1, 2, 3, 255, 255};  // low, critical, restored
    auto r = load(b);
    gfx::start(*r, 0);
    // Returns the payload sizes played since the last call and empties the list, so each check
    // sees only its own ticks.
    auto sizes = [&] {
        std::vector<size_t> v;
        for (const auto& p : r->played) v.push_back(p.size);
        r->played.clear();
        return v;
    };
    tick(*r, layer_of({actor_sprite(0, 100, 50, 10, 10, scripted(50, 60))}));
    EXPECT_EQ(sizes(), std::vector<size_t>{102}) << "100% to 15%: the critical sound only";
    r->game->hull = 1000;
    // Sixty ticks at a low hull show that the warning does not repeat with time either.
    for (int i = 0; i < 60; i++) tick(*r, kEmpty);
    EXPECT_TRUE(sizes().empty()) << "further falls are quiet";
    r->game->hull = 8000;
    tick(*r, kEmpty);
    EXPECT_EQ(sizes(), std::vector<size_t>{103}) << "back at 80%: restored";
}

}  // namespace
