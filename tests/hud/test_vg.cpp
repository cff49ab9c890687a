// The vector batch: geometry as built (point limits, tessellation, growth,
// text metrics, the atlas's size table) and as drawn, read back from the
// offscreen renderer (line widths at two scales, fill edges, glyphs sampled
// one to one from the atlas).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hud/fonts_data.h"
#include "hud/vg.h"
#include "hud/vg_test.h"
#include "hud_fixture.h"

namespace {

using hudtest::Screen;
using hudtest::Shot;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Batch {
    VgBatch b{};
    explicit Batch(float scale) { vg_begin(&b, scale); }
    ~Batch() { vg_free(&b); }
    VgBatch* operator->() { return &b; }
    operator VgBatch*() { return &b; }
};

TEST(VgColour, RgbaRoundsAndClampsTheAlpha) {
    struct Case { uint32_t rgb; float a; uint32_t want; };
    const Case cases[] = {{0x123456, 1.0f, 0xFF123456}, {0xAB123456, 0.0f, 0x00123456},
                          {0xFFFFFF, 0.5f, 0x80FFFFFF}, {0x010203, -2.0f, 0x00010203},
                          {0x010203, 7.0f, 0xFF010203}, {0x41E36D, 0.25f, 0x4041E36D}};
    for (const Case& c : cases) EXPECT_EQ(vg_rgba(c.rgb, c.a), c.want) << c.a;
}

TEST(VgBatchLife, BeginSetsTheScaleAndKeepsTheArrays) {
    struct Case { float scale, want_scale, want_pixel; };
    const Case cases[] = {{4, 4, 0.25f}, {2.5f, 2.5f, 0.4f}, {0.01f, 1, 1}, {0, 1, 1}, {-3, 1, 1}};
    for (const Case& c : cases) {
        Batch b(c.scale);
        EXPECT_FLOAT_EQ(b->scale, c.want_scale);
        EXPECT_FLOAT_EQ(b->pixel, c.want_pixel);
        EXPECT_FLOAT_EQ(b->unit, 0.25f);
        EXPECT_FLOAT_EQ(b->opacity, 1.0f);
    }
    Batch b(2);
    vg_rect(b, kWhite, 0, 0, 10, 10);
    EXPECT_EQ(b->vertex_capacity, 1024);
    EXPECT_EQ(b->index_capacity, 2048);
    // 400 rectangles need 3200 vertices: 1024 doubles twice.
    for (int i = 0; i < 399; i++) vg_rect(b, kWhite, float(i), 0, 10, 10);
    EXPECT_EQ(b->vertex_count, 3200);
    EXPECT_EQ(b->vertex_capacity, 4096);
    EXPECT_EQ(b->index_capacity, 16384);
    // A second frame of the same drawing reuses the arrays as they are.
    const HudVertex* v = b->vertices;
    const int* idx = b->indices;
    vg_begin(b, 2);
    EXPECT_EQ(b->vertex_count, 0);
    for (int i = 0; i < 400; i++) vg_rect(b, kWhite, float(i), 0, 10, 10);
    EXPECT_EQ(b->vertices, v);
    EXPECT_EQ(b->indices, idx);
    vg_free(b);
    EXPECT_EQ(b->vertices, nullptr);
    EXPECT_EQ(b->vertex_capacity, 0);
    vg_free(nullptr);
}

// Vertices and indices one call adds at scale 4.
struct Added { int v, i; };
template <class F>
Added added(F draw, float scale = 4) {
    Batch b(scale);
    draw(&b.b);
    return {b->vertex_count, b->index_count};
}

TEST(VgShapes, PointCountsAndTessellation) {
    static float many[600][2];
    for (int i = 0; i < 600; i++) {
        float a = float(i) * 6.2831853f / 600;
        many[i][0] = 640 + 100 * std::cos(a);
        many[i][1] = 400 + 100 * std::sin(a);
    }
    struct Case { const char* what; Added got, want; };
    const Case cases[] = {
        {"fill of 2 points", added([](VgBatch* b) { vg_fill(b, many, 2, kWhite); }), {0, 0}},
        {"fill of 513 points", added([](VgBatch* b) { vg_fill(b, many, 513, kWhite); }), {0, 0}},
        // A fan of n - 2 triangles and 2n fringe triangles.
        {"fill of 512 points", added([](VgBatch* b) { vg_fill(b, many, 512, kWhite); }),
         {1024, 3 * (510 + 1024)}},
        {"stroke of 1 point", added([](VgBatch* b) { vg_stroke(b, many, 1, 0, kWhite, 2); }), {0, 0}},
        {"stroke of 513 points", added([](VgBatch* b) { vg_stroke(b, many, 513, 1, kWhite, 2); }),
         {0, 0}},
        {"open stroke of 3", added([](VgBatch* b) { vg_stroke(b, many, 3, 0, kWhite, 2); }),
         {12, 2 * 18}},
        {"closed stroke of 3", added([](VgBatch* b) { vg_stroke(b, many, 3, 1, kWhite, 2); }),
         {12, 3 * 18}},
        {"line", added([](VgBatch* b) { vg_line(b, kWhite, 0, 0, 10, 0, 1); }), {8, 18}},
        {"rect", added([](VgBatch* b) { vg_rect(b, kWhite, 0, 0, 10, 10); }), {8, 3 * 2 + 3 * 8}},
        // Small circles and whole-turn arcs still have 8 points.
        {"tiny circle", added([](VgBatch* b) { vg_circle(b, kWhite, 50, 50, 0.5f); }), {16, 3 * 22}},
        {"tiny ring", added([](VgBatch* b) { vg_arc(b, kWhite, 50, 50, 0.5f, 0, 360, 1); }),
         {32, 8 * 18}},
        // r 100 at scale 4: 209 segments by arc length, limited to 128 points.
        {"big circle", added([](VgBatch* b) { vg_circle(b, kWhite, 640, 400, 100); }),
         {256, 3 * (126 + 256)}},
        // r 15 at scale 4: int(31.4) + 2 = 33 points.
        {"circle r 15", added([](VgBatch* b) { vg_circle(b, kWhite, 640, 400, 15); }), {66, 3 * 97}},
        // A quarter arc of r 16 at scale 2: int(4.19) + 2 = 6 segments, 7 points.
        {"quarter arc", added([](VgBatch* b) { vg_arc(b, kWhite, 0, 0, 16, 18, 108, 2); }, 2),
         {28, 6 * 18}},
        {"square corners", added([](VgBatch* b) { vg_rrect(b, kWhite, 0, 0, 40, 20, 0); }), {8, 30}},
        // Corners of r 4 at scale 4: int(2.09) + 2 = 4 segments, 4 x 5 points.
        {"rounded", added([](VgBatch* b) { vg_rrect(b, kWhite, 0, 0, 40, 20, 4); }),
         {40, 3 * (18 + 40)}},
        // Radius limited to half the shorter side: 10 -> 7 segments, 32 points.
        {"pill", added([](VgBatch* b) { vg_rrect_stroke(b, kWhite, 0, 0, 40, 20, 50, 1); }),
         {128, 32 * 18}},
        // 4 x 129 points exceed 512: not drawn.
        {"huge corners", added([](VgBatch* b) { vg_rrect(b, kWhite, 0, 0, 4000, 4000, 1000); }),
         {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.v, c.want.v) << c.what;
        EXPECT_EQ(c.got.i, c.want.i) << c.what;
    }
}

TEST(VgShapes, FillEdgesStraddleTheOutlineByHalfAnOutputPixel) {
    Batch b(2);  // half a frame pixel per output pixel
    // Given clockwise or anticlockwise, the solid vertex is inside.
    const float cw[4][2] = {{40, 40}, {80, 40}, {80, 80}, {40, 80}};
    const float ccw[4][2] = {{40, 40}, {40, 80}, {80, 80}, {80, 40}};
    for (auto* pts : {cw, ccw}) {
        vg_begin(b, 2);
        vg_fill(b, pts, 4, 0x80FF0000);
        const HudVertex* v = b->vertices;
        // Corner (10, 10) in frame pixels; the miter of a right angle is
        // sqrt 2 long, so both coordinates move by a quarter pixel.
        EXPECT_FLOAT_EQ(v[0].x, 10.25f);
        EXPECT_FLOAT_EQ(v[0].y, 10.25f);
        EXPECT_EQ(v[0].colour, 0x80FF0000u);
        EXPECT_FLOAT_EQ(v[1].x, 9.75f);
        EXPECT_FLOAT_EQ(v[1].y, 9.75f);
        EXPECT_EQ(v[1].colour, 0x00FF0000u);
        EXPECT_FLOAT_EQ(v[0].u, 1.5f / 1024);
        EXPECT_FLOAT_EQ(v[0].v, 1021.5f / 1024);
    }
    // Opacity multiplies the alpha.
    vg_begin(b, 2);
    b->opacity = 0.5f;
    vg_rect(b, 0xFF00FF00, 0, 0, 8, 8);
    EXPECT_EQ(b->vertices[0].colour, 0x8000FF00u);
}

TEST(VgShapes, ThinStrokesAreOnePixelWideAndFainter) {
    struct Case { float scale, width; uint32_t alpha; float inner, outer; };
    // Frame pixels: inner = max(w/2 - px/2, 0), outer = max(w/2, px/2) + px/2.
    const Case cases[] = {{4, 1, 255, 0, 0.25f},       // exactly one output pixel
                          {2, 1, 128, 0, 0.5f},        // a quarter pixel: half alpha
                          {4, 2.5f, 255, 0.1875f, 0.4375f},
                          {1, 2, 128, 0, 1.0f}};
    for (const Case& c : cases) {
        Batch b(c.scale);
        vg_line(b, kWhite, 40, 400, 400, 400, c.width);
        const HudVertex* v = b->vertices;
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " width " << c.width);
        EXPECT_EQ(v[1].colour >> 24, c.alpha);
        EXPECT_EQ(v[0].colour >> 24, 0u);
        EXPECT_NEAR(v[1].y, 100 + c.inner, 1e-5);
        EXPECT_NEAR(v[3].y, 100 - c.outer, 1e-5);
        // Open ends reach half an output pixel beyond the end points.
        EXPECT_NEAR(v[0].x, 10 - 0.5f / c.scale, 1e-5);
        EXPECT_NEAR(v[4].x, 100 + 0.5f / c.scale, 1e-5);
    }
}

// ---- Text and the atlas ----

class VgText : public ::testing::Test {
protected:
    void SetUp() override { vg_atlas_reset(); }
    void TearDown() override { vg_atlas_reset(); }
    static VgGlyph glyph(int font, int pixels, char c) {
        VgGlyph g{};
        EXPECT_EQ(vg_atlas_glyph(font, pixels, c, &g), 1) << font << " " << pixels << " " << c;
        return g;
    }
};

TEST_F(VgText, FontsAreEmbeddedTrueTypeFiles) {
    const std::pair<const unsigned char*, size_t> fonts[] = {{bf_font_display, bf_font_display_size},
                                                             {bf_font_mono, bf_font_mono_size}};
    for (auto [data, size] : fonts) {
        EXPECT_GT(size, 50000u);
        EXPECT_EQ(std::memcmp(data, "\0\1\0\0", 4), 0);
    }
}

TEST_F(VgText, WidthsCountAdvancesAndSpacingOfPrintableBytes) {
    Batch b(2);  // size 40 -> 20 output pixels; one design unit is half an output pixel
    EXPECT_EQ(vg_text_width(b, 0, "", 40, 3), 0.0f);
    float a = vg_text_width(b, 0, "A", 40, 3);
    EXPECT_FLOAT_EQ(a, glyph(0, 20, 'A').advance * 2);
    float ab = vg_text_width(b, 0, "AB", 40, 3);
    EXPECT_FLOAT_EQ(ab, (glyph(0, 20, 'A').advance + glyph(0, 20, 'B').advance) * 2 + 3);
    EXPECT_FLOAT_EQ(vg_text_width(b, 0, "A\tB\x80\n", 40, 3), ab);
    // The monospace font gives every character the same advance.
    EXPECT_FLOAT_EQ(vg_text_width(b, 1, "iiii", 30, 0), vg_text_width(b, 1, "MMMM", 30, 0));
    EXPECT_EQ(vg_text_width(b, 2, "A", 40, 0), 0.0f);
    EXPECT_EQ(vg_text(b, -1, 0, kWhite, "A", 40, 0, 0, 0), 0.0f);
    EXPECT_EQ(b->vertex_count, 0);
    // vg_text returns the same width whatever the alignment.
    for (int align : {0, 1, 2}) EXPECT_FLOAT_EQ(vg_text(b, 0, align, kWhite, "AB", 40, 100, 100, 3), ab);
}

TEST_F(VgText, PixelSizesAreRoundedAndLimited) {
    struct Case { float size, scale; int pixels; };
    const Case cases[] = {{1, 4, 4}, {16, 4, 16}, {18, 1, 5}, {14, 1, 4}, {30, 3, 23},
                          {10, 1.4f, 4}, {2000, 4, 200}, {100, 2, 50}};
    for (const Case& c : cases) {
        Batch b(c.scale);
        vg_text_width(b, 1, "x", c.size, 0);
        VgGlyph g;
        EXPECT_EQ(vg_atlas_glyph(1, c.pixels, 'x', &g), 1) << c.size << " at " << c.scale;
    }
}

TEST_F(VgText, AtlasIsRebuiltOnlyForNewSizesAndEmptiedAtTheTwentyFifth) {
    int gen = -1;
    const uint8_t* atlas = vg_atlas(&gen);
    EXPECT_EQ(gen, 1);
    // A fresh atlas holds only the solid block.
    long lit = 0;
    for (int i = 0; i < 1024 * 1024; i++) lit += atlas[i] != 0;
    EXPECT_EQ(lit, 16);
    EXPECT_EQ(atlas[1021 * 1024 + 1], 255);

    Batch b(2);
    vg_text(b, 0, 0, kWhite, "HULL", 30, 10, 50, 0);
    vg_atlas(&gen);
    EXPECT_EQ(gen, 2);
    // The same sizes again, in other texts and frames: no rebuild.
    for (int frame = 0; frame < 3; frame++) {
        vg_begin(b, 2);
        vg_text(b, 0, 1, kWhite, "LASER READY", 30, 640, 120, 3);
        vg_text_width(b, 0, "WARNING", 30, 3);
    }
    vg_atlas(&gen);
    EXPECT_EQ(gen, 2);
    EXPECT_EQ(vg_atlas_sizes(), 1);
    EXPECT_EQ(atlas[1021 * 1024 + 1], 255);

    // 23 more sizes fill the table; the 25th empties it first.
    for (int p = 5; p < 28; p++) vg_text_width(b, 1, "A", float(p) * 2, 0);
    EXPECT_EQ(vg_atlas_sizes(), 24);
    vg_atlas(&gen);
    EXPECT_EQ(gen, 25);
    vg_text_width(b, 1, "A", 100, 0);
    EXPECT_EQ(vg_atlas_sizes(), 1);
    VgGlyph g;
    EXPECT_EQ(vg_atlas_glyph(0, 15, 'H', &g), 0);
    // A size used before is packed again on its next use.
    vg_text_width(b, 0, "H", 30, 0);
    EXPECT_EQ(vg_atlas_sizes(), 2);
    vg_atlas(&gen);
    EXPECT_EQ(gen, 27);
    EXPECT_GT(glyph(0, 15, 'H').x1, glyph(0, 15, 'H').x0);
}

TEST_F(VgText, ASizeThatDoesNotFitDrawsNothingAndMeasuresZero) {
    Batch b(4);  // design size = output pixels
    EXPECT_GT(vg_text_width(b, 1, "W", 40, 0), 0.0f);
    // 95 glyphs of 200 pixels need far more than the atlas's 1020 rows.
    for (int font : {0, 1}) {
        const int before = b->vertex_count;
        EXPECT_EQ(vg_text_width(b, font, "W", 200, 0), 0.0f) << font;
        EXPECT_EQ(vg_text(b, font, 0, kWhite, "WW", 200, 0, 800, 0), 0.0f) << font;
        EXPECT_EQ(b->vertex_count, before) << font;
    }
    // The size packed first still draws.
    EXPECT_GT(vg_text(b, 1, 0, kWhite, "W", 40, 0, 400, 0), 0.0f);
    EXPECT_EQ(b->vertex_count, 4);
}

TEST_F(VgText, GlyphQuadsLandOnWholeOutputPixels) {
    for (float scale : {1.0f, 2.0f, 2.75f, 3.0f, 4.5f}) {
        Batch b(scale);
        vg_text(b, 1, 1, 0xFFD9E8EC, "ENTER  SKIP", 15, 1240.3f, 760.7f, 2);
        vg_text(b, 0, 2, 0xFFD9E8EC, "HULL CRITICAL", 30, 640.1f, 120.2f, 3);
        ASSERT_GT(b->vertex_count, 0);
        for (int i = 0; i < b->vertex_count; i++) {
            const HudVertex& v = b->vertices[i];
            EXPECT_NEAR(v.x * scale, std::round(v.x * scale), 1e-3) << scale;
            EXPECT_NEAR(v.y * scale, std::round(v.y * scale), 1e-3) << scale;
            // Texture boxes are whole atlas pixels, one per output pixel.
            EXPECT_NEAR(v.u * 1024, std::round(v.u * 1024), 1e-3);
        }
        for (int q = 0; q < b->vertex_count; q += 4) {
            const HudVertex* v = b->vertices + q;
            EXPECT_NEAR((v[1].x - v[0].x) * scale, (v[1].u - v[0].u) * 1024, 1e-3);
            EXPECT_NEAR((v[3].y - v[0].y) * scale, (v[3].v - v[0].v) * 1024, 1e-3);
        }
    }
}

// ---- Read back from the offscreen renderer ----

class VgDrawn : public Screen {};
INSTANTIATE_TEST_SUITE_P(Renderers, VgDrawn, ::testing::ValuesIn(bft::kRenderers), bft::renderer_test_name);

TEST_P(VgDrawn, OneUnitLineIsOneOutputPixelWide) {
    struct Case { int scale; float y; int row; int lo, hi; };
    // y in design units puts the line on the centre of output row `row`.
    const Case cases[] = {{4, 400.5f, 400, 250, 255}, {2, 401.0f, 200, 120, 136}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        open(c.scale);
        begin();
        vg_line(&batch, kWhite, 100, c.y, 1100, c.y, 1);
        // A vertical one too, on the centre of output column `row`.
        vg_line(&batch, kWhite, c.y, 100, c.y, 700, 1);
        Shot s = present();
        for (int x : {60, 150, 250}) {
            const int X = x * c.scale / 2;
            EXPECT_GE(s.red(X, c.row), c.lo) << X;
            EXPECT_LE(s.red(X, c.row), c.hi) << X;
            EXPECT_LE(s.red(X, c.row - 1), 3) << X;
            EXPECT_LE(s.red(X, c.row + 1), 3) << X;
            EXPECT_GE(s.red(c.row, X), c.lo) << X;
            EXPECT_LE(s.red(c.row - 1, X), 3) << X;
            EXPECT_LE(s.red(c.row + 1, X), 3) << X;
        }
        TearDown();
    }
}

TEST_P(VgDrawn, FilledRectangleFadesOverOnePixelAtItsEdge) {
    open(4);
    begin();
    // Left edge at output x 400.5 (the centre of column 400), top edge on a
    // pixel boundary (output y 300).
    vg_rect(&batch, kWhite, 400.5f, 300, 399.5f, 200);
    Shot s = present();
    for (int y : {310, 400, 490}) {
        EXPECT_LE(s.red(399, y), 3);
        EXPECT_NEAR(s.red(400, y), 128, 8);
        EXPECT_GE(s.red(401, y), 252);
    }
    EXPECT_LE(s.red(600, 299), 3);
    EXPECT_GE(s.red(600, 300), 252);
    // Uniformly opaque inside.
    for (int y = 302; y < 498; y += 7)
        for (int x = 402; x < 798; x += 11) ASSERT_GE(s.red(x, y), 252) << x << "," << y;
    EXPECT_LE(s.red(800, 400), 3);
}

TEST_P(VgDrawn, GlyphsSampleTheAtlasOneToOne) {
    vg_atlas_reset();
    for (int scale : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        open(scale);
        begin();
        vg_text(&batch, 0, 0, kWhite, "Ag", 60, 203, 401, 0);
        ASSERT_EQ(batch.vertex_count, 8);
        std::vector<HudVertex> quads(batch.vertices, batch.vertices + 8);
        Shot s = present();
        int gen;
        const uint8_t* atlas = vg_atlas(&gen);
        std::vector<bool> inside(size_t(s.w) * s.h);
        for (int q = 0; q < 8; q += 4) {
            const HudVertex* v = &quads[q];
            int x0 = int(std::lround(v[0].x * scale)), y0 = int(std::lround(v[0].y * scale));
            int x1 = int(std::lround(v[2].x * scale)), y1 = int(std::lround(v[2].y * scale));
            int u0 = int(std::lround(v[0].u * 1024)), v0 = int(std::lround(v[0].v * 1024));
            int lit = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    inside[size_t(y) * s.w + x] = true;
                    int want = atlas[size_t(v0 + y - y0) * 1024 + u0 + x - x0];
                    ASSERT_NEAR(s.red(x, y), want, 2) << x << "," << y;
                    lit += want > 128;
                }
            EXPECT_GT(lit, 20);
        }
        // Nothing outside the glyph boxes.
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) {
                if (inside[size_t(y) * s.w + x]) continue;
                ASSERT_EQ(s.at(x, y), 0u) << x << "," << y;
            }
        TearDown();
    }
}

}  // namespace
