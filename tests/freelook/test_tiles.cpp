// Tile loading with one decoder for every tile: whatever tile came before,
// a tile decodes exactly as it does into a freshly created object, and a
// tile that fails leaves its rows as the earlier panorama left them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "freelook/freelook.h"
#include "kit/bytes.h"
#include "kit/cinepak_enc.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int T = 128;  // tile side

Bytes chunk(uint8_t id, const Bytes& body) {
    Bytes o{id, 0};
    kit::push_be16(o, uint16_t(body.size() + 4));
    o.insert(o.end(), body.begin(), body.end());
    return o;
}

// A 128-wide strip over rows top .. bottom - 1.
Bytes strip(const std::vector<Bytes>& chunks, int top, int bottom) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes o{0x10, 0};
    for (int v : {int(body.size()) + 12, top, 0, bottom, T}) kit::push_be16(o, uint16_t(v));
    o.insert(o.end(), body.begin(), body.end());
    return o;
}

// A 128x128 frame; flags bit 0 gives every strip its own codebooks.
Bytes frame(uint8_t flags, const std::vector<Bytes>& strips) {
    Bytes o{flags, 0, 0, 0};
    for (int v : {T, T, int(strips.size())}) kit::push_be16(o, uint16_t(v));
    for (const Bytes& s : strips) o.insert(o.end(), s.begin(), s.end());
    return o;
}

// Colour codebook chunk (id 0x20 V4, 0x22 V1) of n entries derived from seed.
Bytes colour_book(uint8_t id, int n, int seed) {
    Bytes b;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 6; k++) b.push_back(uint8_t(seed * 37 + i * 11 + k * 53));
    return chunk(id, b);
}

// V1-only vectors painting every block of `rows` rows with entries i + k.
Bytes v1_vectors(int rows, int k) {
    Bytes b;
    for (int i = 0; i < (T / 4) * (rows / 4); i++) b.push_back(uint8_t(i + k));
    return chunk(0x32, b);
}

Bytes encoded(int seed, int strips, int grey) {
    std::vector<uint32_t> px(size_t(T) * T);
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++)
            px[size_t(y) * T + x] = uint32_t(x * 2) << 16 | uint32_t((y * 2 + seed * 40) & 255) << 8 |
                                    uint32_t(((x + y) / 2 + seed * 90) & 255);
    CinepakEncOptions opt;
    opt.strips = strips;
    opt.grey = grey;
    opt.v1_only = 1;  // keeps the frame inside its slot
    CinepakEncoder enc;
    Bytes coded;
    EXPECT_EQ(cinepak_enc_init(&enc, T, T, &opt), 0);
    EXPECT_EQ(cinepak_enc_frame(&enc, px.data(), 1, &coded), 0);
    cinepak_enc_free(&enc);
    return coded;
}

Bytes slot_of(const Bytes& coded) {
    Bytes slot(FL_TILE_SLOT, 0);
    EXPECT_LE(coded.size() + 68, slot.size());
    kit::put_le32(slot.data(), uint32_t(coded.size()));
    std::copy(coded.begin(), coded.end(), slot.begin() + 68);
    return slot;
}

struct Kind {
    const char* name;
    Bytes slot;
};

// Tiles that leave a decoder in many states, and tiles whose picture shows
// any state that a fresh decoder would not have: codebooks never loaded,
// blocks an inter chunk keeps, rows no strip covers, the greyscale flag.
std::vector<Kind> kinds() {
    const Bytes books = colour_book(0x20, 120, 1), v1 = colour_book(0x22, 120, 2);
    Bytes damaged = frame(0, {strip({colour_book(0x22, 120, 5), v1_vectors(T, 3)}, 0, T)});
    damaged.resize(damaged.size() - 40);  // the vectors run out part way
    return {
        {"colour, 1 strip", slot_of(encoded(1, 1, 0))},
        {"colour, 2 strips", slot_of(encoded(2, 2, 0))},
        {"grey, 2 strips", slot_of(encoded(3, 2, 1))},
        {"own books per strip, 3 strips",
         slot_of(frame(1, {strip({books, v1, v1_vectors(48, 0)}, 0, 48), strip({colour_book(0x22, 120, 7), v1_vectors(40, 1)}, 48, 88),
                           strip({colour_book(0x22, 120, 9), v1_vectors(40, 2)}, 88, T)}))},
        {"damaged vectors", slot_of(damaged)},
        {"vectors without books", slot_of(frame(0, {strip({v1_vectors(T, 4)}, 0, T)}))},
        {"second strip without its books",
         slot_of(frame(1, {strip({colour_book(0x22, 120, 4), v1_vectors(64, 0)}, 0, 64), strip({v1_vectors(64, 9)}, 64, T)}))},
        {"inter chunk keeping every block", slot_of(frame(0, {strip({chunk(0x31, Bytes(4 * 32, 0))}, 0, T)}))},
        {"one strip over the top half", slot_of(frame(0, {strip({v1, v1_vectors(64, 6)}, 0, 64)}))},
    };
}

std::vector<uint32_t> tile_pixels(const FreeLook& fl, int index) {
    const uint32_t* p = fl.tiles + size_t(FL_TILES - 1 - index) * T * T;
    return {p, p + size_t(T) * T};
}

TEST(FlTiles, EveryTileDecodesAsIntoAFreshObjectWhateverCameBefore) {
    const std::vector<Kind> ks = kinds();
    // Each kind fresh: its result and, when it loads, its pixels; the same
    // when the object was made without its texture (the load makes it black).
    std::vector<int> fresh_rc;
    std::vector<std::vector<uint32_t>> fresh_px;
    for (const Kind& k : ks) {
        SCOPED_TRACE(k.name);
        for (bool texture : {true, false}) {
            FreeLook fl{};
            ASSERT_EQ(fl_init(&fl, texture), 0);
            ASSERT_EQ(fl.tiles != nullptr, texture);
            const int rc = fl_load_tile(&fl, 7, k.slot.data(), k.slot.size());
            ASSERT_NE(fl.tiles, nullptr);
            if (texture) {
                fresh_rc.push_back(rc);
                fresh_px.push_back(tile_pixels(fl, 7));
            } else {
                EXPECT_EQ(rc, fresh_rc.back());
                EXPECT_TRUE(tile_pixels(fl, 7) == fresh_px.back());
            }
            fl_free(&fl);
        }
    }
    EXPECT_EQ(fresh_rc[4], -1);  // the damaged tile
    // One object for every pair: a tile loaded over another with the same
    // decoder, at the same index and at a different one.
    FreeLook fl{};
    ASSERT_EQ(fl_init(&fl), 0);
    for (size_t a = 0; a < ks.size(); a++)
        for (size_t b = 0; b < ks.size(); b++)
            for (int index : {7, 40}) {
                SCOPED_TRACE(std::string(ks[a].name) + " then " + ks[b].name + " at " + std::to_string(index));
                ASSERT_EQ(fl_load_tile(&fl, 7, ks[a].slot.data(), ks[a].slot.size()), fresh_rc[a]);
                const std::vector<uint32_t> before = tile_pixels(fl, index);
                ASSERT_EQ(fl_load_tile(&fl, index, ks[b].slot.data(), ks[b].slot.size()), fresh_rc[b]);
                EXPECT_TRUE(tile_pixels(fl, index) == (fresh_rc[b] == 0 ? fresh_px[b] : before));
            }
    fl_free(&fl);
}

// Where no view is drawn, tiles are only checked: each kind, one after the
// other in one object, gets the result a drawing object gives it, and no
// texture is made.
TEST(FlTiles, CheckingGivesEveryTileItsResultWithoutATexture) {
    FreeLook drawing{}, checking{};
    ASSERT_EQ(fl_init(&drawing), 0);
    ASSERT_EQ(fl_init(&checking, false), 0);
    checking.check_only = 1;
    for (int round = 0; round < 2; round++)
        for (const Kind& k : kinds()) {
            SCOPED_TRACE(k.name);
            EXPECT_EQ(fl_load_tile(&checking, 7, k.slot.data(), k.slot.size()),
                      fl_load_tile(&drawing, 7, k.slot.data(), k.slot.size()));
        }
    EXPECT_EQ(checking.tiles, nullptr);
    fl_free(&drawing);
    fl_free(&checking);
}

}  // namespace
