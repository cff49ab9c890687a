// Presentation read back from the offscreen renderer: letterboxing at several
// window shapes and both frame sizes, layers with alpha, the warp blend, HUD
// triangles at output resolution and the scene refill after a filter change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace {

using Pic = std::vector<uint32_t>;


struct Shot {
    Pic px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
};

int chan(uint32_t c, int sh) { return int((c >> sh) & 255); }

bool near(uint32_t got, uint32_t want, int tol) {
    for (int sh : {0, 8, 16})
        if (std::abs(chan(got, sh) - chan(want, sh)) > tol) return false;
    return true;
}

// Every picture is read back from SDL's software renderer and from its
// OpenGL renderer alike.
class Video : public ::testing::TestWithParam<const char*> {
protected:
    int scale = 2;
    void SetUp() override {
        {
            bft::ForceRenderer force(GetParam());
            ASSERT_EQ(plat_init(320, 200, scale, 22050, "Brinefall test"), 0);
        }
        ASSERT_EQ(plat_debug_renderer_name(), GetParam());
        plat_debug_capture(1);
        plat_set_filter(0);
    }
    void TearDown() override {
        plat_set_hud(nullptr, 0, nullptr, 0, nullptr, 0);
        plat_set_hud_image(nullptr, 0, 0, 0, 0, 0, 0, 0);
        plat_debug_capture(0);
        plat_shutdown();
        plat_set_filter(2);
    }
    static Shot shot() {
        Shot s;
        EXPECT_EQ(plat_debug_read_window(&s.px, &s.w, &s.h), 1);
        return s;
    }
};

// The offscreen OpenGL back end keeps its first drawable size when the
// window is resized; the software renderer follows the window.
class Resized : public Video {};
INSTANTIATE_TEST_SUITE_P(Software, Resized, ::testing::Values("software"), bft::renderer_test_name);

// At 4 output pixels per frame pixel.
class Video4x : public Video {
protected:
    void SetUp() override {
        scale = 4;
        Video::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Renderers, Video, ::testing::ValuesIn(bft::kRenderers), bft::renderer_test_name);
INSTANTIATE_TEST_SUITE_P(Renderers, Video4x, ::testing::ValuesIn(bft::kRenderers), bft::renderer_test_name);

TEST_P(Resized, LetterboxesBothFrameSizesAtManyWindowShapes) {
    struct Case { int ww, wh, fw, fh; };
    const Case cases[] = {{640, 400, 320, 200}, {800, 400, 320, 200}, {640, 600, 320, 200},
                          {333, 517, 320, 200}, {640, 400, 640, 480}, {1000, 480, 640, 480},
                          {640, 400, 320, 200}};  // back to the game size in the same window
    for (const Case& c : cases) {
        plat_debug_resize_window(c.ww, c.wh);
        Pic pic(size_t(c.fw) * c.fh, 0x3366CC);
        plat_present(pic.data(), c.fw, c.fh);
        Shot s = shot();
        ASSERT_EQ(s.w, c.ww);
        ASSERT_EQ(s.h, c.wh);
        const double scale = std::min(double(c.ww) / c.fw, double(c.wh) / c.fh);
        const double rw = c.fw * scale, rh = c.fh * scale;
        const double x0 = (c.ww - rw) / 2, y0 = (c.wh - rh) / 2;
        SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh << " frame " << c.fw << "x" << c.fh);
        EXPECT_NEAR(plat_hud_scale(), scale, 0.01);
        // Inside the picture (2 pixels from each edge) and in the bars.
        for (int y : {int(y0) + 2, c.wh / 2, int(y0 + rh) - 3})
            for (int x : {int(x0) + 2, c.ww / 2, int(x0 + rw) - 3})
                ASSERT_EQ(s.at(x, y), 0x3366CCu) << x << "," << y;
        if (x0 >= 3) {
            EXPECT_EQ(s.at(int(x0) - 2, c.wh / 2), 0u);
            EXPECT_EQ(s.at(int(x0 + rw) + 2, c.wh / 2), 0u);
        }
        if (y0 >= 3) {
            EXPECT_EQ(s.at(c.ww / 2, int(y0) - 2), 0u);
            EXPECT_EQ(s.at(c.ww / 2, int(y0 + rh) + 2), 0u);
        }
        int mx = -1, my = -1, mb = -1;
        ASSERT_EQ(plat_mouse(&mx, &my, &mb), 1);
        EXPECT_TRUE(mx >= 0 && mx < c.fw && my >= 0 && my < c.fh);
    }
}

TEST_P(Video, OverlayAlphaBlendsOverTheScene) {
    Pic scene(320 * 200, 0x204080), overlay(320 * 200, 0);  // fully transparent
    for (int x = 0; x < 100; x++) overlay[50 * 320 + x] = 0xFFFF0000;   // opaque red
    for (int x = 0; x < 100; x++) overlay[120 * 320 + x] = 0x80FFFFFF;  // half white
    plat_present_layers(scene.data(), overlay.data(), 320, 200);
    Shot s = shot();  // 640x400: frame pixel (x, y) covers (2x, 2y)
    EXPECT_EQ(s.at(20, 20), 0x204080u);
    EXPECT_EQ(s.at(20, 100), 0xFF0000u);
    const uint32_t half = (0x20 + (0xFF - 0x20) * 128 / 255) << 16 |
                          (0x40 + (0xFF - 0x40) * 128 / 255) << 8 | (0x80 + (0xFF - 0x80) * 128 / 255);
    EXPECT_TRUE(near(s.at(20, 240), half, 3)) << std::hex << s.at(20, 240);
}

TEST_P(Video, NullSceneKeepsThePictureAndRefillsAfterAFilterChange) {
    Pic scene(320 * 200, 0x11AA55), clear(320 * 200, 0);
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    for (int f : {0, 1, 2, 0}) {
        plat_set_filter(f);
        // The caller's buffer still holds the scene; the texture was rebuilt.
        plat_present_layers(nullptr, clear.data(), 320, 200);
        Shot s = shot();
        EXPECT_EQ(s.at(320, 200), 0x11AA55u) << "filter " << f;
        EXPECT_EQ(s.at(3, 3), 0x11AA55u) << "filter " << f;
    }
}

TEST_P(Video4x, FilterChangesHowTheSceneIsEnlarged) {
    // Black and white columns alternate; nearest keeps every output pixel
    // pure, linear and smooth mix them, smooth overshoots (clamped).
    Pic scene(320 * 200), clear(320 * 200, 0);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) scene[size_t(y) * 320 + x] = (x / 2) % 2 ? 0xFFFFFF : 0;
    auto mixed_pixels = [&](int f) {
        plat_set_filter(f);
        plat_present_layers(scene.data(), clear.data(), 320, 200);
        Shot s = shot();
        EXPECT_EQ(s.w, 1280);
        int mixed = 0;
        for (int x = 0; x < 64; x++) {
            uint32_t c = s.at(400 + x, 400);
            if (c != 0 && c != 0xFFFFFF) mixed++;
        }
        return mixed;
    };
    EXPECT_EQ(mixed_pixels(0), 0);
    EXPECT_GT(mixed_pixels(1), 8);
    EXPECT_GT(mixed_pixels(2), 8);
    EXPECT_EQ(mixed_pixels(0), 0);
}

// A 2x2 mesh over the whole frame with the given opacity of frame A; frame B
// is mirrored left-right when flip_b is set.
std::vector<WarpVertex> full_mesh(float wa, bool flip_b) {
    std::vector<WarpVertex> m;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 2; c++) {
            float u = float(c), v = float(r);
            m.push_back({u * 320, v * 200, u, v, flip_b ? 1 - u : u, v, wa});
        }
    return m;
}

TEST_P(Video, WarpBlendsFrameAOverWarpedFrameB) {
    Pic a(320 * 200, 0xFF0000), b(320 * 200), clear(320 * 200, 0);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) b[size_t(y) * 320 + x] = x < 160 ? 0x0000FF : 0x00FF00;
    for (int f : {0, 2}) {
        plat_set_filter(f);
        SCOPED_TRACE(f);
        // Only B, mirrored: the left of the screen shows B's right half.
        auto m = full_mesh(0.0f, true);
        plat_present_warp(a.data(), b.data(), 1 + f, m.data(), 2, 2, clear.data(), clear.data(),
                          320, 200);
        Shot s = shot();
        EXPECT_EQ(s.at(40, 200), 0x00FF00u);
        EXPECT_EQ(s.at(600, 200), 0x0000FFu);
        // A at a quarter opacity over B.
        m = full_mesh(0.25f, false);
        plat_present_warp(a.data(), b.data(), 1 + f, m.data(), 2, 2, clear.data(), clear.data(),
                          320, 200);
        s = shot();
        EXPECT_TRUE(near(s.at(40, 200), 0x4000BF, 3)) << std::hex << s.at(40, 200);
        EXPECT_TRUE(near(s.at(600, 200), 0x40BF00, 3)) << std::hex << s.at(600, 200);
    }
}

TEST_P(Video, WarpReadsFramesOnlyForANewGeneration) {
    Pic red(320 * 200, 0xFF0000), green(320 * 200, 0x00FF00), clear(320 * 200, 0);
    auto m = full_mesh(1.0f, false);
    plat_present_warp(red.data(), red.data(), 7, m.data(), 2, 2, clear.data(), clear.data(), 320, 200);
    plat_present_warp(green.data(), green.data(), 7, m.data(), 2, 2, clear.data(), clear.data(), 320,
                      200);
    EXPECT_EQ(shot().at(320, 200), 0xFF0000u);
    plat_present_warp(green.data(), green.data(), 8, m.data(), 2, 2, clear.data(), clear.data(), 320,
                      200);
    EXPECT_EQ(shot().at(320, 200), 0x00FF00u);
    // A finer mesh of another shape after a coarse one: the triangles follow.
    std::vector<WarpVertex> fine;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 5; c++) {
            float u = c / 4.0f, v = r / 2.0f;
            fine.push_back({u * 320, v * 200, u, v, u, v, 1.0f});
        }
    plat_present_warp(green.data(), green.data(), 8, fine.data(), 5, 3, clear.data(), clear.data(),
                      320, 200);
    Shot s = shot();
    for (int y : {5, 150, 395})
        for (int x : {5, 200, 330, 635}) EXPECT_EQ(s.at(x, y), 0x00FF00u) << x << "," << y;
}

std::vector<uint8_t> atlas_of(uint8_t alpha) { return std::vector<uint8_t>(1024 * 1024, alpha); }

// A rectangle of HUD triangles from (x0, y0) to (x1, y1) in frame pixels.
struct Quad {
    HudVertex v[4];
    int idx[6] = {0, 1, 2, 0, 2, 3};
    Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
        v[0] = {x0, y0, colour, 0.5f, 0.5f};
        v[1] = {x1, y0, colour, 0.5f, 0.5f};
        v[2] = {x1, y1, colour, 0.5f, 0.5f};
        v[3] = {x0, y1, colour, 0.5f, 0.5f};
    }
};

// On the software renderer the linear scaling of opaque pictures and the
// HUD's blend are done on the processor straight into the window, where that
// gives SDL's own pixels: every window shape and filter shows the same
// window either way, also when the way changes between a present and the
// next one that keeps the scene.
TEST_P(Resized, DrawingOnTheProcessorShowsSDLsOwnPixels) {
    uint32_t seed = 7;
    auto noise = [&] {
        Pic p(320 * 200);
        for (uint32_t& px : p) px = (seed = seed * 1664525u + 1013904223u) >> 8;
        return p;
    };
    const Pic scene = noise(), other = noise(), a = noise(), b = noise();
    Pic overlay(320 * 200, 0);
    for (int y = 20; y < 60; y++)
        for (int x = 30; x < 90; x++) overlay[size_t(y) * 320 + x] = 0x80FF8040;
    const auto mesh = full_mesh(0.25f, true);
    // Translucent HUD triangles in two parts, partly covered by the atlas.
    std::vector<uint8_t> atlas(1024 * 1024);
    for (size_t i = 0; i < atlas.size(); i++) atlas[i] = uint8_t(i * 7 % 256);
    const Quad gauge(4.3f, 150.2f, 120.7f, 190.5f, 0xC040A0FF), mark(200.0f, 20.0f, 230.5f, 44.0f, 0x80FFFFFF);
    std::vector<HudVertex> hv(gauge.v, gauge.v + 4);
    hv.insert(hv.end(), mark.v, mark.v + 4);
    const int hidx[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 4; i++) hv[size_t(i)].u = hv[size_t(i)].v = 0.3f + 0.1f * float(i);
    plat_set_hud(hv.data(), 8, hidx, 12, atlas.data(), 1);
    struct Case { int ww, wh; };
    const Case cases[] = {{960, 600}, {1000, 625}, {1280, 800}, {641, 401}, {333, 517}, {1366, 768}};
    int gen = 0;
    for (const Case& c : cases) {
        plat_debug_resize_window(c.ww, c.wh);
        for (int f : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh << " filter " << f);
            plat_set_filter(f);
            // Presents one picture scaled one way, then the next the other
            // way; both windows must be the same.
            auto same = [&](bool here_first, auto first, auto second) {
                plat_debug_soft_direct(here_first);
                first();
                const Shot one = shot();
                plat_debug_soft_direct(!here_first);
                second();
                const Shot two = shot();
                ASSERT_EQ(one.w, c.ww);
                EXPECT_TRUE(one.px == two.px);
            };
            auto layers = [&](const Pic* p) {
                return [&, p] { plat_present_layers(p ? p->data() : nullptr, overlay.data(), 320, 200); };
            };
            auto warp = [&] {
                plat_present_warp(a.data(), b.data(), ++gen, mesh.data(), 2, 2, overlay.data(), overlay.data(), 320, 200);
            };
            // A new scene, then the same scene kept, each way round.
            same(true, layers(&scene), layers(nullptr));
            same(false, layers(&other), layers(nullptr));
            same(true, layers(nullptr), layers(nullptr));
            same(true, warp, warp);
        }
    }
    plat_debug_soft_direct(1);
}

TEST_P(Video4x, HudTrianglesAreDrawnAtOutputResolution) {
    Pic scene(320 * 200, 0), clear(320 * 200, 0);
    auto atlas = atlas_of(255);
    // Half a frame pixel wide: two output pixels at 4x.
    Quad q(10.25f, 10.0f, 10.75f, 20.0f, 0xFFFF0000);
    plat_set_hud(q.v, 4, q.idx, 6, atlas.data(), 1);
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    Shot s = shot();
    ASSERT_FLOAT_EQ(plat_hud_scale(), 4.0f);
    EXPECT_EQ(s.at(40, 60), 0u);
    EXPECT_EQ(s.at(41, 60), 0xFF0000u);
    EXPECT_EQ(s.at(42, 60), 0xFF0000u);
    EXPECT_EQ(s.at(43, 60), 0u);
}

TEST_P(Video, AtlasIsUploadedOnlyForANewGeneration) {
    Pic scene(320 * 200, 0), clear(320 * 200, 0);
    Quad q(100, 50, 200, 150, 0xFF00FF00);
    auto opaque = atlas_of(255), empty = atlas_of(0);
    struct Step { const uint8_t* atlas; int gen; uint32_t want; };
    const Step steps[] = {{opaque.data(), 1, 0x00FF00},  // first upload
                          {empty.data(), 1, 0x00FF00},   // same generation: kept
                          {nullptr, 5, 0x00FF00},        // no atlas: kept
                          {empty.data(), 2, 0x000000},   // new generation: uploaded
                          {opaque.data(), 3, 0x00FF00}};
    for (const Step& st : steps) {
        plat_set_hud(q.v, 4, q.idx, 6, st.atlas, st.gen);
        plat_present_layers(scene.data(), clear.data(), 320, 200);
        EXPECT_EQ(shot().at(300, 200), st.want) << "gen " << st.gen;
    }
    plat_set_hud(nullptr, 0, nullptr, 0, nullptr, 0);  // removes the HUD
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    EXPECT_EQ(shot().at(300, 200), 0u);
}

TEST_P(Video, HudImageGoesIntoItsRectangleAndFollowsItsGeneration) {
    Pic scene(320 * 200, 0), clear(320 * 200, 0);
    Pic img(16 * 8, 0xFF0000FF), img2(16 * 8, 0xFFFFFF00);
    plat_set_hud_image(img.data(), 16, 8, 1, 40, 20, 32, 16);
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    Shot s = shot();
    EXPECT_EQ(s.at(2 * 50, 2 * 30), 0x0000FFu);
    EXPECT_EQ(s.at(2 * 80, 2 * 30), 0u);
    plat_set_hud_image(img2.data(), 16, 8, 1, 40, 20, 32, 16);  // same gen: not read
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    EXPECT_EQ(shot().at(2 * 50, 2 * 30), 0x0000FFu);
    plat_set_hud_image(img2.data(), 16, 8, 2, 40, 20, 32, 16);
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    EXPECT_EQ(shot().at(2 * 50, 2 * 30), 0xFFFF00u);
    plat_set_hud_image(nullptr, 0, 0, 3, 0, 0, 0, 0);
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    EXPECT_EQ(shot().at(2 * 50, 2 * 30), 0u);
}

// HUD triangles land on the frame, not on the window, when bars surround it.
TEST_P(Resized, HudTrianglesFollowTheLetterboxedFrame) {
    struct Case { int ww, wh, x0, y0; };  // window; where the frame starts (2 output pixels per frame pixel)
    const Case cases[] = {{800, 400, 80, 0}, {640, 500, 0, 50}};
    Pic scene(320 * 200, 0), clear(320 * 200, 0);
    auto atlas = atlas_of(255);
    Quad q(10, 10, 20, 20, 0xFFFF0000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh);
        plat_debug_resize_window(c.ww, c.wh);
        plat_set_hud(q.v, 4, q.idx, 6, atlas.data(), 1);
        for (int twice = 0; twice < 2; twice++) {  // and again from the kept picture
            plat_present_layers(scene.data(), clear.data(), 320, 200);
            Shot s = shot();
            ASSERT_EQ(s.w, c.ww);
            EXPECT_EQ(s.at(c.x0 + 30, c.y0 + 30), 0xFF0000u);
            EXPECT_EQ(s.at(c.x0 + 18, c.y0 + 30), 0u);
            EXPECT_EQ(s.at(c.x0 + 42, c.y0 + 30), 0u);
            EXPECT_EQ(s.at(c.x0 + 30, c.y0 + 42), 0u);
        }
    }
}

// A new window keeps the filter and the read-back asked for before it, and
// nothing of the old window's pictures: its HUD, its atlas and its video pair
// are gone, so the same generations upload again.
TEST_P(Video, ARestartKeepsTheSettingsAndForgetsThePictures) {
    Pic columns(320 * 200), clear(320 * 200, 0), red(320 * 200, 0xFF0000), blue(320 * 200, 0x0000FF);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) columns[size_t(y) * 320 + x] = (x / 2) % 2 ? 0xFFFFFF : 0;
    auto atlas = atlas_of(255);
    auto m = full_mesh(1.0f, false);
    Quad q(100, 50, 200, 150, 0xFF00FF00);
    plat_set_hud(q.v, 4, q.idx, 6, atlas.data(), 1);
    plat_present_layers(columns.data(), clear.data(), 320, 200);
    ASSERT_EQ(shot().at(300, 200), 0x00FF00u);
    plat_present_warp(red.data(), red.data(), 7, m.data(), 2, 2, clear.data(), clear.data(), 320, 200);
    ASSERT_EQ(shot().at(40, 40), 0xFF0000u);

    plat_shutdown();
    {
        bft::ForceRenderer force(GetParam());
        ASSERT_EQ(plat_init(320, 200, scale, 22050, "Brinefall test"), 0);
    }
    plat_present_layers(columns.data(), clear.data(), 320, 200);
    Shot s = shot();
    ASSERT_EQ(s.w, 640);
    EXPECT_EQ(s.at(300, 200), 0xFFFFFFu) << "the old HUD is drawn";
    for (int x = 0; x < 64; x++) {
        const uint32_t c = s.at(400 + x, 100);
        ASSERT_TRUE(c == 0 || c == 0xFFFFFF) << "not the nearest filter at " << 400 + x;
    }
    plat_set_hud(q.v, 4, q.idx, 6, atlas.data(), 1);
    plat_present_layers(columns.data(), clear.data(), 320, 200);
    EXPECT_EQ(shot().at(300, 200), 0x00FF00u) << "the atlas was not uploaded again";
    plat_set_hud(nullptr, 0, nullptr, 0, nullptr, 0);
    plat_present_warp(blue.data(), blue.data(), 7, m.data(), 2, 2, clear.data(), clear.data(), 320, 200);
    EXPECT_EQ(shot().at(40, 40), 0x0000FFu) << "the old video pair is shown";
}

TEST(VideoLifecycle, FullscreenWishBeforeTheWindowAndCleanRestart) {
    EXPECT_EQ(plat_is_up(), 0);
    EXPECT_FLOAT_EQ(plat_hud_scale(), 1.0f);
    plat_set_fullscreen(1);
    ASSERT_EQ(plat_init(320, 200, 1, 22050, "Brinefall"), 0);
    EXPECT_EQ(plat_is_up(), 1);
    EXPECT_EQ(plat_debug_window_fullscreen(), 1);
    plat_set_fullscreen(0);
    EXPECT_EQ(plat_debug_window_fullscreen(), 0);
    plat_shutdown();
    EXPECT_EQ(plat_is_up(), 0);
    // A second start-up from a clean state presents at once.
    ASSERT_EQ(plat_init(320, 200, 1, 22050, "Brinefall"), 0);
    plat_debug_capture(1);
    Pic scene(320 * 200, 0x123456), clear(320 * 200, 0);
    plat_present_layers(scene.data(), clear.data(), 320, 200);
    Pic px;
    int w = 0, h = 0;
    ASSERT_EQ(plat_debug_read_window(&px, &w, &h), 1);
    EXPECT_EQ(px[size_t(h / 2) * w + w / 2] & 0xFFFFFF, 0x123456u);
    plat_debug_capture(0);
    plat_shutdown();
}

}  // namespace
