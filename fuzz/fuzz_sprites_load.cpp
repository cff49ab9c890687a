// Loads the colour data of the input archive and draws a small picture
// through every colour table number, so that table offsets computed from
// damaged counts are exercised against the block actually loaded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/l96.h"
#include "data/sprites.h"
#include "fuzz_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_serve_archive(data, size);
    L96File f{};
    if (l96_open(&f, "LOGOS.L96") != 0) {
        fuzz_serve_archive(nullptr, 0);
        return 0;
    }
    SpriteColours c;
    std::memset(&c, 0x5a, sizeof c);
    if (sprites_load(&c, &f) != 0) {
        FUZZ_CHECK(fuzz_all_zero(c));
    } else {
        FUZZ_CHECK(c.inverse_map != nullptr && c.tables != nullptr);
        FUZZ_CHECK(c.big_count >= 0 && c.big_count <= SPRITE_MAX_TABLES);
        FUZZ_CHECK(c.small_count >= 0 && c.small_count <= SPRITE_MAX_TABLES);
        FUZZ_CHECK(c.tables_size ==
                   c.big_count * SPRITE_BIG_TABLE_SIZE + c.small_count * SPRITE_SMALL_TABLE_SIZE);
        FUZZ_CHECK(std::memcmp(c.palette, f.palette, sizeof c.palette) == 0);
        // Four literal pixels of the highest values, over a varied background.
        static const uint8_t picture[] = {0xFC, 0xFF, 0xF0, 0x10, 0x80, 0, 0, 1};
        std::vector<uint32_t> canvas(8 * 3);
        for (size_t i = 0; i < canvas.size(); i++) canvas[i] = uint32_t(i * 0x0A1B2C3Du);
        Sprite s{};
        s.kind = SPRITE_KIND_OVER;
        s.width = 4;
        s.height = 1;
        s.data = picture;
        s.size = sizeof picture;
        for (int table = 0; table < 256; table++) {
            s.table = uint8_t(table);
            s.x = int16_t(table % 6 - 1);
            sprite_draw(&c, &s, canvas.data(), 8, 3);
            sprite_draw_flip(&c, &s, canvas.data(), 8, 3, table % 4);
        }
    }
    sprites_free(&c);
    FUZZ_CHECK(fuzz_all_zero(c));
    sprites_free(&c);
    l96_close(&f);
    FUZZ_CHECK(fuzz_open_files() == 0);
    fuzz_serve_archive(nullptr, 0);
    return 0;
}
