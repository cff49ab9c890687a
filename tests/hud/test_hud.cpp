// The HUD looks: what each look draws for a HudState (as drawing calls found
// in the batch), and each look presented at two window sizes and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "game/game.h"
#include "hud/hud.h"
#include "hud_fixture.h"
#include "kit/hud_states.h"

namespace {

using kit::busy_state;
using kit::kHeatLit;
using kit::kHeatUnlit;
using kit::kHullColour;
using Draw = std::function<void(VgBatch*)>;

constexpr uint32_t kCyan = 0x62F0CF, kAmber = 0xFFB347, kAltRed = 0xFF5050;

// The HUD of one frame built at a scale (4 by default: a 1280 x 800 window).
struct Drawn {
    VgBatch b{};
    Drawn(int look, const HudState* s, const char* toast = nullptr, int skip = 0,
          const float* offsets = nullptr, float scale = 4) {
        vg_begin(&b, scale);
        HudFrame f{look, s, 160, 100, offsets, skip, toast};
        hud_draw(&b, f);
    }
    ~Drawn() { vg_free(&b); }
    // True when the batch holds, as one run, the vertices that draw makes on
    // an empty batch of the same scale.
    bool has(const Draw& draw) const {
        VgBatch n{};
        vg_begin(&n, b.scale);
        draw(&n);
        bool found = false;
        for (int i = 0; n.vertex_count > 0 && i + n.vertex_count <= b.vertex_count && !found; i++)
            found = std::memcmp(b.vertices + i, n.vertices, sizeof(HudVertex) * n.vertex_count) == 0;
        vg_free(&n);
        return found;
    }
    bool same_as(const Drawn& o) const {
        return b.vertex_count == o.b.vertex_count && b.index_count == o.b.index_count &&
               std::memcmp(b.vertices, o.b.vertices, sizeof(HudVertex) * b.vertex_count) == 0;
    }
};

Draw hull_cell(int i, uint32_t colour) {
    return [=](VgBatch* b) { vg_rrect(b, colour, 1226, 744 - 17.6f * float(i), 18, 7, 3.5f); };
}
Draw heat_cell(int i, uint32_t rgb) {
    return [=](VgBatch* b) { vg_rrect(b, vg_rgba(rgb, 1), 36, 744 - 18.0f * float(i), 18, 7, 3.5f); };
}
Draw text(int font, int align, uint32_t rgb, std::string s, float size, float x, float y, float sp) {
    return [=](VgBatch* b) { vg_text(b, font, align, vg_rgba(rgb, 1), s.c_str(), size, x, y, sp); };
}
Draw alt_value(const char* s, uint32_t rgb, bool hull) {
    return hull ? text(1, 2, rgb, s, 17, 1240, 552, 0) : text(1, 0, rgb, s, 17, 40, 552, 0);
}
Draw alt_fill(float x, float f, uint32_t rgb) {
    return [=](VgBatch* b) { vg_rect(b, vg_rgba(rgb, 1), x + 2, 760 - 196 * f - 2, 6, 196 * f); };
}
Draw classic_pip(int i) {
    return [=](VgBatch* b) { vg_rrect(b, vg_rgba(0xFFD23D, 1), 64 + 14.0f * float(i), 738, 8, 22, 4); };
}
Draw alt_act_box(int i) {
    return [=](VgBatch* b) {
        vg_rrect_stroke(b, vg_rgba(kAmber, 1), 1150 - 14.0f * float(i), 774, 9, 12, 0, 1.2f);
    };
}

TEST(HudLooks, GaugesFollowTheState) {
    const uint32_t unlit = vg_rgba(0x1D2A55, 0.6f), lit = vg_rgba(kHullColour, 1);
    struct Case {
        const char* what;
        int look;
        std::function<void(HudState&)> set;
        Draw draw;
        bool drawn;
    };
    const Case cases[] = {
        // Classic: hull cells by fifths of the percentage, rounded down.
        {"54 % lights cell 9", 1, [](HudState& s) { s.hull_pct = 54; }, hull_cell(9, lit), true},
        {"54 % leaves cell 10", 1, [](HudState& s) { s.hull_pct = 54; }, hull_cell(10, unlit), true},
        {"54 % does not light 10", 1, [](HudState& s) { s.hull_pct = 54; }, hull_cell(10, lit), false},
        {"100 % lights all 20", 1, [](HudState& s) { s.hull_pct = 100; }, hull_cell(19, lit), true},
        {"0 % lights none", 1, [](HudState& s) { s.hull_pct = 0; }, hull_cell(0, unlit), true},
        {"heat 8 lights cell 7", 1, [](HudState&) {}, heat_cell(7, kHeatLit), true},
        {"heat 8 leaves cell 8", 1, [](HudState&) {}, heat_cell(8, kHeatUnlit), true},
        {"blinked-off heat gauge", 1, [](HudState& s) { s.heat_show = 0; }, heat_cell(0, kHeatLit), false},
        {"14 ACT charges: pip 12", 1, [](HudState& s) { s.act_ammo = s.act_max = 14; }, classic_pip(11), true},
        {"14 ACT charges: no pip 13", 1, [](HudState& s) { s.act_ammo = s.act_max = 14; }, classic_pip(12), false},
        {"classic message", 1, [](HudState&) {}, text(0, 1, 0xFF5A3D, "LASER READY", 30, 640, 120, 3), true},
        {"hull-only HUD keeps the hull", 1, [](HudState& s) { s.mode = 2; }, hull_cell(0, lit), true},
        {"hull-only HUD has no laser", 1, [](HudState& s) { s.mode = 2; }, heat_cell(0, kHeatLit), false},
        {"hull-only HUD has no ACT", 1, [](HudState& s) { s.mode = 2; }, classic_pip(0), false},
        {"mode 0 has no hull", 1, [](HudState& s) { s.mode = 0; }, hull_cell(0, lit), false},
        // Alt: values and colours of the instruments.
        {"alt hull 54", 2, [](HudState& s) { s.hull_pct = 54; }, alt_value("054", kCyan, true), true},
        {"alt hull 51", 2, [](HudState& s) { s.hull_pct = 51; }, alt_value("051", kCyan, true), true},
        {"alt hull 50", 2, [](HudState& s) { s.hull_pct = 50; }, alt_value("050", kAmber, true), true},
        {"alt hull 21", 2, [](HudState& s) { s.hull_pct = 21; }, alt_value("021", kAmber, true), true},
        {"alt hull 20", 2, [](HudState& s) { s.hull_pct = 20; }, alt_value("020", kAltRed, true), true},
        {"alt hull fill", 2, [](HudState& s) { s.hull_pct = 54; }, alt_fill(1230, 0.54f, kCyan), true},
        {"alt heat 8", 2, [](HudState&) {}, alt_value("080%", kAmber, false), true},
        {"alt heat 7", 2, [](HudState& s) { s.heat = 7; }, alt_value("070%", kCyan, false), true},
        {"alt heat fill", 2, [](HudState&) {}, alt_fill(40, 0.8f, kAmber), true},
        {"alt lockout", 2, [](HudState& s) { s.overheat = 1, s.heat = -3; }, alt_value("LOCK", kAltRed, false), true},
        {"alt lockout fill", 2, [](HudState& s) { s.overheat = 1, s.heat = -3; }, alt_fill(40, 1, kAltRed), true},
        {"alt blinked-off fill", 2, [](HudState& s) { s.heat_show = 0; }, alt_fill(40, 0.8f, kAmber), false},
        {"alt blinked-off value", 2, [](HudState& s) { s.heat_show = 0; }, alt_value("080%", kAmber, false), true},
        {"alt 14 ACT: box 12", 2, [](HudState& s) { s.act_ammo = s.act_max = 14; }, alt_act_box(11), true},
        {"alt 14 ACT: no box 13", 2, [](HudState& s) { s.act_ammo = s.act_max = 14; }, alt_act_box(12), false},
        {"alt message", 2, [](HudState&) {}, text(0, 1, kAltRed, "LASER READY", 18, 640, 68, 3), true},
        {"alt mode 2 has no laser", 2, [](HudState& s) { s.mode = 2; }, alt_value("080%", kAmber, false), false},
    };
    for (const Case& c : cases) {
        HudState s = busy_state();
        c.set(s);
        Drawn d(c.look, &s);
        EXPECT_EQ(d.has(c.draw), c.drawn) << c.what;
    }
}

// In a window smaller than 1280 x 800 the alt gauges' label and value keep
// their 1280 x 800 size in pixels (up to half as large again), the value on
// the gauge and the label above it; larger windows draw them as designed.
TEST(HudLooks, AltGaugeTextKeepsItsPixelSizeInSmallWindows) {
    const struct {
        const char* window;
        float scale, growth;
    } cases[] = {{"1920 x 1200", 6, 1}, {"1280 x 800", 4, 1}, {"960 x 600", 3, 4.0f / 3}, {"640 x 400", 2, 1.5f}};
    HudState s = busy_state();
    s.hull_pct = 54;
    for (const auto& c : cases) {
        Drawn d(2, &s, nullptr, 0, nullptr, c.scale);
        const float k = c.growth;
        EXPECT_TRUE(d.has(text(1, 2, kCyan, "054", 17 * k, 1240, 552, 0))) << c.window;
        EXPECT_TRUE(d.has([&](VgBatch* b) {
            vg_text(b, 1, 2, vg_rgba(kCyan, 0.8f), "HULL", 12 * k, 1240, 552 - 18 * k, 2);
        })) << c.window;
    }
}

// In a free look the vector looks point to the way the view is pointed to
// while it lies out of view: a mark at the picture's edge on its side, none
// while it is in view, once picked, while the camera turns, or outside a
// free look; the pixel look has none.
TEST(HudLooks, AWayOutOfViewIsMarkedAtTheEdgeOnItsSide) {
    const HudState s = busy_state();
    const struct {
        const char* what;
        int look;
        int window_yaw;  // the view looks at yaw 100
        int active, default_window, turning;
        int side;  // -1 a mark at the left edge, 1 at the right, 0 none
    } cases[] = {
        {"to the right", 1, 700, 1, 0, 0, 1},
        {"to the left", 1, 2200, 1, 0, 0, -1},
        {"behind, the short way left", 2, 1400, 1, 0, 0, -1},
        {"alt look, to the right", 2, 500, 1, 0, 0, 1},
        {"in view", 1, 250, 1, 0, 0, 0},
        {"picked", 1, 700, 1, -1, 0, 0},
        {"turning", 1, 700, 1, 0, 1, 0},
        {"not a free look", 1, 700, 0, 0, 0, 0},
        {"pixel look", 0, 700, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        LookRecord r{};
        r.active = c.active;
        r.mode = 2;
        r.yaw = 100;
        r.default_window = c.default_window;
        r.window_yaw = c.window_yaw;
        r.turning = c.turning;
        // Vertices beyond what the same frame draws without the record.
        VgBatch with{}, without{};
        vg_begin(&with, 4);
        vg_begin(&without, 4);
        HudFrame f{c.look, &s, 160, 100, nullptr, 0, nullptr};
        hud_draw(&without, f);
        f.look_record = &r;
        hud_draw(&with, f);
        float min_x = 1e9f, max_x = -1e9f;
        const int extra = with.vertex_count - without.vertex_count;
        for (int i = 0; i < with.vertex_count; i++) {
            bool old = false;
            for (int j = 0; j < without.vertex_count && !old; j++)
                old = std::memcmp(&with.vertices[i], &without.vertices[j], sizeof(HudVertex)) == 0;
            if (old) continue;
            min_x = std::min(min_x, with.vertices[i].x);
            max_x = std::max(max_x, with.vertices[i].x);
        }
        if (c.side == 0) {
            EXPECT_EQ(extra, 0) << c.what;
        } else {
            EXPECT_GT(extra, 0) << c.what;
            if (c.side > 0) EXPECT_GT(min_x, 280.0f) << c.what;  // frame pixels of 320
            if (c.side < 0) EXPECT_LT(max_x, 40.0f) << c.what;
        }
        vg_free(&with);
        vg_free(&without);
    }
}

TEST(HudLooks, MessagesAndWhatEveryLookShares) {
    HudState s = busy_state();
    for (int look : {1, 2}) {
        // Message 4 has no text: the same picture as no message.
        HudState none = s, four = s;
        none.message = 0;
        four.message = 4;
        EXPECT_TRUE(Drawn(look, &four).same_as(Drawn(look, &none))) << look;
        HudState warn = s;
        warn.message = HUD_MSG_WARNING;
        EXPECT_FALSE(Drawn(look, &warn).same_as(Drawn(look, &none))) << look;
    }
    // The pixel look, or no state, leaves only the toast and the skip hint.
    Drawn overlays(1, nullptr, "HUD  ALT", 1);
    EXPECT_GT(overlays.b.vertex_count, 0);
    for (int look : {0, 1, 2}) EXPECT_TRUE(Drawn(look, nullptr, "HUD  ALT", 1).same_as(overlays)) << look;
    EXPECT_TRUE(Drawn(0, &s, "HUD  ALT", 1).same_as(overlays));
    EXPECT_EQ(Drawn(0, &s).b.vertex_count, 0);
    EXPECT_TRUE(overlays.has([](VgBatch* b) {
        vg_text(b, 1, 2, vg_rgba(0xD9E8EC, 0.75f), "ENTER  SKIP", 15, 1240, 760, 2);
    }));
    EXPECT_TRUE(overlays.has([](VgBatch* b) {
        vg_text(b, 1, 1, vg_rgba(0xD9E8EC, 0.9f), "HUD  ALT", 16, 640, 173, 2);
    }));
}

TEST(HudLooks, BoxesAndCrosshairFollowLockAndOffsets) {
    HudState s = busy_state(3);
    s.cross_lock = 1;
    const float offsets[6] = {1.5f, -2, 0, 0, 0, 0};
    // Box 0 (30, 30)-(53, 47), locked, moved by (1.5, -2): the top-left
    // bracket of each look.
    auto bracket = [](float x, float y, float arm, uint32_t c, float w) -> Draw {
        return [=](VgBatch* b) {
            const float pts[3][2] = {{x, y + arm}, {x, y}, {x + arm, y}};
            vg_stroke(b, pts, 3, 0, c, w);
        };
    };
    Drawn classic(1, &s, nullptr, 0, offsets), alt(2, &s, nullptr, 0, offsets), still(1, &s);
    EXPECT_TRUE(classic.has(bracket(4 * 31.5f, 4 * 28.0f, 10, vg_rgba(0xFF6A3D, 1), 2.5f)));
    EXPECT_TRUE(still.has(bracket(120, 120, 10, vg_rgba(0xFF6A3D, 1), 2.5f)));
    EXPECT_TRUE(alt.has(bracket(4 * 31.5f - 2, 4 * 28.0f - 2, 7, vg_rgba(0xFFBF47, 1), 1.8f)));
    // Box 1 is not locked: green in classic, pale blue and wider in alt.
    EXPECT_TRUE(classic.has(bracket(4 * 64.0f, 120, 10, vg_rgba(0x41E36D, 1), 2.5f)));
    EXPECT_TRUE(alt.has(bracket(4 * 64.0f - 6, 114, 7, vg_rgba(0x9BE8FF, 0.7f), 1.8f)));
    // Locked crosshair at (160, 100): classic ring and dot colours, the alt ring.
    EXPECT_TRUE(classic.has([](VgBatch* b) { vg_arc(b, vg_rgba(0xFFB27A, 1), 640, 400, 15, 0, 360, 2); }));
    EXPECT_TRUE(classic.has([](VgBatch* b) { vg_circle(b, vg_rgba(0xFF6A3D, 1), 640, 400, 1.8f); }));
    EXPECT_TRUE(alt.has([](VgBatch* b) { vg_arc(b, vg_rgba(0xFFBF47, 1), 640, 400, 4, 0, 360, 2); }));
    s.cross_lock = 0;
    Drawn free_alt(2, &s);
    EXPECT_TRUE(free_alt.has([](VgBatch* b) { vg_circle(b, vg_rgba(kCyan, 1), 640, 400, 1.8f); }));
    EXPECT_TRUE(free_alt.has([](VgBatch* b) { vg_arc(b, vg_rgba(kCyan, 1), 640, 400, 16, 108, 162, 2); }));
    // No crosshair without cross_show; box counts beyond 32 draw 32.
    s.cross_show = 0;
    EXPECT_FALSE(Drawn(1, &s).has([](VgBatch* b) { vg_circle(b, vg_rgba(0x41E36D, 1), 640, 400, 1.8f); }));
    HudState many = busy_state(32), more = many;
    more.box_count = 1000;
    EXPECT_TRUE(Drawn(1, &more).same_as(Drawn(1, &many)));
}

// ---- Each look presented and read back at two window sizes ----

class HudOnScreen : public hudtest::Screen {
protected:
    hudtest::Shot draw(int look, const HudState* s) {
        begin();
        HudFrame f{look, s, 160, 100, nullptr, 1, "HUD  CLASSIC HD"};
        hud_draw(&batch, f);
        return present();
    }
};

// The colour of rgb at opacity a over black.
uint32_t over_black(uint32_t rgb, float a) {
    uint32_t out = 0;
    for (int sh : {0, 8, 16}) out |= uint32_t(((rgb >> sh) & 255) * a + 0.5f) << sh;
    return out;
}

bool near(uint32_t got, uint32_t want, int tol = 6) {
    for (int sh : {0, 8, 16})
        if (std::abs(int((got >> sh) & 255) - int((want >> sh) & 255)) > tol) return false;
    return true;
}

// got is rgb at some opacity of at least min_a over black.
bool tinted(uint32_t got, uint32_t rgb, float min_a) {
    const float a = float(got >> 8 & 255) / float(rgb >> 8 & 255);
    return a >= min_a && near(got, over_black(rgb, std::min(a, 1.0f)), 8);
}

INSTANTIATE_TEST_SUITE_P(Renderers, HudOnScreen, ::testing::ValuesIn(bft::kRenderers), bft::renderer_test_name);

TEST_P(HudOnScreen, EachLookAtTwoWindowSizes) {
    const HudState s = busy_state(4);
    for (int scale : {2, 3}) {
        open(scale);
        const float k = float(scale) / 4;  // output pixels per design unit
        auto at = [&](const hudtest::Shot& shot, float x, float y) { return shot.at(int(x * k), int(y * k)); };
        // The brightest pixel of the 3 x 3 around a point, for marks smaller
        // than two output pixels.
        auto peak = [&](const hudtest::Shot& shot, float x, float y) {
            uint32_t best = 0;
            int best_sum = -1;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    int px = int(x * k) + dx, py = int(y * k) + dy;
                    int sum = shot.chan(px, py, 0) + shot.chan(px, py, 8) + shot.chan(px, py, 16);
                    if (sum > best_sum) best_sum = sum, best = shot.at(px, py);
                }
            return best;
        };
        for (int look : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "look " << look << " at scale " << scale);
            hudtest::Shot shot = draw(look, &s);
            ASSERT_EQ(shot.w, 320 * scale);
            // Nothing reaches the frame's edges.
            for (int y = 0; y < shot.h; y++) {
                ASSERT_EQ(shot.at(0, y), 0u) << y;
                ASSERT_EQ(shot.at(shot.w - 1, y), 0u) << y;
            }
            for (int x = 0; x < shot.w; x++) {
                ASSERT_EQ(shot.at(x, 0), 0u) << x;
                ASSERT_EQ(shot.at(x, shot.h - 1), 0u) << x;
            }
            // The toast panel and its text. Glyphs sample the atlas one to one,
            // so even 8-pixel text keeps strokes of most of the full brightness.
            EXPECT_TRUE(near(at(shot, 560, 153), over_black(0x04121A, 0.6f))) << std::hex << at(shot, 560, 153);
            int brightest = 0;
            for (int y = int(155 * k); y < int(180 * k); y++)
                for (int x = int(500 * k); x < int(780 * k); x++) brightest = std::max(brightest, shot.red(x, y));
            EXPECT_GE(brightest, 0xD9 * 0.9 * 0.7) << brightest;
            // The skip hint's text at the bottom right.
            brightest = 0;
            for (int y = int(745 * k); y < int(765 * k); y++)
                for (int x = int(1100 * k); x < int(1240 * k); x++) brightest = std::max(brightest, shot.red(x, y));
            EXPECT_GE(brightest, 0xD9 * 0.75 * 0.7) << brightest;

            // Hull cell 0 lies under the skip hint: cell 1 is sampled.
            const uint32_t hull_cell1 = at(shot, 1235, 744 - 17.6f + 3.5f), hull_cell19 = at(shot, 1235, 744 - 17.6f * 19 + 3.5f);
            const uint32_t alt_hull_fill = at(shot, 1235, 700), centre = peak(shot, 640, 400);
            const uint32_t heat_cell0 = at(shot, 45, 747.5f);
            if (look == 0) {
                EXPECT_EQ(hull_cell1, 0u);
                EXPECT_EQ(alt_hull_fill, 0u);
                EXPECT_EQ(centre, 0u);
                EXPECT_EQ(heat_cell0, 0u);
            } else if (look == 1) {
                EXPECT_TRUE(near(hull_cell1, kHullColour)) << std::hex << hull_cell1;
                EXPECT_TRUE(near(hull_cell19, over_black(0x1D2A55, 0.6f))) << std::hex << hull_cell19;
                EXPECT_TRUE(near(heat_cell0, kHeatLit)) << std::hex << heat_cell0;
                EXPECT_TRUE(tinted(centre, 0x41E36D, 0.6f)) << std::hex << centre;
                // The ring of radius 15 around the aim.
                EXPECT_TRUE(tinted(peak(shot, 640, 415), 0x5FD7FF, 0.6f)) << std::hex << peak(shot, 640, 415);
            } else {
                EXPECT_TRUE(near(alt_hull_fill, kCyan)) << std::hex << alt_hull_fill;
                EXPECT_TRUE(near(at(shot, 45, 700), kAmber)) << std::hex << at(shot, 45, 700);
                EXPECT_TRUE(tinted(centre, kCyan, 0.6f)) << std::hex << centre;
            }
        }
        TearDown();
    }
}

}  // namespace

namespace {

TEST(HudLooks, SteadyFramesReuseTheArraysAndTheAtlas) {
    for (int look : {1, 2}) {
        const HudState s = busy_state(16);
        HudFrame f{look, &s, 171.5f, 93.25f, nullptr, 1, "HUD  ALT"};
        VgBatch b{};
        vg_begin(&b, 3);
        hud_draw(&b, f);
        int gen0 = 0, gen = 0;
        vg_atlas(&gen0);
        const HudVertex* v = b.vertices;
        const int* idx = b.indices;
        const int count = b.vertex_count;
        for (int frame = 0; frame < 5; frame++) {
            vg_begin(&b, 3);
            hud_draw(&b, f);
        }
        vg_atlas(&gen);
        EXPECT_EQ(b.vertices, v) << look;
        EXPECT_EQ(b.indices, idx) << look;
        EXPECT_EQ(b.vertex_count, count) << look;
        EXPECT_EQ(gen, gen0) << look;
        vg_free(&b);
    }
}

}  // namespace
