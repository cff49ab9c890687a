// The player's weapons: laser heat and lockout, single-shot and burst
// weapons, hit boxes and pixel tests, the ACT weapon.
#include <algorithm>

#include "game_fixture.h"

namespace {

using gfx::actor_sprite;
using gfx::layer_of;
using gfx::level;
using gfx::load;
using gfx::tick;

const SpriteLayer kEmpty{};

TEST(GameWeapons, LaserHeatLockoutAndReady) {
    L96Builder b = level();
    b.segments[0].rec.hull_sounds = {255, 255, 255, 3, 4};  // overheat, laser ready
    auto r = load(b);
    gfx::start(*r, 0);
    r->input.buttons = 1;
    std::vector<int> heat;
    for (int i = 0; i < 110; i++) {
        tick(*r, kEmpty);
        heat.push_back(game_heat(r->game));
    }
    EXPECT_EQ(heat[0], 238);
    EXPECT_EQ(heat[1], 237);
    EXPECT_EQ(heat[2], 232);
    for (int i = 3; i < 48; i++) EXPECT_EQ(heat[size_t(i)], 232 - 5 * (i - 2)) << "tick " << i + 1;
    EXPECT_GT(heat[48], 0);
    EXPECT_EQ(heat[49], -120) << "the 50th tick overheats";
    EXPECT_EQ(game_stats(r->game)->lockouts, 1);
    for (int k = 1; k < 60; k++) EXPECT_EQ(heat[size_t(49 + k)], -120 + 2 * k) << "lockout tick " << k;
    EXPECT_EQ(heat[109], 240) << "the 60th tick of the lockout steps to -1 and jumps to 240";
    EXPECT_EQ(game_stats(r->game)->shots, 50);
    // The 61st tick ends the lockout: the ready message and sound, and the
    // held button fires again.
    EXPECT_EQ(r->game->overheated, 1);
    r->played.clear();
    tick(*r, kEmpty);
    EXPECT_EQ(r->game->overheated, 0);
    EXPECT_EQ(r->game->msg.kind, HUD_MSG_READY);
    bool ready = false;
    for (const auto& p : r->played) ready |= p.size == 104;
    EXPECT_TRUE(ready);
}

TEST(GameWeapons, EasyTappingNeverOverheats) {
    L96Builder b = level();
    GameConfig cfg;
    cfg.difficulty = 1;
    auto r = load(b, cfg);
    gfx::start(*r, 0);
    for (int i = 0; i < 300; i++) {
        r->input.buttons = i % 2 == 0;
        tick(*r, kEmpty);
    }
    EXPECT_EQ(game_stats(r->game)->shots, 150);
    EXPECT_EQ(game_stats(r->game)->lockouts, 0);
}

TEST(GameWeapons, LaserHeatByDifficultyAndPattern) {
    // Every tick the reserve gains 1 (2 with the button up), a shot in each of
    // the last three ticks costs 4 and every shot 2 more except on easy; a
    // reserve at 0 or below overheats. The pauses put the reserve on exactly
    // 0, which overheats as well.
    struct Case {
        const char* what;
        int difficulty;  // 0 normal, 1 easy, 2 hard
        int hold, pause;  // ticks with the button down, then up
        bool repeat;      // the pattern repeats; else the button stays down
        int first[3];     // reserve after the first three ticks
        int overheat;     // the first tick (1-based) that overheats; 0 none in 300
        int before;       // reserve after the tick before it
    } cases[] = {
        {"normal, held", 0, 300, 0, false, {238, 237, 232}, 50, 2},
        {"hard, held", 2, 300, 0, false, {238, 237, 232}, 50, 2},
        {"easy, held", 1, 300, 0, false, {240, 240, 236}, 82, 2},
        {"normal, a 5-tick pause lands on 0", 0, 10, 5, false, {238, 237, 232}, 58, 5},
        {"easy, a 1-tick pause lands on 0", 1, 10, 1, false, {240, 240, 236}, 86, 3},
        {"normal, tapping", 0, 1, 1, true, {238, 240, 238}, 0, 0},
        {"hard, tapping", 2, 1, 1, true, {238, 240, 238}, 0, 0},
        {"easy, tapping", 1, 1, 1, true, {240, 240, 240}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameConfig cfg;
        cfg.difficulty = c.difficulty;
        auto r = load(level(), cfg);
        gfx::start(*r, 0);
        // Up to the overheat, so that it is the only lockout.
        const int ticks = c.overheat ? c.overheat : 300;
        std::vector<int> heat;
        for (int i = 0; i < ticks; i++) {
            const int period = c.hold + c.pause;
            const int at = c.repeat ? i % period : i;
            r->input.buttons = at < c.hold || at >= period;
            tick(*r, kEmpty);
            heat.push_back(game_heat(r->game));
        }
        for (int i = 0; i < 3; i++) EXPECT_EQ(heat[size_t(i)], c.first[i]) << "tick " << i + 1;
        const auto hot = std::find(heat.begin(), heat.end(), -120);
        const int overheat = hot == heat.end() ? 0 : int(hot - heat.begin()) + 1;
        EXPECT_EQ(overheat, c.overheat);
        if (c.overheat > 1) {
            EXPECT_EQ(heat[size_t(c.overheat - 2)], c.before);
        }
        EXPECT_EQ(game_stats(r->game)->lockouts, c.overheat ? 1 : 0);
        if (c.repeat) {
            EXPECT_EQ(game_stats(r->game)->shots, 150);
        }
    }
}

// Ticks (1-based) at which a weapon fired for a button pattern.
std::vector<int> fire_ticks(gfx::Rig& r, const std::vector<int>& buttons) {
    std::vector<int> out;
    for (size_t i = 0; i < buttons.size(); i++) {
        r.input.buttons = buttons[i];
        int64_t before = game_stats(r.game)->shots;
        tick(r, kEmpty);
        if (game_stats(r.game)->shots > before) out.push_back(int(i) + 1);
    }
    return out;
}

TEST(GameWeapons, SingleShotAndBurstWeapons) {
    L96Builder b = level();
    b.pictures.push_back(fg_picture_group(3, 0, gfx::pictures(1)));  // kind-3 group 1: ACT
    b.pictures.push_back(fg_picture_group(3, 0, gfx::pictures(3)));  // group 2: a three-picture shot
    b.segments[0].rec.weapon_group = 2;
    const struct {
        const char* name;
        int weapon;
        std::vector<int> buttons;
        std::vector<int> fired;
    } cases[] = {
        {"single shot held", 1, std::vector<int>(20, 1), {1}},
        {"single shot after release and flight", 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1}, {1, 7}},
        {"single shot tapped", 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 5, 9}},
        {"single shot waits for its flight", 4, {1, 0, 1, 0, 1, 0}, {1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.segments[0].rec.weapon = uint8_t(c.weapon);
        auto r = load(b);
        gfx::start(*r, 0);
        EXPECT_EQ(fire_ticks(*r, c.buttons), c.fired);
    }
    // A burst weapon held down: 7 shots in 13 ticks, then nothing until the
    // button was released and 31 ticks have passed.
    for (int weapon : {3, 5, 9}) {
        SCOPED_TRACE(weapon);
        b.segments[0].rec.weapon = uint8_t(weapon);
        auto r = load(b);
        gfx::start(*r, 0);
        std::vector<int> buttons(13, 1);
        buttons.push_back(0);
        buttons.insert(buttons.end(), 40, 1);
        EXPECT_EQ(fire_ticks(*r, buttons), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 45, 47, 49, 51, 53}));
        EXPECT_EQ(game_stats(r->game)->lockouts, 1);
    }
}

TEST(GameWeapons, HitBoxesAndMargins) {
    const struct {
        int margin_code, left, width, x, y;
        bool hit;
    } cases[] = {
        {0, 100, 10, 100, 50, true},  {0, 100, 10, 109, 59, true},  {0, 100, 10, 110, 59, false},
        {0, 100, 10, 99, 50, false},  {1, 100, 10, 110, 60, true},  {2, 100, 10, 98, 48, true},
        {4, 100, 10, 101, 51, false}, {4, 100, 10, 102, 52, true},  {3, 100, 1, 100, 54, true},
        {3, 100, 1, 101, 54, false},  {63, 100, 10, 110, 59, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin_code << " aim " << c.x << "," << c.y);
        L96Builder b = level();
        auto t = gfx::type(2);
        t[AT_BOX_FLAGS] = uint8_t(c.margin_code);
        b.actor_types = {t};
        auto r = load(b);
        gfx::start(*r, 0);
        r->input = {c.x, c.y, 1, 0};
        tick(*r, layer_of({actor_sprite(0, c.left, 50, c.width, 10)}));
        EXPECT_EQ(game_stats(r->game)->hits, c.hit ? 1 : 0);
        const ShotSlot& s = r->game->ring[r->game->ring_index];
        EXPECT_EQ(s.live, 1);
        EXPECT_EQ(s.hit, c.hit ? 1 : 0);
        EXPECT_EQ(s.x, c.x);
    }
    // No layer at all: a miss at the aim point.
    auto r = load(level());
    gfx::start(*r, 0);
    r->input = {33, 44, 1, 0};
    SpriteLayer none{};
    tick(*r, none);
    const ShotSlot& s = r->game->ring[r->game->ring_index];
    EXPECT_EQ(s.x, 33);
    EXPECT_EQ(s.y, 44);
    EXPECT_EQ(s.hit, 0);
    EXPECT_EQ(s.live, 1);
    EXPECT_EQ(s.actor, -1);
}

TEST(GameWeapons, PixelTest) {
    // Two rows (stored bottom row first): the bottom row is transparent but
    // for columns 2..6, the top row opaque over columns 0..4.
    const uint8_t px[2 * 8] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
    std::vector<uint8_t> data = fg_encode_picture(px, 8, 2, 0);
    Sprite s{};
    s.x = 10;
    s.y = 30;
    s.width = 8;
    s.height = 2;
    s.data = data.data();
    s.size = data.size();
    const struct {
        int x, row;
        int hit;
    } cases[] = {
        {12, 30, 1}, {16, 30, 1}, {17, 30, 1}, {18, 30, 0}, {11, 30, 0}, {10, 31, 1},
        {15, 31, 1}, {16, 31, 0}, {12, 20, 1}, {11, 20, 0}, {12, 32, 0}, {9, 31, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(game_hit_pixel(&s, c.x, c.row), c.hit) << c.x << "," << c.row;
    // A literal run over columns 10..14 reports a hit at 15 (one column more).
    const uint8_t run[5] = {3, 3, 3, 3, 3};
    std::vector<uint8_t> d2 = fg_encode_picture(run, 5, 1);
    s.data = d2.data();
    s.size = d2.size();
    s.height = 1;
    EXPECT_EQ(game_hit_pixel(&s, 15, 30), 1);
    EXPECT_EQ(game_hit_pixel(&s, 16, 30), 0);
    EXPECT_EQ(game_hit_pixel(&s, 9, 30), 0);
}

TEST(GameWeapons, ActWeapon) {
    L96Builder b = level();
    b.pictures.push_back(fg_picture_group(3, 0, gfx::pictures(4)));  // kind-3 group 1: the ACT weapon
    b.segments[0].rec.act_sound = 5;
    b.act_start = 0;
    auto r = load(b);
    gfx::start(*r, 0);
    // Without charges the request is dropped.
    r->input = {160, 100, 4, 0};
    tick(*r, kEmpty);
    EXPECT_EQ(game_stats(r->game)->act_fired, 0);
    EXPECT_EQ(r->game->act_request, 0);
    EXPECT_EQ(r->game->act_bits, 0);
    // Two enemies 79 and 81 pixels from the aim: only the first goes.
    game_set_act_ammo(r->game, 2);
    SpriteLayer l = layer_of({actor_sprite(0, 160 - 79 - 2, 98, 5, 5), actor_sprite(1, 160 + 81 - 2, 98, 5, 5)});
    b.actors = {gfx::actor(0), gfx::actor(0)};
    r = load(b);
    gfx::start(*r, 0);
    game_set_act_ammo(r->game, 2);
    r->input = {160, 100, 4, 0};
    tick(*r, l);
    EXPECT_EQ(game_stats(r->game)->act_fired, 1);
    EXPECT_EQ(game_act_ammo(r->game), 1);
    EXPECT_EQ(r->game->act_display, 6);
    r->input.buttons = 0;
    for (int i = 0; i < 10; i++) tick(*r, l);
    EXPECT_EQ(game_stats(r->game)->act_kills, 1);
    EXPECT_EQ(r->game->actor_state[0], 127) << "the near one is destroyed (and its explosion over)";
    EXPECT_LT(r->game->actor_state[1], -64) << "the far one lives";
    bool launch = false;
    for (const auto& p : r->played) launch |= p.size == 105 && p.volume == -80;
    EXPECT_TRUE(launch);
}

}  // namespace
