// The bot: what it aims at and when it fires, and that it hits a moving
// target; the fixed inputs of --idle and --spray.
#include "game_fixture.h"

namespace {

using gfx::layer_of;
using gfx::level;
using gfx::load;

// A target as the bot sees it: boxes already in frame rows.
Sprite target(int id, int left, int top, int w = 10, int h = 10) {
    // actor_sprite counts box rows up from the bottom, which the bot does not expect. For top 10
    // and height 10 it stores 180 and 189; the lines below replace them with 10 and 19.
    Sprite s = gfx::actor_sprite(id, left, top, w, h);
    s.box[1] = int16_t(top);
    s.box[3] = int16_t(top + h - 1);
    return s;
}

L96Builder bot_level(int weapon) {
    L96Builder b = level();
    b.pictures.push_back(fg_picture_group(3, 0, gfx::pictures(4)));  // ACT
    b.segments[0].rec.weapon = uint8_t(weapon);
    b.actors.assign(4, gfx::actor(0));
    b.act_start = 2;
    // Becomes segment 1, since level() has already added segment 0. A kill branch of 1 therefore
    // leads here.
    cfx::blank_segment(b, 0, 1, 0);  // a dead end
    return b;
}

// Button value 4 is the ACT and 1 the weapon. Three targets are worth an ACT charge, two are not,
// and without charges three targets get the weapon too.
TEST(GameBot, ActWithThreeTargetsFireWithTwo) {
    BotMemory bot;
    auto r = load(bot_level(0));
    gfx::start(*r, 0);
    InputState in{160, 100, 0, 0};
    SpriteLayer three = layer_of({target(0, 10, 10), target(1, 100, 100), target(2, 200, 50)});
    input_bot(&bot, r->game, &three, &in);
    EXPECT_EQ(in.buttons, 4);
    SpriteLayer two = layer_of({target(0, 10, 10), target(1, 100, 100)});
    r->game->actor_dist[0] = 50;
    // Actor 1 is nearer, 20 against 50, so it is chosen although it comes second in the layer. Its
    // box spans 100 to 109, and (100 + 109) / 2 gives 104 in whole numbers.
    r->game->actor_dist[1] = 20;
    input_bot(&bot, r->game, &two, &in);
    EXPECT_EQ(in.buttons, 1);
    EXPECT_EQ(in.x, 104) << "the nearest, at its box centre";
    EXPECT_EQ(in.y, 104);
    game_set_act_ammo(r->game, 0);
    input_bot(&bot, r->game, &three, &in);
    EXPECT_EQ(in.buttons, 1) << "no charges: the weapon";
}

TEST(GameBot, LaserCoolsAndTappingWeaponsTap) {
    BotMemory bot;
    auto r = load(bot_level(0));
    gfx::start(*r, 0);
    InputState in{};
    SpriteLayer one = layer_of({target(0, 10, 10)});
    const struct {
        int heat, fires;
    } laser[] = {{240, 1}, {100, 1}, {11, 0}, {100, 0}, {149, 0}, {150, 1}, {100, 1}};
    // The order of the rows matters because the bot remembers that it is cooling. A reserve of 100
    // fires on the way down, but after 11 has stopped it the bot waits until 150 is reached, so
    // 100 and 149 do not fire.
    for (const auto& c : laser) {
        r->game->laser_reserve = c.heat;
        input_bot(&bot, r->game, &one, &in);
        EXPECT_EQ(in.buttons, c.fires) << "heat " << c.heat;
    }
    auto s = load(bot_level(1));
    gfx::start(*s, 0);
    std::vector<int> presses;
    for (int hist : {0, 0, 0, 4, 0, 0}) {
        // A nonzero value stands for a shot still on its way, which must hold the trigger back on
        // the fourth call.
        s->game->shot_hist = hist;
        input_bot(&bot, s->game, &one, &in);
        presses.push_back(in.buttons);
    }
    // The pattern alternates, and never fires into a flying shot.
    EXPECT_NE(presses[0], presses[1]);
    EXPECT_NE(presses[1], presses[2]);
    EXPECT_EQ(presses[3], 0);
    EXPECT_EQ(presses[4], 1);
    EXPECT_EQ(presses[5], 0);
}

TEST(GameBot, AvoidedTargetsAndDriftToTheCentre) {
    BotMemory bot;
    L96Builder b = bot_level(0);
    auto avoid = gfx::type();
    avoid[AT_KILL_BRANCH] = 1;  // the dead end
    b.actor_types = {avoid};
    auto r = load(b);
    gfx::start(*r, 0);
    SpriteLayer l = layer_of({target(0, 10, 10), target(1, 100, 100)});
    // Starts with the button down, so the checks also show that the bot releases it.
    InputState in{300, 20, 1, 0};
    std::vector<std::pair<int, int>> path;
    for (int i = 0; i < 9; i++) {
        input_bot(&bot, r->game, &l, &in);
        EXPECT_EQ(in.buttons, 0);
        path.emplace_back(in.x, in.y);
    }
    EXPECT_EQ(path[0], std::make_pair(284, 36));
    EXPECT_EQ(path[1], std::make_pair(268, 52));
    EXPECT_EQ(path[4], std::make_pair(220, 100));
    EXPECT_EQ(path[7], std::make_pair(172, 100));
    // Each call moves both axes by at most 16 towards (160, 100). The row arrives on the fifth
    // call, 20 + 5 * 16 = 100; the last column step is cut to 12, from 172 to 160, instead of
    // overshooting.
    EXPECT_EQ(path[8], std::make_pair(160, 100));
}

TEST(GameBot, HitsAMovingTarget) {
    BotMemory bot;
    L96Builder b = level();
    b.actor_types = {gfx::type(4)};
    GameConfig cfg;
    cfg.input = input_bot;
    // load keeps an input callback that is already set, so the bot drives this Game instead of the
    // scripted input.
    cfg.input_user = &bot;
    auto r = load(b, cfg);
    gfx::start(*r, 0);
    int t = 0;
    // Stops at the kill, so t is the number of ticks used; the limit of 30 ends the test if the
    // bot keeps missing.
    for (; t < 30 && game_stats(r->game)->kills == 0; t++)
        gfx::tick(*r, layer_of({gfx::actor_sprite(0, 20 + 7 * t, 40 + 3 * t, 12, 8)}));
    EXPECT_EQ(game_stats(r->game)->kills, 1);
    EXPECT_LE(t, 6) << "four hit points, one shot a tick";
    // Equal counts mean that no shot missed, although the target moves 7 columns and 3 rows each
    // tick.
    EXPECT_EQ(game_stats(r->game)->hits, game_stats(r->game)->shots);
}

TEST(GameBot, IdleAndSpray) {
    // Nonzero start values make a field that is left unwritten show up in the checks.
    InputState in{1, 2, 3, 4};
    input_idle(nullptr, nullptr, nullptr, &in);
    EXPECT_EQ(in.x, 160);
    EXPECT_EQ(in.y, 100);
    EXPECT_EQ(in.buttons, 0);
    input_spray(nullptr, nullptr, nullptr, &in);
    EXPECT_EQ(in.buttons, 1);
    EXPECT_EQ(in.act, 0);
}

}  // namespace
