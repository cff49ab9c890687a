// The drawing primitives on a DrawTarget, the targeting step that the
// drawing reads, and the composition of a drawn tick.
#include <array>
#include <cmath>
#include <functional>

#include "game_fixture.h"

namespace {

using gfx::actor_sprite;
using gfx::layer_of;
using gfx::load;

constexpr uint32_t kUnset = 0x12345678u;  // no palette colour has alpha 0x12

// Each primitive, also where it reaches past the frame's edges, writes
// inside the frame only, and writes something there.
TEST(GameDraw, PrimitivesClipToTheFrame) {
    // The level is loaded only for the two picture cases, which look their sprite up through g.
    // The line, bar and corner mark cases need nothing but the target.
    auto r = load(gfx::level());
    const Game* g = r->game;
    // Columns 300 to 329 and rows 190 to 209, so only the first 20 columns and 10 rows lie inside
    // the 320 x 200 frame.
    Sprite pic = actor_sprite(0, 300, 190, 30, 20);  // partly outside the frame
    // The first box touches all four frame edges. The second spans just rows 50 to 52, so its
    // upper and lower corner marks have almost no height to share.
    const int box_at_edge[4] = {0, 0, 319, 199}, box_inside[4] = {40, 50, 60, 52};
    const struct {
        const char* name;
        std::function<void(DrawTarget)> draw;
    } cases[] = {
        {"thin line", [](DrawTarget t) { game_draw_line(t, 10, 20, 90, 47, 0xFFFF0000u, 0); }},
        {"thick line leaving the frame", [](DrawTarget t) { game_draw_line(t, 300, 150, 340, 220, 0xFFFF0000u, 1); }},
        {"steep line upwards", [](DrawTarget t) { game_draw_line(t, 5, 190, 9, 3, 0xFF00FF00u, 0); }},
        {"line from above the frame", [](DrawTarget t) { game_draw_line(t, 100, -40, 120, 10, 0xFF00FF00u, 1); }},
        {"bar", [](DrawTarget t) { game_draw_bar(t, 3, 0xFF0000FFu, 12); }},
        {"bar over the top edge", [](DrawTarget t) { game_draw_bar(t, 30, 0xFF0000FFu, 12); }},
        {"corner marks at the frame edge", [&](DrawTarget t) { game_draw_corner_marks(t, box_at_edge, 0xFFFFFFFFu); }},
        {"corner marks of a flat box", [&](DrawTarget t) { game_draw_corner_marks(t, box_inside, 0xFFFFFFFFu); }},
        {"picture", [&](DrawTarget t) { game_draw_picture(g, t, pic); }},
        {"flipped picture above the top", [&](DrawTarget t) { game_draw_picture_flip(g, t, pic, -5); }},
    };
    // Four rows of guard before and after the frame: a write to rows -4 to -1 or 200 to 203 lands
    // in memory the test owns and is counted, instead of corrupting the heap.
    constexpr size_t kGuard = 4 * FRAME_W;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> px(kGuard + FRAME_PIXELS + kGuard, kUnset);
        // The target begins behind the front guard, so the primitive's row 0 is px[1280].
        c.draw(DrawTarget{px.data() + kGuard});
        int inside = 0, outside = 0;
        for (size_t i = 0; i < px.size(); i++) {
            const bool in = i >= kGuard && i < kGuard + FRAME_PIXELS;
            (in ? inside : outside) += px[i] != kUnset;
        }
        // Both counts matter: outside shows that clipping works, inside that a primitive did not
        // pass merely by drawing nothing.
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inside, 0);
    }
}

// Each case starts from an aim on a live, drawn actor and changes one condition, so a wrong lock
// or box count points at that condition. Lock and shown boxes are independent: a type may lock
// without showing a box, and a box may show without a lock.
TEST(GameTargeting, LockAndShownBoxes) {
    const struct {
        const char* name;
        int box_flags;
        int aim_x;
        bool drawn, look_over, dead, no_layer;
        // Expected lock value and number of shown boxes after the targeting step.
        int lock, shown;
    } cases[] = {
        {"aim inside, box shown", 0x41, 100, true, false, false, false, 1, 1},
        {"aim inside, type shows no box", 0x01, 100, true, false, false, false, 1, 0},
        {"aim outside, box shown unlocked", 0x41, 200, true, false, false, false, 0, 1},
        {"a tick that is not drawn shows no box", 0x41, 100, false, false, false, false, 1, 0},
        {"the look frames have passed", 0x41, 100, true, true, false, false, 0, 0},
        {"a dead actor is no target", 0x41, 100, true, false, true, false, 0, 0},
        {"no layer", 0x41, 100, true, false, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        L96Builder b = gfx::level();
        auto t = gfx::type();
        t[AT_BOX_FLAGS] = uint8_t(c.box_flags);
        b.actor_types = {t};
        auto r = load(b);
        gfx::start(*r, 0);
        Game* g = r->game;
        SpriteLayer l = layer_of({actor_sprite(0, 95, 55, 10, 10)});
        auto cam = gfx::camera();
        game_frame_pre(g, &l, cam.data());  // boxes in frame rows
        // With one look frame, segment tick 1 is already past the look period, so the actor
        // neither locks nor shows.
        if (c.look_over) {
            g->seg.look_frames = 1;
            g->seg_tick = 1;
        }
        // State 0 is the dead state. It is cleared after game_frame_pre, so the layer still holds
        // the actor's sprite and the targeting step itself has to look at the state.
        if (c.dead) g->actor_state[0] = 0;
        g->aim[0] = c.aim_x;
        g->aim[1] = 60;
        // Stale values that the step must overwrite, even with a null layer. No case expects a
        // count of 3, so an early return that forgot to reset it would fail.
        g->targeting.lock = 1;  // what an earlier tick left
        g->targeting.count = 3;
        game_targeting(g, c.no_layer ? nullptr : &l, c.drawn);
        EXPECT_EQ(g->targeting.lock, c.lock);
        ASSERT_EQ(g->targeting.count, c.shown);
        if (c.shown) {
            const HudBox& box = g->targeting.shown[0];
            // The sprite covers columns 95 to 104 and rows 55 to 64. One pixel of margin on every
            // side gives 94 to 105 and 54 to 65, both ends inclusive.
            EXPECT_EQ(box.left, 94) << "widened by the margin (code 1)";
            EXPECT_EQ(box.top, 54);
            EXPECT_EQ(box.right, 105);
            EXPECT_EQ(box.bottom, 65);
            // Only an aim at x 100 falls within 94 to 105; at x 200 the box is still listed, but
            // not as locked.
            EXPECT_EQ(box.locked, c.aim_x == 100);
            EXPECT_EQ(box.actor, 0);
        }
    }
}

// Whatever a tick shows (shots, marks, crosshair, HUD, a flash and a
// shake), composing it reads the tick's picture without changing it, gives
// the same pictures every time, and a target left out changes none of the
// others.
TEST(GameDraw, ComposingATickIsAFunctionOfItsPicture) {
    L96Builder b = gfx::level();
    auto t = gfx::type(1);
    t[AT_EXPLOSION_COUNT] = 1;
    t[AT_EXPLOSIONS] = 9;  // no such group: removed at once, with a flash
    b.actor_types = {t};
    auto r = load(b);
    gfx::start(*r, 0);
    std::vector<uint32_t> shown(FRAME_PIXELS);
    // The product is shifted before the OR, so its upper 24 bits become the colour under an opaque
    // alpha. Neighbouring pixels differ, which makes a displaced or altered pixel visible.
    for (int i = 0; i < FRAME_PIXELS; i++) shown[size_t(i)] = 0xFF000000u | uint32_t(i) * 2654435761u >> 8;
    const std::vector<uint32_t> picture = shown;
    SpriteLayer l = layer_of({actor_sprite(0, 100, 50, 10, 10)});
    r->game->shake = 1;  // the first tick shakes
    bool flashed = false, shook = false;
    // Composes the current tick into fresh targets filled with kUnset and returns them as frame,
    // scene, overlay, base. Without `all`, only the frame pointer is set and the other three
    // buffers must come back as they were.
    auto compose = [&](bool all) {
        std::array<std::vector<uint32_t>, 4> px;
        for (auto& p : px) p.assign(FRAME_PIXELS, kUnset);
        GameLayers out;
        out.frame = px[0].data();
        if (all) {
            out.scene = px[1].data();
            out.overlay = px[2].data();
            out.base = px[3].data();
        }
        EXPECT_EQ(game_compose(r->game, shown.data(), out), 0);
        return px;
    };
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        // The aim lies within the actor's 10 x 10 box at (100, 50). The button is down on the
        // second tick only, so the later ticks show what that one shot leads to.
        r->input = {105, 55, k == 1 ? 1 : 0, 0};
        // game_frame_pre works on the layer it is given and turns its boxes into frame rows, so
        // every tick starts from a fresh copy.
        SpriteLayer now = l;
        auto cam = gfx::camera();
        game_frame_pre(r->game, &now, cam.data());
        game_frame_post(r->game, &now, cam.data(), 1);
        // Flash and shake may fall on different ticks, so both are collected over the whole loop
        // and checked after it.
        flashed |= r->game->flash_level > 0;
        shook |= r->game->shake_dx != 0 || r->game->shake_dy != 0;
        // Three compositions of one tick: if composing advanced a counter or drew a new random
        // number, the second or third would differ from the first.
        const auto first = compose(true), again = compose(true), frame_only = compose(false);
        EXPECT_EQ(shown, picture) << "the tick's picture is only read";
        EXPECT_NE(first[0], picture) << "the tick draws";
        for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(first[i], again[i]) << "target " << i;
        EXPECT_EQ(first[0], frame_only[0]) << "the frame does not depend on the other targets";
        EXPECT_EQ(frame_only[1], std::vector<uint32_t>(FRAME_PIXELS, kUnset)) << "a target left out stays untouched";
    }
    // Without these two checks the loop could pass without ever composing a flash or a shake.
    EXPECT_TRUE(flashed);
    EXPECT_TRUE(shook);
    // A tick that was not drawn has nothing to compose.
    auto cam = gfx::camera();
    SpriteLayer now = l;
    game_frame_pre(r->game, &now, cam.data());
    game_frame_post(r->game, &now, cam.data(), 0);
    std::vector<uint32_t> frame(FRAME_PIXELS, kUnset);
    GameLayers out;
    out.frame = frame.data();
    // The last argument of game_frame_post was 0, so composing reports -1 and must leave the
    // caller's frame unwritten.
    EXPECT_EQ(game_compose(r->game, shown.data(), out), -1);
    EXPECT_EQ(frame, std::vector<uint32_t>(FRAME_PIXELS, kUnset));
}

// The flash tint moves every channel value toward red 255, green 224, blue
// 176 by level / 256 and leaves the top byte alone.
TEST(GameDraw, FlashTintOfEveryChannelValue) {
    auto r = load(gfx::level());
    Game* g = r->game;
    std::vector<uint32_t> frame(FRAME_PIXELS);
    // The multiplier is odd, so the lowest byte takes all 256 values within any 256 neighbouring
    // pixels. The top byte varies too, which gives the check that it stays unchanged something to
    // find.
    for (int i = 0; i < FRAME_PIXELS; i++) frame[size_t(i)] = uint32_t(i) * 0x9E3779B1u;
    for (const float at : {0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(at);
        // No tick runs here, so the state the effects step reads is set by hand. Zero shake keeps
        // each output pixel at its input's index, which the comparison below relies on.
        g->flash = 3;
        g->flash_level = g->shake_dx = g->shake_dy = 0;
        g->fx_ok = 0;
        g->drawing.drawn = 1;
        std::vector<uint32_t> out = frame;
        game_draw_effects(g, out.data(), at);
        // Flash 3 reaches level 120 at the full tick, so the three passes use levels 30, 60 and
        // 120.
        const int level = int(std::lround(120 * at));
        // The expected tint in integer steps. Green 100 at level 60 moves by (224 - 100) * 60 /
        // 256 = 29, to 129. The min keeps a channel already above its target in place: green 240
        // stays 240.
        auto move = [level](uint32_t c, int shift, int target) {
            const int v = int(c >> shift & 255);
            return uint32_t(v + (target - std::min(v, target)) * level / 256) << shift;
        };
        // Mismatches are counted, so a wrong formula gives one failure rather than up to 64000.
        int wrong = 0;
        for (int i = 0; i < FRAME_PIXELS; i++) {
            const uint32_t c = frame[size_t(i)];
            wrong += out[size_t(i)] != ((c & 0xFF000000u) | move(c, 16, 255) | move(c, 8, 224) | move(c, 0, 176));
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
