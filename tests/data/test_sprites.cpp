/*
 * Draws run-length coded sprites on small canvases and compares the pixels with pictures worked
 * out separately, then does the same for colour data loaded from archives and for layers parsed
 * from foreground chunks. Colours, sprite_of and Canvas provide the three inputs of a draw call,
 * while entry and the kit's writers produce the chunks that fg_parse turns into layers for
 * fg_composite. A Sprite only points to its run-length data, so the byte vector or chunk behind it
 * must outlive the drawing. Sprite positions and data rows count from the bottom, canvas rows from
 * the top.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/l96.h"
#include "data/sprites.h"
#include "kit/fg_writer.h"
#include "kit/l96_writer.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Palette index i is the colour (i, 255 - i, i / 2).
uint32_t pal(int i) { return 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2); }

// Colour data made by hand: the palette above, an inverse map sending every
// colour to index (red5 * 8 + blue5) & 255, and tables whose entry k holds
// the 15-bit colour (k + salt) & 0x7FFF, salt = 1000 * (table + 1).
struct Colours {
    SpriteColours c{};
    // The arguments are the numbers of big and small shading tables; with none, pixels take their
    // colours straight from the palette.
    Colours(int big, int small) {
        for (int i = 0; i < 256; ++i) {
            c.palette[3 * i] = uint8_t(i);
            c.palette[3 * i + 1] = uint8_t(255 - i);
            c.palette[3 * i + 2] = uint8_t(i / 2);
            c.colours[i] = pal(i);
        }
        // This block and the tables below belong to c once assigned, and the destructor releases
        // them through sprites_free.
        c.inverse_map = static_cast<uint8_t*>(std::malloc(SPRITE_INVERSE_MAP_SIZE));
        // k is a 15-bit colour with red in the top five bits and blue in the lowest five; green
        // does not affect the index.
        for (int k = 0; k < 32768; ++k) c.inverse_map[k] = uint8_t(((k >> 10) * 8 + (k & 31)) & 255);
        c.big_count = big;
        c.small_count = small;
        c.tables_size = big * SPRITE_BIG_TABLE_SIZE + small * SPRITE_SMALL_TABLE_SIZE;
        // At least one byte is requested, because malloc(0) may return null.
        c.tables = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(c.tables_size, 1)));
        for (int t = 0; t < big + small; ++t) {
            // Big tables come first in the block and the small ones follow without a gap; t counts
            // through both groups.
            const size_t at = t < big ? t * SPRITE_BIG_TABLE_SIZE : big * SPRITE_BIG_TABLE_SIZE + (t - big) * SPRITE_SMALL_TABLE_SIZE;
            // n counts entries, not bytes: an entry takes two bytes.
            const size_t n = (t < big ? SPRITE_BIG_TABLE_SIZE : SPRITE_SMALL_TABLE_SIZE) / 2;
            for (size_t k = 0; k < n; ++k) {
                // The salt differs from table to table, so a lookup in the wrong table gives a
                // wrong colour.
                const unsigned v = (k + 1000 * (t + 1)) & 0x7FFF;
                // Entries are stored low byte first.
                c.tables[at + 2 * k] = uint8_t(v);
                c.tables[at + 2 * k + 1] = uint8_t(v >> 8);
            }
        }
    }
    ~Colours() { sprites_free(&c); }
};

// The pixel a table entry expands to.
uint32_t expand15(unsigned v) {
    // Widens five bits to eight by repeating the top bits at the bottom, so 0 stays 0, 31 becomes
    // 255 and 21 becomes 168 + 5 = 173.
    auto x = [](unsigned c5) { return (c5 << 3) | (c5 >> 2); };
    return 0xFF000000u | x(v >> 10 & 31) << 16 | x(v >> 5 & 31) << 8 | x(v & 31);
}

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    // The default fill has alpha 0, while palette colours have 0xFF, so an untouched pixel cannot
    // be mistaken for a drawn one.
    Canvas(int w_, int h_, uint32_t fill = 0x00123456) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Keeps a pointer into rle, so pass a named vector that outlives the sprite, not a temporary.
Sprite sprite_of(const Bytes& rle, int x, int y, int w, int h, uint8_t table = 0) {
    Sprite s{};
    s.kind = SPRITE_KIND_OVER;
    s.x = int16_t(x);
    s.y = int16_t(y);
    s.width = int16_t(w);
    s.height = int16_t(h);
    s.table = table;
    s.data = rle.data();
    s.size = rle.size();
    return s;
}

// A picture whose pixel (column c, row r counted from the top) is 1 + c + 10 r.
std::vector<uint8_t> numbered(int w, int h) {
    // At 6 x 4 the values run from 1 to 36 without repeats, so a misplaced pixel shows. None is 0,
    // which stands for a transparent pixel in the encoded pictures.
    std::vector<uint8_t> v(size_t(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) v[size_t(r) * w + c] = uint8_t(1 + c + 10 * r);
    return v;
}

TEST(Sprites, EncodedPicturesLandWhereTheyShouldAndClip) {
    Colours col(0, 0);
    const int pw = 6, ph = 4;
    const auto values = numbered(pw, ph);
    const Bytes rle = fg_encode_picture(values.data(), pw, ph);
    // At x = -5 only the picture's last column is left, and at 17 its first three. At y = 9 the
    // fourth row would be canvas row -1, and at -2 the two lowest rows fall off the bottom.
    struct Case {
        const char* what;
        int x, y;         // sprite position (y from the bottom)
        bool flip;
        // Canvas row of the first data row when flipped; y is not used then.
        int top;
    } cases[] = {
        {"bottom row on the canvas's bottom row", 0, 0, false, 0},
        {"inside", 7, 3, false, 0},
        {"left edge cut", -5, 2, false, 0},
        {"right edge cut", 17, 2, false, 0},
        {"rows below the canvas lost", 3, -2, false, 0},
        {"rows above the canvas lost", 3, 9, false, 0},
        {"flip at the top", 2, 0, true, 0},
        {"flip past the bottom", 2, 0, true, 9},
        {"flip above the top", -2, 0, true, -3},
    };
    for (const Case& c : cases) {
        Canvas cv(20, 12);
        const Sprite s = sprite_of(rle, c.x, c.y, pw, ph);
        if (c.flip)
            sprite_draw_flip(&col.c, &s, cv.px.data(), cv.w, cv.h, c.top);
        else
            sprite_draw(&col.c, &s, cv.px.data(), cv.w, cv.h);
        Canvas want(20, 12);
        for (int r = 0; r < ph; ++r)  // r: data row, bottom row first
            for (int k = 0; k < pw; ++k) {
                // Unflipped, data row 0 lands on canvas row 11 - y and later rows go up; with y =
                // 3 the rows are 8, 7, 6 and 5. Flipped, row 0 lands on top and later rows go
                // down.
                const int cy = c.flip ? c.top + r : cv.h - 1 - c.y - r, cx = c.x + k;
                // The expected picture is clipped pixel by pixel, independently of how the drawing
                // code clips its runs.
                if (cx >= 0 && cx < cv.w && cy >= 0 && cy < cv.h)
                    want.px[size_t(cy) * cv.w + cx] = pal(values[size_t(ph - 1 - r) * pw + k]);
            }
        // The whole canvas is compared, so stray pixels beside the sprite fail the test too.
        EXPECT_EQ(cv.px, want.px) << c.what;
    }
}

TEST(Sprites, RunLengthCodes) {
    Colours col(0, 0);
    // 8 x 4 canvas; the sprite sits at x = 1, y = 0, 6 wide and 3 high.
    struct Case {
        const char* what;
        // A small byte skips that many columns and a byte near 0xFF starts a literal run of 256
        // minus its value, so 0xFE is followed by two pixels. 0 ends the row, and the next two
        // bytes, high byte first, say how many rows to go up.
        Bytes rle;
        std::vector<std::string> rows;  // canvas rows top to bottom: '.' untouched, digit = palette index
    } cases[] = {
        {"skip, literal, end of row", {2, 0xFE, 1, 2, 0, 0, 1, 0xFF, 3}, {"........", "........", ".3......", "...12..."}},
        {"advance 2 leaves an empty row", {0xFF, 4, 0, 0, 2, 0xFF, 5}, {"........", ".5......", "........", ".4......"}},
        {"advance 0 restarts the row", {0xFD, 1, 2, 3, 0, 0, 0, 0xFF, 7}, {"........", "........", "........", ".723...."}},
        {"end of row as the last byte", {0xFF, 6, 0}, {"........", "........", "........", ".6......"}},
        {"end of row with one advance byte", {0xFF, 6, 0, 0}, {"........", "........", "........", ".6......"}},
        {"literal run cut at the data's end", {1, 0xF0, 8, 9}, {"........", "........", "........", "..89...."}},
        {"height reached: later rows ignored", {0xFF, 1, 0, 0, 1, 0xFF, 2, 0, 0, 1, 0xFF, 3, 0, 0, 1, 0xFF, 4},
         {"........", ".3......", ".2......", ".1......"}},
        {"skips past the right edge", {7, 0xFE, 1, 2, 0, 0, 1, 0xFF, 5}, {"........", "........", ".5......", "........"}},
    };
    for (const Case& c : cases) {
        // Columns are offset by the sprite's x of 1. In the first case a skip of 2 puts the
        // literal 1, 2 in canvas columns 3 and 4, and the row code 0, 0, 1 moves up one row, where
        // 3 lands in column 2.
        Canvas cv(8, 4, 0);
        // A height of 3 leaves the canvas's top row free, so a fourth data row would be visible if
        // it were drawn.
        const Sprite s = sprite_of(c.rle, 1, 0, 6, 3);
        sprite_draw(&col.c, &s, cv.px.data(), cv.w, cv.h);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const char ch = c.rows[y][x];
                EXPECT_EQ(cv.at(x, y), ch == '.' ? 0u : pal(ch - '0')) << c.what << " at " << x << "," << y;
            }
    }
}

// sprite_reach is where the drawn runs end, whatever the width says: every
// drawn pixel lies left of x + reach and the rightmost one just left of it.
TEST(Sprites, ReachIsWhereTheRunsEnd) {
    Colours col(0, 0);
    const struct {
        const char* what;
        Bytes rle;
        // Columns from the sprite's left edge to the end of its furthest literal run. A skip of 9
        // and a literal of 3 reach 12 although the width is 6; trailing skips add nothing, and a
        // cut run counts only the pixels it has.
        int reach;
    } cases[] = {
        {"skip and literal", {2, 0xFE, 1, 2, 0, 0, 1, 0xFF, 3}, 4},
        {"runs past the width", {0xFF, 1, 0, 0, 1, 9, 0xFD, 1, 2, 3}, 12},
        {"literal cut at the data's end", {1, 0xF0, 8, 9}, 3},
        {"rows past the height not counted", {0xFF, 1, 0, 0, 1, 0xFF, 2, 0, 0, 1, 0xFF, 3, 0, 0, 1, 30, 0xFF, 4}, 1},
        {"only skips", {5, 7}, 0},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        const Sprite s = sprite_of(c.rle, 3, 0, 6, 3);
        EXPECT_EQ(sprite_reach(&s), c.reach) << c.what;
        // 64 columns are enough for the longest case, so clipping cannot hide a pixel.
        Canvas cv(64, 4, 0);
        sprite_draw(&col.c, &s, cv.px.data(), cv.w, cv.h);
        // Starts at the sprite's x, so a sprite that draws nothing gives a reach of 0.
        int right = 3;
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x)
                if (cv.at(x, y) != 0) right = std::max(right, x + 1);
        EXPECT_EQ(right, 3 + c.reach) << c.what;
    }
}

TEST(Sprites, NothingDrawnForEmptyOrDegenerateSprites) {
    Colours col(0, 0);
    const Bytes rle{0xFF, 9};
    Sprite cases[5];
    // Starts from a drawable sprite, so each line below introduces a single reason to draw
    // nothing.
    for (Sprite& s : cases) s = sprite_of(rle, 0, 0, 4, 4);
    cases[0].data = nullptr;
    cases[1].size = 0;
    cases[2].width = 0;
    cases[3].height = -1;
    cases[4].width = -3;
    for (const Sprite& s : cases) {
        Canvas cv(4, 4, 0);
        sprite_draw(&col.c, &s, cv.px.data(), cv.w, cv.h);
        sprite_draw_flip(&col.c, &s, cv.px.data(), cv.w, cv.h, 0);
        EXPECT_EQ(cv.px, Canvas(4, 4, 0).px);
    }
    // The sprite is valid here; it is the canvas that lacks columns or pixels.
    const Sprite ok = sprite_of(rle, 0, 0, 4, 4);
    Canvas cv(4, 4, 0);
    sprite_draw(&col.c, &ok, cv.px.data(), 0, 4);  // a canvas without columns
    sprite_draw(&col.c, &ok, nullptr, 4, 4);
    EXPECT_EQ(cv.px, Canvas(4, 4, 0).px);
}

TEST(Sprites, ColourTablesShadeTheBackground) {
    // Background pixel 0x00A8_3010: red5 21, green5 6, blue5 2 -> inverse
    // map index (21 * 8 + 2) = 170.
    const uint32_t bg = 0x00A83010;
    const int b = 170;
    // Gives the colour that value v takes over this background: entry v * 256 + b plus the table's
    // salt. For slot 1 and v = 200 that is 51370 + 2000 = 53370, or 20602 in 15 bits.
    auto entry = [&](int table_slot, int v) { return expand15((v * 256 + b + 1000 * (table_slot + 1)) & 0x7FFF); };
    struct Case {
        const char* what;
        int big, small;
        // table 0 means no shading, 128 and up select a big table counted from 128, and small
        // tables are numbered from 1. A number without a loaded table falls back to the palette.
        uint8_t table, value;
        // For value 16 the entry is 16 * 256 + 170 = 4266, just past the 4096 entries of a small
        // table. With two small tables it lands on entry 170 of the second; with one it is outside
        // the block, and the palette colour is used.
        uint32_t want;
    } cases[] = {
        {"no table", 2, 1, 0, 7, pal(7)},
        {"big table 0", 2, 1, 128, 7, entry(0, 7)},
        {"big table 1", 2, 1, 129, 200, entry(1, 200)},
        {"small table 1 after the big ones", 2, 1, 1, 7, entry(2, 7)},
        {"small table 2 of two", 1, 2, 2, 15, entry(2, 15)},
        // value 16 of small table 1 is entry 16 * 256 + b: the second table's entry b
        {"small value 16 reads on into the next table", 0, 2, 1, 16, expand15((b + 2000) & 0x7FFF)},
        {"entry beyond the block: palette", 0, 1, 1, 16, pal(16)},
        {"table 130 with two big tables and no small ones", 2, 0, 130, 7, pal(7)},
        {"small table that was not loaded", 1, 0, 1, 7, pal(7)},
        {"big table 3 of 4", 4, 0, 131, 255, entry(3, 255)},
    };
    for (const Case& c : cases) {
        Colours col(c.big, c.small);
        const Bytes rle{0xFF, c.value};
        const Sprite s = sprite_of(rle, 0, 0, 1, 1, c.table);
        // The fill matters here, because the shading lookup depends on the pixel already on the
        // canvas.
        Canvas cv(1, 1, bg);
        sprite_draw(&col.c, &s, cv.px.data(), 1, 1);
        EXPECT_EQ(cv.at(0, 0), c.want) << c.what;
    }
}

// ---- loading from an archive ----

struct Archive {
    // Has to stay declared above path, whose initialiser uses it.
    bft::TempDir dir;
    L96Builder b;
    L96Layout layout;
    std::string path = dir / "TEST.L96";
    Archive() {
        b.name = "TEST";
        // The bytes wrap at 256. Colour 1 takes bytes 3 to 5, that is 21, 28 and 35, which the
        // loading test checks.
        for (int i = 0; i < 768; ++i) b.palette[i] = uint8_t(i * 7);
        b.colour_map.resize(SPRITE_INVERSE_MAP_SIZE);
        for (size_t k = 0; k < b.colour_map.size(); ++k) b.colour_map[k] = uint8_t(k * 13 + 5);
        b.add_segment(0, 1);
    }
    // Fills each table with its own byte value, so the order of the loaded tables can be told.
    // Call it before write().
    void tables(int big, int small) {
        for (int t = 0; t < big; ++t) b.shade_tables.push_back(Bytes(SPRITE_BIG_TABLE_SIZE, uint8_t(0x10 + t)));
        for (int t = 0; t < small; ++t) b.blend_tables.push_back(Bytes(SPRITE_SMALL_TABLE_SIZE, uint8_t(0x80 + t)));
    }
    // Also fills layout, whose offsets tell the truncation test where to cut.
    bool write() { return b.write(path, &layout); }
};

TEST(SpritesLoad, ReadsPaletteMapAndTables) {
    struct Case {
        int big, small;
        int header_big;  // patched count; -1 keeps what the builder wrote
        int want_big, want_small;
    } cases[] = {
        {2, 1, -1, 2, 1},
        {0, 0, -1, 0, 0},
        {0, 3, -1, 0, 3},
        {4, 4, 7, 4, 4},  // a header counting 7 big tables loads 4
    };
    for (const Case& c : cases) {
        Archive a;
        a.tables(c.big, c.small);
        // The patch has to precede write(), since it changes the header the builder puts out. Even
        // with the excessive count, the four small tables must still be found at their proper
        // place.
        if (c.header_big >= 0) a.b.patch_u8(L96H_SHADE_COUNT, uint8_t(c.header_big));
        ASSERT_TRUE(a.write());
        L96File f{};
        ASSERT_EQ(l96_open(&f, a.path.c_str()), 0);
        SpriteColours col{};
        ASSERT_EQ(sprites_load(&col, &f), 0);
        EXPECT_EQ(col.big_count, c.want_big);
        EXPECT_EQ(col.small_count, c.want_small);
        EXPECT_EQ(col.tables_size, c.want_big * SPRITE_BIG_TABLE_SIZE + c.want_small * SPRITE_SMALL_TABLE_SIZE);
        EXPECT_EQ(std::memcmp(col.palette, a.b.palette.data(), 768), 0);
        // Expects the three palette bytes packed as red, green, blue below an opaque alpha.
        EXPECT_EQ(col.colours[1], 0xFF000000u | 21u << 16 | 28u << 8 | 35u);
        EXPECT_EQ(std::memcmp(col.inverse_map, a.b.colour_map.data(), SPRITE_INVERSE_MAP_SIZE), 0);
        // One byte from inside each table is enough to identify it, as its bytes are all equal.
        for (int t = 0; t < c.want_big; ++t) EXPECT_EQ(col.tables[t * SPRITE_BIG_TABLE_SIZE + 99], 0x10 + t);
        for (int t = 0; t < c.want_small; ++t)
            EXPECT_EQ(col.tables[c.want_big * SPRITE_BIG_TABLE_SIZE + t * SPRITE_SMALL_TABLE_SIZE + 99], 0x80 + t);
        // Freeing must also clear the pointers, so that col does not keep addresses of released
        // memory.
        sprites_free(&col);
        EXPECT_EQ(col.inverse_map, nullptr);
        EXPECT_EQ(col.tables, nullptr);
        l96_close(&f);
    }
}

TEST(SpritesLoad, UnreadableTablesFailCleanly) {
    Archive a;
    a.tables(2, 1);
    ASSERT_TRUE(a.write());
    // The intact file is kept in memory, because each case overwrites the one on disk with a
    // shorter prefix of it.
    const Bytes whole = bft::read_file(a.path);
    struct Case {
        const char* what;
        uint64_t cut;  // file length
    } cases[] = {
        {"colour map cut", a.layout.sprite_offset + 1000},
        {"second big table cut", a.layout.shade_offset + SPRITE_BIG_TABLE_SIZE + 5},
        {"small table cut", a.layout.blend_offset + 100},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(bft::write_file(a.path, Bytes(whole.begin(), whole.begin() + c.cut)));
        L96File f{};
        // Opening still succeeds on the cut file, so the error has to come from sprites_load.
        ASSERT_EQ(l96_open(&f, a.path.c_str()), 0) << c.what;
        SpriteColours col{};
        // A leftover count shows whether a failed load resets the structure or leaves old values
        // in it.
        col.big_count = 99;
        testing::internal::CaptureStderr();
        EXPECT_EQ(sprites_load(&col, &f), -1) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "sprites: cannot read colour tables\n") << c.what;
        EXPECT_EQ(col.inverse_map, nullptr);
        EXPECT_EQ(col.tables, nullptr);
        EXPECT_EQ(col.big_count, 0);
        // Cleanup after a failed load must work, just as it must for a zeroed structure and for
        // null.
        sprites_free(&col);
        l96_close(&f);
    }
    SpriteColours zero{};
    sprites_free(&zero);
    sprites_free(nullptr);
}

// ---- foreground chunks ----

FgEntry entry(int16_t id, uint8_t kind, int x, int y, const Bytes& picture, int w = 2, int h = 2) {
    // An empty picture makes an entry without sprite data, which parsing reports as a null
    // pointer.
    FgEntry e;
    e.sprite.id = id;
    e.sprite.kind = kind;
    e.sprite.x = int16_t(x);
    e.sprite.y = int16_t(y);
    e.sprite.width = int16_t(w);
    e.sprite.height = int16_t(h);
    e.picture = picture;
    return e;
}

// Stores v low byte first. The tests below use it to patch a record: its count is at 4 and its
// body size at 8, and the first entry, at 12, has its picture's offset at + 4 and length at + 8.
void put32le(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST(ForegroundParse, CarriesEveryFieldAndPointsIntoTheChunk) {
    FgEntry e = entry(-7, 2, -300, 1234, {0xFE, 1, 2}, 17, 9);
    Sprite& s = e.sprite;
    s.flags = 0x80000140u;
    // Negative values and the limits of the types would reveal a field read with the wrong width
    // or sign.
    s.box[0] = -1, s.box[1] = 2, s.box[2] = 300, s.box[3] = -32768;
    s.pos[0] = -100000, s.pos[1] = 7, s.pos[2] = 2147483647;
    s.extra = 0xA5;
    for (int k = 0; k < 12; ++k) s.params[k] = int16_t(k * 1000 - 5000);
    s.table = 129;
    // Three records: one with two sprites, an empty one and one with a single sprite. The empty
    // one still counts as a layer.
    const Bytes chunk = fg_write_chunk({{e, entry(3, 4, 0, 0, {})}, {}, {entry(1, 8, 5, 5, {0xFF, 9})}});
    SpriteLayer layers[4];
    ASSERT_EQ(fg_parse(chunk.data(), chunk.size(), layers, 4), 3);
    ASSERT_EQ(layers[0].count, 2);
    const Sprite& p = layers[0].sprites[0];
    EXPECT_EQ(p.id, -7);
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.flags, 0x80000140u);
    EXPECT_EQ(p.x, -300);
    EXPECT_EQ(p.y, 1234);
    EXPECT_EQ(p.width, 17);
    EXPECT_EQ(p.height, 9);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.box[k], s.box[k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.pos[k], s.pos[k]);
    EXPECT_EQ(p.extra, 0xA5);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(p.params[k], s.params[k]);
    EXPECT_EQ(p.table, 129);
    ASSERT_EQ(p.size, 3u);
    // The picture follows the 12-byte header and two 88-byte entries, at byte 188. The pointer
    // leads into the chunk itself, so the chunk must outlive the layers.
    EXPECT_EQ(p.data, chunk.data() + 12 + 2 * 88);
    EXPECT_EQ(layers[0].sprites[1].data, nullptr) << "no picture";
    EXPECT_EQ(layers[1].count, 0);
    ASSERT_EQ(layers[2].count, 1);
    EXPECT_EQ(layers[2].sprites[0].kind, 8);
    ASSERT_NE(layers[2].sprites[0].data, nullptr);
    EXPECT_EQ(layers[2].sprites[0].data[1], 9);
}

TEST(ForegroundParse, DamagedRecordsAndEntries) {
    const Bytes pic{0xFF, 1};
    const std::vector<FgEntry> three = {entry(0, 1, 0, 0, pic), entry(1, 1, 0, 0, pic), entry(2, 1, 0, 0, pic)};
    const Bytes rec = fg_write_record(three);  // 12 + 3 * 88 + 6 bytes, padded to 284
    struct Case {
        const char* what;
        Bytes chunk;
        int max_layers;
        // Its length is also the expected return value of fg_parse.
        std::vector<int> counts;  // sprites per accepted layer
    };
    std::vector<Case> cases;
    // A record header takes 12 bytes, so 11 cannot hold one.
    cases.push_back({"shorter than a header", Bytes(rec.begin(), rec.begin() + 11), 4, {}});
    cases.push_back({"no room for layers", rec, 0, {}});
    {
        // Count 3, body of 200 bytes: the third entry does not fit.
        Bytes c = rec;
        // 200 bytes have room for two entries of 88; the third would end at 264. The layer is kept
        // with the two that fit.
        put32le(c, 8, 200);
        cases.push_back({"third entry outside the body", c, 4, {2}});
    }
    {
        Bytes c = rec;
        c.insert(c.end(), rec.begin(), rec.end());
        // Half of the doubled chunk is where the second record starts, so this spoils its magic
        // and leaves the first record intact.
        c[c.size() / 2] = 'X';
        cases.push_back({"bad magic ends the list", c, 4, {3}});
    }
    {
        Bytes c = rec;
        c.insert(c.end(), rec.begin(), rec.end());
        // The count is signed, so these bytes read as -1.
        put32le(c, rec.size() + 4, 0xFFFFFFFFu);
        cases.push_back({"negative count ends the list", c, 4, {3}});
    }
    {
        Bytes c = rec;
        // The second record loses 8 bytes while its header still gives the full body size, so the
        // whole record is refused.
        c.insert(c.end(), rec.begin(), rec.end() - 8);
        cases.push_back({"body past the chunk ends the list", c, 4, {3}});
    }
    {
        Bytes c;
        for (int i = 0; i < 5; ++i) c.insert(c.end(), rec.begin(), rec.end());
        cases.push_back({"stops at max_layers", c, 2, {3, 3}});
    }
    {
        std::vector<FgEntry> many(70, entry(0, 1, 0, 0, pic));
        cases.push_back({"at most 64 sprites per layer", fg_write_record(many), 1, {64}});
    }
    for (const Case& c : cases) {
        // At least one element, so that data() is not null in the case with max_layers 0.
        std::vector<SpriteLayer> layers(std::max(1, c.max_layers));
        const int n = fg_parse(c.chunk.data(), c.chunk.size(), layers.data(), c.max_layers);
        // An ASSERT, because the loop after it indexes counts by n.
        ASSERT_EQ(n, int(c.counts.size())) << c.what;
        for (int i = 0; i < n; ++i) EXPECT_EQ(layers[i].count, c.counts[i]) << c.what << " layer " << i;
    }
}

TEST(ForegroundParse, PictureRangesOutsideTheChunkGetNoData) {
    // Offsets count from the record's header; the range may run past the
    // record's body as long as it stays inside the chunk.
    const std::vector<FgEntry> one = {entry(0, 1, 0, 0, {0xFF, 1, 0xFF, 2})};
    const Bytes rec = fg_write_record(one);  // picture at 100, 4 bytes, record 104 bytes
    struct Case {
        const char* what;
        int32_t offset, length;
        // Appending a second record lengthens the chunk from 104 to 208 bytes. The range from 100
        // to 150 then fits, though it leaves the first record; without it, 100 + 5 already ends
        // one byte too far.
        bool extra_record;
        bool has_data;
    } cases[] = {
        {"as written", 100, 4, false, true},
        {"offset 0", 0, 4, false, false},
        {"negative offset", -4, 4, false, false},
        {"length 0", 100, 0, false, false},
        {"negative length", 100, -1, false, false},
        {"one byte past the chunk", 100, 5, false, false},
        {"into the next record", 100, 50, true, true},
        {"huge offset", 0x7FFFFFFF, 0x7FFFFFFF, true, false},
    };
    for (const Case& c : cases) {
        Bytes chunk = rec;
        // In the last case offset and length add up to more than a signed 32-bit number holds, so
        // the range check must not overflow.
        put32le(chunk, 12 + 4, uint32_t(c.offset));
        put32le(chunk, 12 + 8, uint32_t(c.length));
        if (c.extra_record) chunk.insert(chunk.end(), rec.begin(), rec.end());
        SpriteLayer layers[2];
        // At least 1 rather than exactly 1, since the appended record forms a second layer.
        ASSERT_GE(fg_parse(chunk.data(), chunk.size(), layers, 2), 1) << c.what;
        const Sprite& s = layers[0].sprites[0];
        EXPECT_EQ(s.data != nullptr, c.has_data) << c.what;
        // A refused range must clear the size as well as the pointer.
        EXPECT_EQ(s.size, c.has_data ? uint64_t(c.length) : 0u) << c.what;
    }
}

TEST(ForegroundComposite, PassesByKind) {
    Colours col(0, 0);
    // Every sprite covers the single pixel; the last one drawn wins. Values
    // equal the list position + 1.
    struct Case {
        const char* what;
        // Bits 1 and 2 put a sprite in the first pass and bit 4 in the second, so kind 5 is drawn
        // twice. The last pass, on request, takes only kind 8 exactly: 9 belongs to the first
        // pass, and 24 to none.
        std::vector<uint8_t> kinds;
        int with_kind8;
        int want;  // palette index left on the pixel, 0 = untouched
    } cases[] = {
        {"actors before pictures over them", {4, 1}, 0, 1},
        {"kind 2 counts as an actor", {4, 2}, 0, 1},
        {"kind 8 only on request", {8}, 0, 0},
        {"kind 8 last when requested", {8, 4, 1}, 1, 1},
        {"kind 5 drawn in both passes", {4, 5}, 0, 2},
        {"kinds 0, 16 and 24 never drawn", {0, 16, 24}, 1, 0},
        {"kind 9 is an actor, not a kind 8", {9, 4}, 1, 2},
        {"empty layer", {}, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> pics;
        // All pictures are built before any sprite points to one, so the vector no longer grows
        // while the pointers are in use.
        for (size_t i = 0; i < c.kinds.size(); ++i) pics.push_back({0xFF, uint8_t(i + 1)});
        SpriteLayer layer{};
        layer.count = int(c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            layer.sprites[i] = sprite_of(pics[i], 0, 0, 1, 1);
            layer.sprites[i].kind = c.kinds[i];
        }
        Canvas cv(1, 1, 0);
        fg_composite(&col.c, &layer, cv.px.data(), 1, 1, c.with_kind8);
        EXPECT_EQ(cv.at(0, 0), c.want ? pal(c.want) : 0u) << c.what;
    }
}

TEST(ForegroundComposite, EncodedLayerRoundTrip) {
    // Pictures with transparent holes, encoded by the kit and drawn back.
    Colours col(0, 0);
    std::mt19937 rng(3);
    std::vector<FgEntry> entries;
    // Painted by the loop in list order. The sprites all have kind 4 and so share one pass, which
    // makes list order the drawing order too.
    Canvas want(600, 40, 0);
    for (int i = 0; i < 7; ++i) {
        int w = 3 + int(rng() % 200), h = 1 + int(rng() % 12);
        if (i == 6) w = 500, h = 4;
        std::vector<uint8_t> v(size_t(w) * h);
        // About a third of the pixels are 0, the holes through which earlier sprites must stay
        // visible.
        for (auto& x : v) x = (rng() % 3 == 0) ? 0 : uint8_t(1 + rng() % 255);
        if (i == 2)  // whole empty rows inside and at both ends
            for (int r : {0, 1, h / 2, h - 1}) std::fill(v.begin() + r * w, v.begin() + (r + 1) * w, 0);
        if (i == 6) {  // runs longer than one code holds: 500 opaque, then a 290-pixel gap
            for (int x = 0; x < w; ++x) v[x] = uint8_t(1 + x % 255);
            for (int x = 0; x < w; ++x) v[w + x] = (x >= 10 && x < 300) ? 0 : uint8_t(1 + x % 200);
        }
        // Random positions run from -20 to 599 and from -10 to 39 on a 600 x 40 canvas, so sprites
        // can be cut at its edges. The long-run sprite has a fixed place where it fits completely.
        const int x = i == 6 ? 40 : int(rng() % 620) - 20, y = i == 6 ? 5 : int(rng() % 50) - 10;
        entries.push_back(entry(int16_t(i), 4, x, y, fg_encode_picture(v.data(), w, h, 0), w, h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // The last picture row lies on canvas row 39 - y and row r lies h - 1 - r rows
                // above it.
                const int cx = x + c, cy = want.h - 1 - y - (h - 1 - r);
                if (v[size_t(r) * w + c] && cx >= 0 && cx < want.w && cy >= 0 && cy < want.h)
                    want.px[size_t(cy) * want.w + cx] = pal(v[size_t(r) * w + c]);
            }
    }
    const Bytes chunk = fg_write_chunk({entries});
    SpriteLayer layer;
    ASSERT_EQ(fg_parse(chunk.data(), chunk.size(), &layer, 1), 1);
    Canvas cv(600, 40, 0);
    fg_composite(&col.c, &layer, cv.px.data(), cv.w, cv.h, 0);
    EXPECT_EQ(cv.px, want.px);
}

TEST(ForegroundComposite, DamagedChunksNeverTouchOutsideTheBuffers) {
    // Truncations and byte flips of a real chunk, parsed and drawn with
    // colour tables on a small canvas: only the canvas may be written.
    Colours col(1, 2);
    std::mt19937 rng(11);
    std::vector<std::vector<FgEntry>> frames(3);
    for (auto& f : frames)
        for (int i = 0; i < 5; ++i) {
            const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 20);
            std::vector<uint8_t> v(size_t(w) * h);
            for (auto& x : v) x = (rng() % 4 == 0) ? 0 : uint8_t(rng());
            // The kind is 1, 2, 4 or 8, and positions may lie partly or wholly outside the 32 x 24
            // canvas.
            FgEntry e = entry(int16_t(i), uint8_t(1 << (rng() % 4)), int(rng() % 40) - 10, int(rng() % 30) - 10,
                              fg_encode_picture(v.data(), w, h, 0), w, h);
            e.sprite.table = uint8_t(rng() % 3 == 0 ? 0 : rng() % 2 ? 1 + rng() % 3 : 128 + rng() % 3);
            f.push_back(e);
        }
    const Bytes chunk = fg_write_chunk(frames);
    auto exercise = [&](const Bytes& c) {
        // Room for more layers than the three written; the parser must still keep to the limit it
        // is given.
        SpriteLayer layers[5];
        const int n = fg_parse(c.data(), c.size(), layers, 5);
        ASSERT_LE(n, 5);
        // Drawing starts one pixel in, so a write just before or just after the canvas changes a
        // guard.
        std::vector<uint32_t> canvas(32 * 24 + 2, 0xDEADBEEF);  // one guard pixel on each side
        for (int i = 0; i < n; ++i) {
            // Kind 8 is requested so that those sprites are drawn too.
            fg_composite(&col.c, &layers[i], canvas.data() + 1, 32, 24, 1);
            for (int k = 0; k < layers[i].count; ++k)
                sprite_draw_flip(&col.c, &layers[i].sprites[k], canvas.data() + 1, 32, 24, int(rng() % 40) - 10);
        }
        // These checks end only the lambda when they fail; the loops below carry on with the next
        // chunk.
        ASSERT_EQ(canvas.front(), 0xDEADBEEF);
        ASSERT_EQ(canvas.back(), 0xDEADBEEF);
    };
    // The step grows with the length: single bytes up to 32, where the first headers are, then
    // about a thirtieth of the length.
    for (size_t len = 0; len <= chunk.size(); len += 1 + len / 32) exercise(Bytes(chunk.begin(), chunk.begin() + len));
    for (int round = 0; round < 2000; ++round) {
        Bytes bad = chunk;
        // Overwrites one to six bytes at random places, so counts, offsets and run codes can all
        // be hit while the chunk keeps its length.
        for (int k = 0; k < 1 + round % 6; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        exercise(bad);
    }
}

}  // namespace
