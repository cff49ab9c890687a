// The pixel HUD and effects: gauges and their colours, the crosshair's
// frames, enemy streaks, the layers for smooth presentation and the HUD
// image of the vector looks.
#include "game_fixture.h"

namespace {

using gfx::actor_sprite;
using gfx::layer_of;
using gfx::load;

const SpriteLayer kEmpty{};
constexpr uint32_t kBlack = 0xFF000000u;

uint32_t grey(int index) { return 0xFF000000u | uint32_t(index) * 0x010101u; }

// A level whose palette is a grey ramp (index i is grey i), with a HUD group
// and a crosshair group of four 3 x 3 pictures (values 50 .. 53).
L96Builder hud_level() {
    L96Builder b = gfx::level();
    std::vector<FgEntry> hud = {gfx::picture(2, 2, 90)};
    for (int i = 1; i < 7; i++) hud.push_back(gfx::picture(2, 2, uint8_t(90 + i)));
    b.pictures.push_back(fg_picture_group(1, 0, hud));
    std::vector<FgEntry> cross;
    for (int i = 0; i < 4; i++) cross.push_back(gfx::picture(3, 3, uint8_t(50 + i)));
    b.pictures.push_back(fg_picture_group(2, 0, cross));
    return b;
}

uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y * 320 + x)]; }

void run(gfx::Rig& r, const SpriteLayer& l) {
    std::fill(r.frame.begin(), r.frame.end(), kBlack);
    gfx::tick(r, l);
}

TEST(GameHud, HullGaugeColoursAndSegments) {
    const struct {
        int hull, colour, segments;
    } cases[] = {{10000, 252, 20}, {8100, 252, 16}, {8099, 250, 16}, {5100, 250, 10},
                 {5099, 251, 10}, {2100, 251, 4},   {2099, 249, 4},  {499, 249, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hull);
        auto r = load(hud_level());
        gfx::start(*r, 0);
        r->game->hull = c.hull;
        run(*r, kEmpty);
        for (int k = 0; k < 20; k++) {
            uint32_t want = k < c.segments ? grey(c.colour) : kBlack;
            EXPECT_EQ(at(r->frame, 304, 184 - 8 * k), want) << "segment " << k;
            EXPECT_EQ(at(r->frame, 303, 184 - 8 * k), kBlack) << "corners are left out";
        }
        EXPECT_EQ(at(r->overlay, 304, 184), c.segments ? grey(c.colour) : 0u) << "the overlay carries the HUD";
        EXPECT_EQ(at(r->scene, 304, 184), kBlack) << "the scene does not";
        EXPECT_EQ(r->game->hud_state.mode, 1);
    }
}

// A shaken tick moves its frame with the HUD drawn in it; the overlay that
// the window shows over the scene moves the same way at the tick (the marks
// and gauges stay with the picture) and comes back as the shake fades.
TEST(GameHud, OverlayShakesWithThePicture) {
    auto r = load(hud_level());
    gfx::start(*r, 0);
    int dx = 0, dy = 0;
    for (int i = 0; i < 20 && dx == 0 && dy == 0; i++) {
        r->game->shake = 20;
        run(*r, kEmpty);
        game_shake_at(r->game, 0, &dx, &dy);
    }
    ASSERT_TRUE(dx != 0 || dy != 0);
    EXPECT_EQ(dx, r->game->shake_dx);
    EXPECT_EQ(dy, r->game->shake_dy);
    const uint32_t gauge = at(r->frame, 304 + dx, 184 + dy);
    EXPECT_NE(gauge, kBlack) << "the frame's gauge moved by the shake";
    std::vector<uint32_t> ov = r->overlay;
    game_shake_overlay(r->game, ov.data(), 0);
    EXPECT_EQ(at(ov, 304 + dx, 184 + dy), gauge);
    int hx = 1, hy = 1;
    game_shake_at(r->game, 1, &hx, &hy);
    EXPECT_EQ(hx, 0);
    EXPECT_EQ(hy, 0);
    ov = r->overlay;
    game_shake_overlay(r->game, ov.data(), 1);
    EXPECT_TRUE(ov == r->overlay) << "no shake left at the end of the tick";
    game_shake_at(nullptr, 0, &hx, &hy);
    EXPECT_EQ(hx, 0);
}

TEST(GameHud, HeatGaugeAndItsBlink) {
    auto r = load(hud_level());
    gfx::start(*r, 0);
    run(*r, kEmpty);
    for (int k = 0; k < 10; k++) EXPECT_EQ(at(r->frame, 9, 184 - 8 * k), grey(4)) << "cold: all unlit";
    // Locked out: lit from the bottom, drawn only on ticks with bit 2 set.
    r->game->laser_reserve = -60;
    r->game->overheated = 1;
    int drawn = 0;
    for (int t = 0; t < 8; t++) {
        run(*r, kEmpty);
        bool shown = at(r->frame, 9, 184) != kBlack;
        drawn += shown;
        EXPECT_EQ(shown, ((r->game->tick - 1) & 4) != 0);
        if (shown) {
            EXPECT_EQ(at(r->frame, 9, 184), grey(249));
        }
    }
    EXPECT_EQ(drawn, 4);
}

TEST(GameHud, CrosshairFramesAndLock) {
    auto r = load(hud_level());
    gfx::start(*r, 0);
    r->input = {100, 60, 0, 0};
    std::vector<uint32_t> seen;
    SpriteLayer aimed_at = layer_of({actor_sprite(0, 95, 55, 10, 10)});
    for (int t = 0; t < 4; t++) {
        run(*r, kEmpty);
        seen.push_back(at(r->frame, 100, 60));
    }
    // The first tick still aims at the centre: the input is read after the HUD.
    EXPECT_EQ(seen, (std::vector<uint32_t>{kBlack, grey(50), grey(51), grey(50)}));
    run(*r, aimed_at);  // the input is read after the HUD: the aim is already on the actor
    EXPECT_EQ(at(r->frame, 100, 60), grey(53)) << "locked: the second half of the group";
    EXPECT_EQ(at(r->overlay, 100, 60), 0u) << "the crosshair is not part of the overlay";
    uint32_t pixels[320 * 200] = {};
    game_draw_crosshair_at(r->game, pixels, 10, 20);
    EXPECT_EQ(pixels[20 * 320 + 10], grey(53));
}

TEST(GameHud, StreakShowsForThreeTicks) {
    L96Builder b = hud_level();
    auto t = gfx::type(1);
    t[AT_MAX_DAMAGE] = 1;
    t[AT_HEAVY] = 255;  // no flash or shake over the streak
    b.actor_types = {t};
    auto r = load(b);
    gfx::start(*r, 0);
    uint32_t flags = 1u << 31 | 1u << 7 | 150u << 18 | uint32_t(199 - 40) << 9;
    std::vector<int> lit;
    Sprite enemy = actor_sprite(0, 140, 30, 10, 10, flags);
    enemy.pos[2] = 1000;  // ahead of the camera: a streak from it towards the viewer
    for (int i = 0; i < 5; i++) {
        run(*r, i == 0 ? layer_of({enemy}) : kEmpty);
        int n = 0;
        for (uint32_t p : r->frame) n += p == 0xFFFF8040u;
        lit.push_back(n);
    }
    EXPECT_GT(lit[0], 0);
    EXPECT_GT(lit[1], 0);
    EXPECT_GT(lit[2], 0);
    EXPECT_EQ(lit[3], 0);
    EXPECT_EQ(lit[4], 0);
    EXPECT_GT(lit[2], lit[0]) << "the last piece runs from 60 to 100 % of the path";
}

TEST(GameHud, VectorLooksGetStateAndTheHudImage) {
    GameConfig cfg;
    cfg.hud = 1;
    auto r = load(hud_level(), cfg);
    gfx::start(*r, 0);
    run(*r, kEmpty);
    const HudState* h = game_hud(r->game);
    EXPECT_EQ(h->mode, 1);
    EXPECT_EQ(h->hull_pct, 100);
    EXPECT_EQ(h->laser, 1);
    EXPECT_EQ(h->heat, 0);
    EXPECT_EQ(h->cross_show, 1);
    EXPECT_EQ(h->image_on, 0) << "no kind-8 pictures, no HUD image";
    EXPECT_EQ(at(r->frame, 304, 184), kBlack) << "the vector looks draw the gauges themselves";
    auto t = gfx::type(1);
    t[AT_BOX_FLAGS] = 0x42;
    r = load([&] {
        L96Builder b = hud_level();
        b.actor_types = {t};
        return b;
    }(), cfg);
    gfx::start(*r, 0);
    r->input = {100, 60, 0, 0};
    Sprite extra = gfx::actor_sprite(-1, 20, 30, 6, 4);
    extra.kind = SPRITE_KIND_EXTRA;
    run(*r, layer_of({actor_sprite(0, 95, 55, 10, 10), extra}));
    h = game_hud(r->game);
    ASSERT_EQ(h->box_count, 1);
    EXPECT_EQ(h->boxes[0].left, 93) << "widened by the margin (code 2)";
    EXPECT_EQ(h->boxes[0].bottom, 66);
    EXPECT_EQ(h->boxes[0].actor, 0);
    EXPECT_EQ(h->image_on, 1);
    EXPECT_EQ(h->image_box[0], 20);
    EXPECT_EQ(h->image_box[1], 30);
    EXPECT_EQ(h->image_box[2], 26);
    EXPECT_EQ(h->image_box[3], 34);
    EXPECT_EQ(h->image[31 * 320 + 21] >> 24, 0xFFu);
    game_set_hud(r->game, 0);
    EXPECT_EQ(game_hud(r->game)->box_count, 0);
}

TEST(GameHud, SceneBaseTakesTheShotsOut) {
    auto r = load(hud_level());
    gfx::start(*r, 0);
    std::fill(r->frame.begin(), r->frame.end(), 0xFF102030u);
    r->input = {160, 100, 1, 0};
    gfx::tick(*r, kEmpty);  // fires: the shot shows from the next tick
    std::fill(r->frame.begin(), r->frame.end(), 0xFF102030u);
    r->input.buttons = 0;
    gfx::tick(*r, kEmpty);
    int in_frame = 0;
    for (uint32_t p : r->frame) in_frame += p != 0xFF102030u;
    const uint32_t* base = r->base.data();
    int in_scene = 0, in_base = 0;
    for (int i = 0; i < 320 * 200; i++) {
        in_scene += r->scene[size_t(i)] != 0xFF102030u;
        in_base += base[i] != 0xFF102030u;
    }
    EXPECT_GT(in_scene, 0) << "the shot is in the scene layer";
    EXPECT_GT(in_frame, in_scene) << "the frame has the HUD too";
    EXPECT_EQ(in_base, 0) << "the scene base has neither";
    EXPECT_TRUE(game_effects_active(r->game));
}

}  // namespace
