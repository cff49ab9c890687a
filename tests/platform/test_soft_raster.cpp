// The processor's drawing for the software renderer, without a window:
// triangles it must skip or clip, the warp's coverage and blend, and the
// parts of a layer that are drawn at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/platform_soft.h"

namespace {

const std::vector<uint8_t> kOpaque(1024 * 1024, 255);

struct Case {
    const char* what;
    std::vector<HudVertex> v;
    std::vector<int> idx;
    int lit;  // pixels written in a 16 x 16 picture
};

TEST(SoftHud, DrawsWhatIsOnThePictureAndSkipsWhatCannotBeDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t red = 0xFFFF0000;
    auto quad = [&](float x0, float y0, float x1, float y1) {
        return std::vector<HudVertex>{{x0, y0, red, 0.5f, 0.5f}, {x1, y0, red, 0.5f, 0.5f},
                                      {x1, y1, red, 0.5f, 0.5f}, {x0, y1, red, 0.5f, 0.5f}};
    };
    const std::vector<int> two = {0, 1, 2, 0, 2, 3};
    const Case cases[] = {
        {"a 4 x 4 square: its two triangles share the diagonal once", quad(2, 2, 6, 6), two, 16},
        {"either winding", quad(2, 2, 6, 6), {0, 2, 1, 0, 3, 2}, 16},
        {"clipped at the picture's edges", quad(-10, -10, 40, 3), two, 16 * 3},
        {"wholly outside", quad(20, 20, 30, 30), two, 0},
        {"indices past the vertices", quad(2, 2, 6, 6), {0, 1, 9, -1, 2, 3}, 0},
        {"an unfinished last triangle: the first one, with the diagonal it owns", quad(2, 2, 6, 6), {0, 1, 2, 0, 2}, 10},
        {"flat", quad(2, 2, 6, 2), two, 0},
        {"not a number", quad(nan, 2, 6, 6), two, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> px(16 * 16, 0);
        const SoftBox box = soft_hud_draw(px.data(), 16, 16, c.v.data(), int(c.v.size()), c.idx.data(),
                                          int(c.idx.size()), kOpaque.data(), 1.0f, 0.0f, 0.0f);
        int lit = 0;
        for (uint32_t p : px) lit += p != 0;
        EXPECT_EQ(lit, c.lit);
        for (uint32_t p : px) EXPECT_TRUE(p == 0 || p == 0xFFFF0000u) << std::hex << p;
        if (c.lit) {
            EXPECT_LT(box.x0, box.x1);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                    if (px[size_t(y) * 16 + x]) {
                        EXPECT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) << x << "," << y;
                    }
        } else {
            EXPECT_GE(box.x0, box.x1);
        }
    }
}

TEST(SoftHud, ColoursAndCoverageArePremultipliedAndLaidOver) {
    // Half-covered white over an opaque blue picture drawn before it.
    std::vector<uint8_t> half(1024 * 1024, 128);
    std::vector<HudVertex> blue = {{0, 0, 0xFF0000FF, 0.5f, 0.5f}, {4, 0, 0xFF0000FF, 0.5f, 0.5f}, {4, 4, 0xFF0000FF, 0.5f, 0.5f}};
    std::vector<HudVertex> white = {{0, 0, 0xFFFFFFFF, 0.5f, 0.5f}, {4, 0, 0xFFFFFFFF, 0.5f, 0.5f}, {4, 4, 0xFFFFFFFF, 0.5f, 0.5f}};
    const int idx[3] = {0, 1, 2};
    std::vector<uint32_t> px(4 * 4, 0);
    soft_hud_draw(px.data(), 4, 4, blue.data(), 3, idx, 3, kOpaque.data(), 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(px[0 * 4 + 3], 0xFF0000FFu);
    soft_hud_draw(px.data(), 4, 4, white.data(), 3, idx, 3, half.data(), 1.0f, 0.0f, 0.0f);
    // 128/255 of white over blue, alpha staying opaque.
    EXPECT_EQ(px[0 * 4 + 3], 0xFF8080FFu) << std::hex << px[3];
    EXPECT_EQ(px[3 * 4 + 0], 0u);  // below the diagonal: untouched
}

TEST(SoftWarp, CoversTheFrameAndBlendsAOverB) {
    const int w = 8, h = 4;
    std::vector<uint32_t> a(w * h, 0xFF0000), b(w * h, 0x0000FF), out(w * h, 0x123456);
    for (float wa : {0.0f, 1.0f, 0.25f}) {
        SCOPED_TRACE(wa);
        std::vector<WarpVertex> m;
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 2; c++) m.push_back({c * float(w), r * float(h), float(c), float(r), float(c), float(r), wa});
        soft_warp_draw(out.data(), w, h, a.data(), b.data(), m.data(), 2, 2, w, h, true);
        const uint32_t want = uint32_t(std::lround(255 * wa)) << 16 | uint32_t(std::lround(255 * (1 - wa)));
        for (uint32_t p : out) EXPECT_EQ(p, want) << std::hex << p;
    }
    // A mesh over the left half only: the rest is black.
    std::vector<WarpVertex> half = {{0, 0, 0, 0, 0, 0, 1}, {4, 0, 1, 0, 1, 0, 1}, {0, 4, 0, 1, 0, 1, 1}, {4, 4, 1, 1, 1, 1, 1}};
    soft_warp_draw(out.data(), w, h, a.data(), b.data(), half.data(), 2, 2, w, h, false);
    EXPECT_EQ(out[0], 0xFF0000u);
    EXPECT_EQ(out[7], 0u);
}

// The box of a layer's pixels that are not clear, and the bands of rows
// with pixels (other than 0) that the HUD is drawn in; rows of 18 pixels
// end past the last whole step of four.
TEST(SoftLayer, BoxAndPartsHoldEveryPixelThatIsNotClear) {
    for (const int w : {16, 18}) {
        SCOPED_TRACE(w);
        const int h = 12;
        struct Dot {
            int x, y;
            uint32_t px;
        };
        struct Case {
            const char* what;
            std::vector<Dot> dots;
            SoftBox box;                 // alpha not 0
            std::vector<SoftBox> parts;  // any bit set, gap 3
        };
        const Case cases[] = {
            {"clear", {}, {}, {}},
            {"colour without alpha", {{3, 4, 0x00FFFFFF}}, {}, {{3, 4, 4, 5}}},
            {"one pixel", {{5, 6, 0x01000000}}, {5, 6, 6, 7}, {{5, 6, 6, 7}}},
            {"corners", {{0, 0, 0xFF000000}, {15, 11, 0x80102030}}, {0, 0, 16, 12}, {{0, 0, 1, 1}, {15, 11, 16, 12}}},
            {"a short gap joins", {{2, 1, 0xFF000000}, {9, 3, 0xFF000000}}, {2, 1, 10, 4}, {{2, 1, 10, 4}}},
            {"a long gap parts", {{2, 1, 0xFF000000}, {9, 5, 0xFF000000}}, {2, 1, 10, 6}, {{2, 1, 3, 2}, {9, 5, 10, 6}}},
            {"the last column", {{w - 1, 7, 0x01000000}}, {w - 1, 7, w, 8}, {{w - 1, 7, w, 8}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint32_t> px(w * h, 0);
            for (const Dot& d : c.dots) px[size_t(d.y) * w + d.x] = d.px;
            const SoftBox b = soft_layer_box(px.data(), w, h);
            EXPECT_EQ(std::vector<int>({b.x0, b.y0, b.x1, b.y1}), std::vector<int>({c.box.x0, c.box.y0, c.box.x1, c.box.y1}));
            std::vector<SoftBox> parts = {SoftBox{1, 1, 2, 2}};  // cleared first
            soft_parts(px.data(), w, SoftBox{0, 0, w, h}, 3, &parts);
            ASSERT_EQ(parts.size(), c.parts.size());
            for (size_t i = 0; i < parts.size(); i++)
                EXPECT_EQ(std::vector<int>({parts[i].x0, parts[i].y0, parts[i].x1, parts[i].y1}),
                          std::vector<int>({c.parts[i].x0, c.parts[i].y0, c.parts[i].x1, c.parts[i].y1}))
                    << "part " << i;
        }
    }
}

// A part drawn alone must land on the output pixels the whole layer puts it
// on, read through SDL's nearest stepping (16.16 fixed point, half a step in).
TEST(SoftLayer, APartMapsLikeTheWholeWhereThatIsClaimed) {
    auto source = [](int len, int scale, int j) {
        const uint64_t inc = (uint64_t(len) << 16) / uint64_t(len * scale);
        return int((inc / 2 + inc * uint64_t(j)) >> 16);
    };
    int claimed = 0;
    for (int scale = 1; scale <= 16; scale++)
        for (int n : {2, 200, 320, 1000}) {
            bool same = true;
            for (int s = 0; s < n && same; s += (n > 300 ? 7 : 1))
                for (int j = 0; j < scale * std::min(n - s, 4) && same; j++)
                    same = s + source(std::min(n - s, 4), scale, j) == source(n, scale, scale * s + j);
            if (soft_part_maps_like_whole(n, n, scale)) {
                claimed++;
                EXPECT_TRUE(same) << "scale " << scale << ", " << n << " pixels";
            }
        }
    EXPECT_TRUE(soft_part_maps_like_whole(320, 200, 3));  // the default window
    EXPECT_GT(claimed, 30);
    EXPECT_FALSE(soft_part_maps_like_whole(320, 200, 0));
}

}  // namespace
