// Parses the input as a foreground chunk and draws every layer it yields,
// with and without colour tables, onto canvases of several shapes, bottom-up
// (fg_composite, sprite_draw) and top-down (sprite_draw_flip).
//
// Input: a configuration byte (bits 0-2 big tables, 3-5 small tables, 6 the
// kind-8 pass, 7 the layer limit), a byte choosing the canvas and the top
// row of the top-down drawing, then the chunk.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "data/sprites.h"
#include "fuzz_check.h"

namespace {

struct Canvas {
    int w, h;
};
constexpr Canvas kCanvases[] = {{320, 200}, {1, 1}, {7, 5}, {128, 256}};

// Colour data with every table count, each block exactly as large as the
// counts say, so a read past a table is caught.
struct Colours {
    SpriteColours c{};
    std::unique_ptr<uint8_t[]> inverse, tables;
};

const SpriteColours& colours_for(int big, int small) {
    static std::unique_ptr<Colours> cache[5][5];
    std::unique_ptr<Colours>& slot = cache[big][small];
    if (!slot) {
        slot = std::make_unique<Colours>();
        SpriteColours& c = slot->c;
        for (int i = 0; i < 256; i++) {
            c.palette[3 * i] = uint8_t(i);
            c.palette[3 * i + 1] = uint8_t(255 - i);
            c.palette[3 * i + 2] = uint8_t(i * 7);
            c.colours[i] = 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint8_t(i * 7);
        }
        slot->inverse.reset(new uint8_t[SPRITE_INVERSE_MAP_SIZE]);
        for (size_t i = 0; i < SPRITE_INVERSE_MAP_SIZE; i++) slot->inverse[i] = uint8_t(i * 31 >> 3);
        size_t size = big * SPRITE_BIG_TABLE_SIZE + small * SPRITE_SMALL_TABLE_SIZE;
        slot->tables.reset(new uint8_t[size ? size : 1]);
        for (size_t i = 0; i < (size ? size : 1); i++) slot->tables[i] = uint8_t(i * 13 + (i >> 9));
        c.inverse_map = slot->inverse.get();
        c.tables = slot->tables.get();
        c.tables_size = size;
        c.big_count = big;
        c.small_count = small;
    }
    return slot->c;
}

bool inside(const uint8_t* base, size_t size, const uint8_t* p, uint64_t len) {
    return p >= base && p <= base + size && len <= uint64_t(base + size - p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t cfg = data[0], sel = data[1];
    const int big = (cfg & 7) > 4 ? 4 : cfg & 7;
    const int small = (cfg >> 3 & 7) > 4 ? 4 : cfg >> 3 & 7;
    const int with_kind8 = cfg >> 6 & 1;
    const int max_layers = cfg & 0x80 ? 1 : 5;
    const Canvas cv = kCanvases[sel & 3];
    const int top = int8_t(sel) >> 2;

    // The chunk in an exactly sized copy, so a read past its end is caught.
    const size_t len = size - 2;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[len ? len : 1]);
    if (len) std::memcpy(chunk.get(), data + 2, len);

    std::unique_ptr<SpriteLayer[]> layers(new SpriteLayer[max_layers]);
    int n = fg_parse(chunk.get(), len, layers.get(), max_layers);
    FUZZ_CHECK(n >= 0 && n <= max_layers);
    FUZZ_CHECK(fg_parse(chunk.get(), len, layers.get(), 0) == 0);
    n = fg_parse(chunk.get(), len, layers.get(), max_layers);

    std::vector<uint32_t> canvas(size_t(cv.w) * cv.h, 0xFF102030u);
    const SpriteColours& plain = colours_for(0, 0);
    const SpriteColours& tabled = colours_for(big, small);
    for (int i = 0; i < n; i++) {
        const SpriteLayer& l = layers[i];
        FUZZ_CHECK(l.count >= 0 && l.count <= SPRITE_MAX_PER_LAYER);
        for (int k = 0; k < l.count; k++) {
            const Sprite& s = l.sprites[k];
            FUZZ_CHECK((s.data == nullptr) == (s.size == 0));
            if (s.data) FUZZ_CHECK(inside(chunk.get(), len, s.data, s.size));
        }
        fg_composite(&tabled, &l, canvas.data(), cv.w, cv.h, with_kind8);
        fg_composite(&plain, &l, canvas.data(), cv.w, cv.h, !with_kind8);
        for (int k = 0; k < l.count; k++) {
            sprite_draw(&tabled, &l.sprites[k], canvas.data(), cv.w, cv.h);
            sprite_draw_flip(&tabled, &l.sprites[k], canvas.data(), cv.w, cv.h, top);
        }
    }
    return 0;
}
