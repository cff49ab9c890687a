// Actors tick by tick: kill delay and explosion frames, removal with the
// kill branch, picture flags, presence rolls, difficulties, resets, links
// and the camera maths.
#include <cmath>

#include "app/app_state.h"
#include "app/combat.h"
#include "game_fixture.h"

namespace {

using gfx::actor_sprite;
using gfx::layer_of;
using gfx::level;
using gfx::load;
using gfx::tick;

// An actor's whole life sits in this one number, as the cases below show. Alive it is -64 minus
// the hit points left, so -65 is one hit point and -67 three. Small negatives count the kill delay
// up to 0, values from 1 count the explosion frames shown, and 127 means gone.
int8_t state(const gfx::Rig& r, int actor) { return r.game->actor_state[size_t(actor)]; }

// Walks one actor from shot to removal: the kill tick, three delay ticks, three explosion frames,
// then the tick that clears the picture and releases the kill branch.
TEST(GameActors, KillDelayThenExplosionFramesThenKillBranch) {
    L96Builder b = level();
    auto t = gfx::type(1);
    t[AT_EXPLOSION_COUNT] = 1;
    t[AT_EXPLOSIONS] = 0;
    t[AT_DEATH_SOUNDS] = 3;
    t[AT_KILL_BRANCH] = 5;
    b.actor_types = {t};
    b.segments[0].rec.kill_delay = 3;
    auto r = load(b);
    ASSERT_EQ(r->load_rc, 0);
    gfx::start(*r, 0);
    SpriteLayer l = layer_of({actor_sprite(0, 100, 50, 10, 10)});
    const PictureGroup* blast = r->game->groups[PK_EXPLOSION][0].get();
    // The aim lies inside the actor's picture, which covers columns 100 to 109 and rows 50 to 59;
    // button 1 fires.
    r->input = {105, 55, 1, 0};
    tick(*r, l);
    EXPECT_EQ(state(*r, 0), -3) << "killed: the kill delay starts";
    EXPECT_EQ(game_stats(r->game)->kills, 1);
    // The trigger is released so that the following ticks show only the countdown, with no further
    // shots or hits.
    r->input.buttons = 0;
    for (int want : {-2, -1, 0}) {
        SpriteLayer out = tick(*r, l);
        EXPECT_EQ(state(*r, 0), want);
        EXPECT_NE(out.sprites[0].data, nullptr) << "the dying actor is still drawn";
    }
    // The fixture's explosion group has three pictures, so the state runs 1, 2, 3 and each tick
    // swaps the sprite's data for the next picture of the group.
    for (int f = 0; f < 3; f++) {
        size_t before = r->played.size();
        SpriteLayer out = tick(*r, l);
        EXPECT_EQ(out.sprites[0].data, blast->sprites[f].data) << "frame " << f;
        EXPECT_EQ(out.sprites[0].kind, SPRITE_KIND_OVER);
        EXPECT_EQ(out.sprites[0].width, 12);
        // The old centre is 100 + 10 / 2 = 105, and half of the 12 pixel blast is 6, which gives
        // 99.
        EXPECT_EQ(out.sprites[0].x, 99) << "centred on the old picture";
        EXPECT_EQ(state(*r, 0), f + 1);
        bool death_sound = false;
        // Clip 3 is 103 bytes long. The whole tick is searched because other sounds may be
        // recorded in it too.
        for (size_t i = before; i < r->played.size(); i++) death_sound |= r->played[i].size == 103;
        EXPECT_EQ(death_sound, f == 0);
        if (f == 0) {
            EXPECT_EQ(r->game->flash_level, 80) << "the flash starts with the explosion";
        }
        EXPECT_FALSE(game_branch_pending(r->game));
    }
    // Only the tick after the last frame removes the actor and makes the branch pending; until
    // then the loop above found none.
    SpriteLayer out = tick(*r, l);
    EXPECT_EQ(out.sprites[0].data, nullptr);
    EXPECT_EQ(state(*r, 0), 127);
    int branch = 0;
    EXPECT_EQ(game_take_branch(r->game, &branch), 1);
    EXPECT_EQ(branch, 5);
    EXPECT_EQ(game_take_branch(r->game, &branch), 0) << "a branch is taken once";
}

TEST(GameActors, MissingExplosionRemovesAtOnceWithSoundAndFlash) {
    L96Builder b = level();
    auto t = gfx::type(1);
    t[AT_EXPLOSION_COUNT] = 1;
    t[AT_EXPLOSIONS] = 9;  // no such group
    t[AT_DEATH_SOUNDS] = 2;
    t[AT_KILL_BRANCH] = 4;
    b.actor_types = {t};
    auto r = load(b);
    gfx::start(*r, 0);
    SpriteLayer l = layer_of({actor_sprite(0, 100, 50, 10, 10)});
    r->input = {100, 50, 1, 0};
    tick(*r, l);
    EXPECT_EQ(state(*r, 0), 0) << "no kill delay";
    r->input.buttons = 0;
    // Sounds of the killing tick are dropped here, so played[0] below belongs to the removal.
    r->played.clear();
    SpriteLayer out = tick(*r, l);
    EXPECT_EQ(out.sprites[0].data, nullptr);
    EXPECT_EQ(state(*r, 0), 127);
    ASSERT_FALSE(r->played.empty());
    EXPECT_EQ(r->played[0].size, 102u);
    // The picture is 10 pixels in size, hence -300 / 10 = -30.
    EXPECT_EQ(r->played[0].volume, -30) << "-300 / size";
    // The pan follows the picture's centre column: 10 * 105 - 1600 = -550.
    EXPECT_EQ(r->played[0].pan, 10 * (100 + 5) - 1600);
    EXPECT_EQ(r->game->flash_level, 80);
    EXPECT_TRUE(game_branch_pending(r->game));
}

// Each case puts the actor into a given state, shows one sprite with the given kind and flags for
// a single tick, and checks both the new state and whether the sprite keeps its picture.
TEST(GameActors, PictureFlagsAndSegmentTypes) {
    L96Builder b = level();
    L96Segment& look = cfx::blank_segment(b, 6, 1, 0);
    look.rec.fov = 15360;
    auto r = load(b);
    const struct {
        const char* name;
        int seg;
        uint8_t kind;
        uint32_t flags;
        int8_t before, after;
    } cases[] = {
        {"kind 1 is an actor in combat video", 0, 1, 1u << 6, -65, 127},
        {"kind 1 is ignored in free look", 1, 1, 1u << 6, -65, -65},
        {"kind 2 counts in free look", 1, 2, 1u << 6, -65, 127},
        {"bit 6 makes the actor absent", 0, 2, 1u << 6, -66, 127},
        {"bit 8 respawns an absent actor", 0, 2, 1u << 8, 127, -65},
        {"bit 8 respawns a dying actor", 0, 2, 1u << 8, -10, -65},
        {"bit 8 leaves an alive actor", 0, 2, 1u << 8, -70, -70},
        {"an absent actor stays absent", 0, 2, 1u << 31, 127, 127},
        {"a dying actor counts up", 0, 2, 1u << 31, -10, -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::start(*r, c.seg);
        // Written after the segment start, because a start may reset the actors and would
        // overwrite it.
        r->game->actor_state[0] = c.before;
        Sprite s = actor_sprite(0, 100, 50, 10, 10, c.flags);
        s.kind = c.kind;
        SpriteLayer l = layer_of({s});
        if (c.seg == 1) {
            // Free look runs only the first half of the tick and has no camera record to pass.
            game_frame_pre(r->game, &l, nullptr);
            EXPECT_EQ(l.sprites[0].data == nullptr, c.after == 127);
        } else {
            SpriteLayer out = tick(*r, l, 0);  // combat off: no fire, no weapons
            // A sprite must lose its picture exactly when its actor ends up gone, so an ignored
            // kind 1 sprite stays visible.
            EXPECT_EQ(out.sprites[0].data == nullptr, c.after == 127);
        }
        EXPECT_EQ(state(*r, 0), c.after);
    }
}

// Rolls go up to 32767, so one percent is about 328. A presence of 0 therefore still lets a roll
// of 300 through but not 400, and 50 splits between 16000 (about 48.8%) and 17000 (about 51.9%).
TEST(GameActors, PresenceRollsAtReset) {
    const struct {
        int presence, roll;
        bool alive;
    } cases[] = {{100, 32767, true}, {100, 0, true}, {0, 0, true}, {0, 300, true}, {0, 400, false}, {50, 16000, true},
                 {50, 17000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presence << "% roll " << c.roll);
        L96Builder b = level();
        auto t = gfx::type(3);
        t[AT_PRESENCE] = uint8_t(c.presence);
        b.actor_types = {t};
        auto r = load(b);
        // Find a stream state whose next draw is near the wanted roll.
        uint32_t st = 1;
        while (std::abs(scene_rand_value(scene_rand_advance(st)) - c.roll) > 20) st++;
        // The state before the wanted draw is set, not the advanced one, and only after loading,
        // so that the draw made by the segment start is the one found above.
        scene_rand_set_state(st);
        gfx::start(*r, 0);
        EXPECT_EQ(state(*r, 0), c.alive ? -67 : 127);
    }
}

TEST(GameActors, DifficultyPicksTheTypeAndTheRegistryValueMapsOntoIt) {
    L96Builder b = level();
    // Hit points differ by type, so the starting state tells which type was picked: -65, -66 or
    // -67.
    b.actor_types = {gfx::type(1), gfx::type(2), gfx::type(3)};
    auto a = gfx::actor(0);
    a[1] = 1;
    a[2] = 2;
    b.actors = {a};
    const struct {
        int registry, difficulty;
        int8_t state;
    } cases[] = {{1, 0, -65}, {0, 1, -66}, {2, 2, -67}, {5, 1, -66}};
    // Registry values 0 and 1 swap places, 2 stays 2, and the unknown value 5 ends up as
    // difficulty 1, like 0.
    for (const auto& c : cases) {
        // g_app is global, so settings of the previous case would otherwise carry over into this
        // one.
        app_state_reset();
        g_app.cx.difficulty = c.registry;
        g_app.cx.idle = 1;
        Game* made = combat_new(0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->config.difficulty, c.difficulty);
        EXPECT_EQ(made->config.input, input_idle);
        game_free(made);
        // The Game from combat_new has no level and only shows its configuration; a second one
        // with the same difficulty is loaded to see the type it picks.
        GameConfig cfg;
        cfg.difficulty = c.difficulty;
        auto r = load(b, cfg);
        gfx::start(*r, 0);
        EXPECT_EQ(state(*r, 0), c.state);
    }
    app_state_reset();
    g_app.cx.no_combat = 1;
    EXPECT_EQ(combat_new(0), nullptr);
    // Clears no_combat again, which would otherwise stay set for later tests in the same process.
    app_state_reset();
}

// A start resets at segment 0, at a segment with a resume point and at the first start after a
// load; segment 1 has none of these in the loop and continues.
TEST(GameActors, SegmentsResetOrContinue) {
    L96Builder b = level();
    cfx::blank_segment(b, 1, 1, 0);
    cfx::blank_segment(b, 1, 1, 0).rec.resume_point = 1;
    auto r = load(b);
    const struct {
        int seg;
        bool resets;
    } steps[] = {{0, true}, {1, false}, {2, true}, {1, false}, {0, true}};
    for (const auto& s : steps) {
        // 4000 is a marker: a reset restores the hull to 10000, while a continued segment leaves
        // the marker alone.
        r->game->hull = 4000;
        gfx::start(*r, s.seg);
        EXPECT_EQ(r->game->hull, s.resets ? 10000 : 4000) << "segment " << s.seg;
    }
    // A new load starts afresh: its first segment always resets.
    ASSERT_EQ(game_level_load(r->game, &r->file, &r->colours), 0);
    r->game->hull = 4000;
    gfx::start(*r, 1);
    EXPECT_EQ(r->game->hull, 10000);
    r->game->hull = 4000;
    // A checkpoint resets by itself, without a segment start.
    game_checkpoint(r->game);
    EXPECT_EQ(r->game->hull, 10000);
}

TEST(GameActors, LinkedActors) {
    L96Builder b = level();
    auto parent = gfx::type(1);
    parent[AT_KILL_BRANCH] = 7;
    b.actor_types = {gfx::type(1), parent, gfx::type(2)};
    // 251 entries are needed for index 250 to exist, the parent that is treated differently from
    // the others.
    b.actors.assign(251, gfx::actor(0));
    b.actors[1] = gfx::actor(0, 250, 1);  // its death costs actor 250 a hit point
    b.actors[2] = gfx::actor(0, 3, 1);    // and this one actor 3's
    b.actors[3] = gfx::actor(1);
    b.actors[4] = gfx::actor(0, 5, 0);    // vanishes when 5 is gone
    b.actors[5] = gfx::actor(0);
    b.actors[250] = gfx::actor(1);
    auto r = load(b);
    gfx::start(*r, 0);
    // Both children explode on the same tick.
    r->game->actor_state[1] = 0;
    // State 0 means the delay is over, so the tick below handles these deaths without a shot.
    r->game->actor_state[2] = 0;
    r->game->actor_state[5] = 127;
    // The parents 3 and 250 are not in the layer, so what happens to them comes through the links
    // alone.
    tick(*r, layer_of({actor_sprite(1, 10, 10, 8, 8), actor_sprite(2, 40, 10, 8, 8), actor_sprite(4, 80, 10, 8, 8)}));
    int branch = 0;
    ASSERT_TRUE(game_take_branch(r->game, &branch));
    EXPECT_EQ(branch, 7) << "actor 250's kill branch at once";
    // Its one hit point is taken, from -65 to -64, yet it does not start to explode. Actor 3 has
    // the same kill branch but is only at 0, so the branch taken above is not its own.
    EXPECT_EQ(state(*r, 250), -64);
    EXPECT_EQ(state(*r, 3), 0) << "any other linked parent explodes at once";
    EXPECT_EQ(state(*r, 4), 127) << "appearing while its link is gone";
}

// The point is placed at distance d along the ray through a frame position, and projecting it must
// give that position whatever d is. The cases include a straight up view, strong rolls and points
// at the frame's edge.
TEST(GameActors, UnprojectThenProjectGivesThePointBack) {
    GameConfig cfg;
    Game* g = game_new(cfg);
    const struct {
        double from[3], to[3], roll, x, y, d;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 100}, 0, 10, 20, 1},
        {{5, -3, 2}, {40, 10, 90}, 30, 300, 180, 50},
        {{0, 0, 0}, {0, 100, 0}, -45, 160, 100, 1000},  // straight up
        {{1, 2, 3}, {-50, -20, -70}, 170, 0, 199, 7.5},
    };
    for (const auto& c : cases) {
        View v;
        game_view_make(g, &v, c.from, c.to, c.roll);
        double p[3], x, y;
        game_view_unproject(&v, p, c.x, c.y, c.d);
        game_view_project(&v, p, &x, &y);
        EXPECT_NEAR(x, c.x, 1e-6);
        EXPECT_NEAR(y, c.y, 1e-6);
    }
    game_free(g);
}

}  // namespace
