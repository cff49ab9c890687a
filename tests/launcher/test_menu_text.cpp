// The 5 x 8 text font: glyph bits, scaling, advance and clipping.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/menu_text.h"

namespace {

constexpr uint32_t kInk = 0xFF102030;

// The picture as rows of '#' and '.' for the given rectangle.
std::string art(const std::vector<uint32_t>& px, int w, int x0, int y0, int cols, int rows) {
    std::string s;
    for (int y = y0; y < y0 + rows; y++) {
        for (int x = x0; x < x0 + cols; x++) s += px[y * w + x] == kInk ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(MenuText, GlyphsAreColumnsOfBitsWithRowZeroOnTop) {
    struct Case {
        const char* text;
        std::string want;
    } cases[] = {
        {"A", "..#...\n.#.#..\n#...#.\n#...#.\n#####.\n#...#.\n#...#.\n......\n"},  // 7c 12 11 12 7c
        {"g", "......\n......\n.###..\n#..##.\n#..##.\n.##.#.\n....#.\n.###..\n"},  // row 7 is used
        {"~", ".#....\n#.#.#.\n...#..\n......\n......\n......\n......\n......\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> px(20 * 10, 0);
        menu_draw_text(px.data(), 20, 10, 1, 1, c.text, kInk, 1);
        EXPECT_EQ(art(px, 20, 1, 1, 6, 8), c.want) << c.text;
        EXPECT_EQ(px[0], 0u);
    }
}

TEST(MenuText, ScaleMakesBlocksAndAdvancesSixTimesTheScale) {
    std::vector<uint32_t> one(40 * 20, 0), two(80 * 40, 0);
    menu_draw_text(one.data(), 40, 20, 0, 0, "H!\x01I", kInk, 1);
    menu_draw_text(two.data(), 80, 40, 0, 0, "H!\x01I", kInk, 2);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 48; x++) ASSERT_EQ(two[y * 80 + x], one[(y / 2) * 40 + x / 2]) << x << "," << y;
    // The control character drew nothing but took its place: I starts at 18.
    EXPECT_EQ(art(one, 40, 12, 0, 6, 1), "......\n");
    EXPECT_EQ(art(one, 40, 18, 0, 6, 1), ".###..\n");
}

TEST(MenuText, PixelsOutsideThePictureAreSkipped) {
    // A picture inside a larger buffer: the guard around it must stay clean.
    const int w = 16, h = 6, pad = 64;
    std::vector<uint32_t> buf(pad + w * h + pad, 0);
    uint32_t* pic = buf.data() + pad;
    for (auto [x, y] : {std::pair{-3, -4}, {12, 2}, {-20, 0}, {0, 5}, {15, -7}})
        menu_draw_text(pic, w, h, x, y, "WM#", kInk, 2);
    for (int i = 0; i < pad; i++) {
        ASSERT_EQ(buf[i], 0u);
        ASSERT_EQ(buf[pad + w * h + i], 0u);
    }
    // Something was drawn inside.
    int inked = 0;
    for (int i = 0; i < w * h; i++) inked += pic[i] == kInk;
    EXPECT_GT(inked, 0);
}

}  // namespace
