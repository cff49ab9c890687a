// The composed free-look picture (permanent, transient and screen sprites
// around the renderer) and the objects' screen boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/sprites.h"
#include "freelook/freelook.h"
#include "kit/fg_writer.h"

namespace {

constexpr int W = FRAME_W, H = FRAME_H;

struct Fixture {
    FreeLook fl{};
    SpriteColours colours{};
    std::vector<std::vector<uint8_t>> pictures;  // keeps sprite data alive
    SpriteLayer layer{};

    Fixture() {
        EXPECT_EQ(fl_init(&fl), 0);
        for (int i = 0; i < 256; i++) colours.colours[i] = 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i);
        // A panorama of row numbers, so a restored row shows as such.
        for (int y = 0; y < FL_TEX_H; y++)
            for (int x = 0; x < FL_TEX_W; x++) fl.tiles[size_t(y) * FL_TEX_W + x] = uint32_t(y) << 8 | uint32_t(x);
    }
    ~Fixture() { fl_free(&fl); }

    // A solid picture of value `value`, y counted from the canvas's bottom.
    Sprite& add(uint8_t kind, int16_t id, int x, int y, int w, int h, uint8_t value) {
        std::vector<uint8_t> px(size_t(w) * h, value);
        pictures.push_back(fg_encode_picture(px.data(), w, h));
        Sprite& s = layer.sprites[layer.count++];
        s = Sprite{};
        s.kind = kind;
        s.id = id;
        s.x = int16_t(x);
        s.y = int16_t(y);
        s.width = int16_t(w);
        s.height = int16_t(h);
        s.data = pictures.back().data();
        s.size = pictures.back().size();
        return s;
    }
    uint32_t tex(int x, int bottom_row) const { return fl.tiles[size_t(FL_TEX_H - 1 - bottom_row) * FL_TEX_W + x]; }
    std::vector<uint32_t> texture() const { return {fl.tiles, fl.tiles + size_t(FL_TEX_W) * FL_TEX_H}; }
};

uint32_t colour(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(255 - v); }

int count(const std::vector<uint32_t>& frame, uint32_t c) {
    int n = 0;
    for (uint32_t p : frame) n += p == c;
    return n;
}

TEST(FlFrame, TransientSpritesShowInTheViewAndLeaveTheTextureAsItWas) {
    Fixture fx;
    fx.pictures.reserve(8);
    // Rows -40 .. 59 from the bottom: only the bottom 60 rows can be touched.
    fx.add(2, 7, 10, -40, 20, 100, 9);
    // The view toward the lower left of face 0, where tile 0 lies.
    fl_view_set(&fx.fl, 2496 - 295, -229, 0);
    const std::vector<uint32_t> before = fx.texture();
    for (int pass : {1, 2}) {
        std::vector<uint32_t> frame(size_t(W) * H, 1);
        fl_frame(&fx.fl, &fx.colours, &fx.layer, frame.data(), pass);
        EXPECT_GT(count(frame, colour(9)), 100) << pass;
        EXPECT_TRUE(fx.texture() == before) << pass;
    }
    EXPECT_EQ(fx.fl.save_cap, 65536u);
    // Without the sprite the same view shows none of its colour.
    std::vector<uint32_t> frame(size_t(W) * H, 1);
    fl_frame(&fx.fl, &fx.colours, nullptr, frame.data(), 1);
    EXPECT_EQ(count(frame, colour(9)), 0);
}

TEST(FlFrame, SaveBufferGrowsByDoubling) {
    Fixture fx;
    fx.pictures.reserve(8);
    // 1000 rows (128000 pixels) at first: the smallest doubling of 65536.
    fx.add(2, 1, 0, 500, 4, 1000, 3);
    std::vector<uint32_t> frame(size_t(W) * H);
    const std::vector<uint32_t> before = fx.texture();
    fl_frame(&fx.fl, &fx.colours, &fx.layer, frame.data(), 1);
    EXPECT_EQ(fx.fl.save_cap, 131072u);
    // Two more sprites of 1000 rows: 384000 pixels, two doublings later.
    fx.add(2, 2, 0, 3000, 4, 1000, 4);
    fx.add(2, 3, 0, 12000, 4, 1000, 5);  // only 288 rows lie inside the texture
    fl_frame(&fx.fl, &fx.colours, &fx.layer, frame.data(), 1);
    EXPECT_EQ(fx.fl.save_cap, 524288u);
    EXPECT_TRUE(fx.texture() == before);
}

TEST(FlFrame, PermanentSpritesStayAndScreenSpritesGoOnTop) {
    Fixture fx;
    fx.pictures.reserve(8);
    fx.add(1, 3, 5, 200, 4, 4, 11);   // permanent: painted into the texture
    fx.add(4, -1, 300, 0, 8, 8, 12);  // screen: bottom-right corner of the frame
    fx.add(2, 4, 40, 300, 4, 4, 13);  // transient
    std::vector<uint32_t> frame(size_t(W) * H, 1);
    // Pass 2 (between ticks) does not paint the permanent sprite.
    fl_frame(&fx.fl, &fx.colours, &fx.layer, frame.data(), 2);
    EXPECT_NE(fx.tex(5, 200), colour(11));
    EXPECT_EQ(frame[size_t(H - 1) * W + 300], colour(12));
    EXPECT_EQ(frame[size_t(H - 8) * W + 307], colour(12));
    // Pass 0 paints it and leaves the frame alone.
    std::vector<uint32_t> untouched(size_t(W) * H, 1);
    fl_frame(&fx.fl, &fx.colours, &fx.layer, untouched.data(), 0);
    EXPECT_EQ(fx.tex(5, 200), colour(11));
    EXPECT_EQ(fx.tex(8, 203), colour(11));
    EXPECT_EQ(count(untouched, 1), W * H);
    // Neither the screen sprite nor the transient one stays in the texture.
    EXPECT_EQ(fx.tex(40, 300), uint32_t(FL_TEX_H - 1 - 300) << 8 | 40u);
    EXPECT_EQ(count(fx.texture(), colour(12)), 0);
    // Pass 1 paints it as well.
    fx.fl.tiles[size_t(FL_TEX_H - 1 - 200) * FL_TEX_W + 5] = 0;
    fl_frame(&fx.fl, &fx.colours, &fx.layer, frame.data(), 1);
    EXPECT_EQ(fx.tex(5, 200), colour(11));
}

TEST(FlFrame, HubPaintsOnlyTheLevelsReached) {
    const int ids[] = {1, 5, 3, 6, 2};
    for (int hub : {1, 0}) {
        Fixture fx;
        fx.pictures.reserve(8);
        for (int i = 0; i < 5; i++) fx.add(1, int16_t(ids[i]), 10 * i, 100, 4, 4, uint8_t(20 + i));
        fx.fl.hub = hub;
        fx.fl.highest_level = 3;
        std::vector<uint32_t> frame(size_t(W) * H);
        fl_frame(&fx.fl, &fx.colours, &fx.layer, frame.data(), 0);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(fx.tex(10 * i, 100) == colour(20 + i), !hub || i < 3) << "hub " << hub << " id " << ids[i];
    }
}

// Objects: rectangles on faces projected into screen boxes.
struct ObjectCase {
    const char* what;
    int yaw, pitch;
    uint8_t mask;
    std::vector<int16_t> rects;
    int16_t box[4];
};

TEST(FlObjects, BoxesForTheCurrentView) {
    const ObjectCase cases[] = {
        {"whole face 0 fills the view", 0, 0, 1, {0, 0, 512, 512}, {0, 0, 0, 0}},
        {"whole face 0 behind the camera", 1248, 0, 1, {0, 0, 512, 512}, {0, 0, 0, 0}},
        {"centre of face 0", 0, 0, 1, {224, 224, 288, 288}, {125, 65, 195, 135}},
        {"corners given in any order", 0, 0, 1, {288, 288, 224, 224}, {125, 65, 195, 135}},
        {"the first rectangle belongs to the lowest face", 624, 0, 8, {224, 224, 288, 288}, {125, 65, 195, 135}},
        {"two faces, one reaching off the left edge", 624, 0, 9, {480, 224, 500, 288, 224, 224, 288, 288},
         {0, 60, 195, 140}},
        {"wider than the view", 0, 0, 1, {0, 240, 512, 272}, {0, 83, 319, 117}},
        {"above the view", 0, -300, 1, {224, 224, 288, 288}, {0, 0, 0, 0}},
        {"no face", 0, 0, 0, {224, 224, 288, 288}, {0, 0, 0, 0}},
        {"top face seen from below", 0, 624, 16, {224, 224, 288, 288}, {125, 65, 195, 135}},
    };
    FreeLook fl{};
    ASSERT_EQ(fl_init(&fl), 0);
    SpriteLayer layer{};
    for (const ObjectCase& k : cases) {
        SCOPED_TRACE(k.what);
        fl_view_set(&fl, k.yaw, k.pitch, 0);
        layer.count = 2;
        Sprite& s = layer.sprites[0];
        s = Sprite{};
        s.kind = 2;
        s.extra = k.mask;
        for (size_t i = 0; i < k.rects.size(); i++) s.params[i] = k.rects[i];
        for (int16_t& b : s.box) b = 77;
        // A picture of kind 8 is no object and keeps its box.
        layer.sprites[1] = s;
        layer.sprites[1].kind = 8;
        fl_fixup_objects(&fl, &layer);
        EXPECT_EQ(std::vector<int16_t>(s.box, s.box + 4), std::vector<int16_t>(k.box, k.box + 4));
        EXPECT_EQ(std::vector<int16_t>(layer.sprites[1].box, layer.sprites[1].box + 4), std::vector<int16_t>(4, 77));
        int16_t again[4];
        fl_object_box(&fl, &s, again);
        EXPECT_EQ(std::memcmp(again, s.box, sizeof again), 0);
    }
    fl_fixup_objects(&fl, nullptr);
    fl_free(&fl);
}

}  // namespace
