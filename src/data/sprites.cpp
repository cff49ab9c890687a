/*
 * Loads an archive's palette and colour tables and draws run-length-encoded pictures onto 32-bit
 * canvases. sprites_load must fill the colour object before drawing; it overwrites the pointers
 * without freeing them, so a loaded object goes through sprites_free first. fg_parse turns a chunk
 * into layers whose sprites point into that chunk, which must therefore outlive them, and
 * fg_composite draws such a layer through sprite_draw. Drawing and measuring share one walker of
 * the encoding, each_run, and differ in what they do with a run.
 */
#include "data/sprites.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/bytes.h"
#include "data/diag.h"
#include "data/l96.h"

// Pictures are run-length encoded, bottom row first, as signed code bytes:
// -128 .. -1 a literal run of -k pixel values, 1 .. 127 a run of k
// transparent pixels, 0 the end of a row followed by a big-endian 16-bit row
// advance.

namespace {

void release(SpriteColours* c) {
    std::free(c->inverse_map);
    std::free(c->tables);
    std::memset(c, 0, sizeof *c);
}

// The colour table a sprite asks for, clipped to the loaded block.
struct Table {
    const uint8_t* base = nullptr;
    uint64_t usable = 0;
};

// A null base tells the caller to draw plain palette colours. Big tables come first in the block
// and each takes the room of 16 small ones, so with two big tables, number 129 starts at 131072
// and small table 1 at 2 * 16 * 8192 = 262144.
Table table_for(const SpriteColours* c, uint8_t table) {
    if (table == 0 || !c->tables || !c->inverse_map) return {};
    const uint64_t offset = table >= 128 ? uint64_t(table - 128) * SPRITE_BIG_TABLE_SIZE
                                         : (uint64_t(c->big_count) * 16 + table - 1) * SPRITE_SMALL_TABLE_SIZE;
    if (offset >= c->tables_size) return {};
    return {c->tables + offset, c->tables_size - offset};
}

// Copies the top three bits into the low ones so the range stays full: 0 gives 0, 16 gives 132 and
// 31 gives 255.
constexpr uint32_t expand5(unsigned c5) { return (c5 << 3) | (c5 >> 2); }

// Every 15-bit table colour as an opaque 0xFFRRGGBB pixel.
struct Rgb555 {
    uint32_t px[32768];
    constexpr Rgb555() : px{} {
        for (unsigned e = 0; e < 32768; ++e)
            px[e] = 0xFF000000u | expand5(e >> 10 & 31) << 16 | expand5(e >> 5 & 31) << 8 | expand5(e & 31);
    }
};
constexpr Rgb555 kRgb555;

// The table entry for sprite value v over the canvas pixel bg. Whole is true
// when every entry of a 256 x 256 table lies inside the usable block.
template <bool Whole>
inline uint32_t shade(const SpriteColours* c, const Table& t, uint8_t v, uint32_t bg) {
    const unsigned idx15 = (bg >> 19 & 31) << 10 | (bg >> 11 & 31) << 5 | (bg >> 3 & 31);
    const uint64_t at = 2 * (uint64_t(v) * 256 + c->inverse_map[idx15]);
    // An entry past the block falls back to the plain colour. With Whole the largest offset is
    // 131070, so its two bytes still fit in 131072.
    if (!Whole && at + 2 > t.usable) return c->colours[v];
    return kRgb555.px[le_u16(t.base + at) & 0x7FFF];
}

// Walks the encoding: run(r, col, bytes, n) for each literal run of n
// palette indices at column col (from the picture's x) of data row r, until
// the data or the picture's rows end.
template <typename Run>
void each_run(const Sprite* s, Run run) {
    const uint8_t* d = s->data;
    const uint64_t size = s->size;
    uint64_t i = 0;
    int64_t r = 0, col = 0;
    while (i < size && r < s->height) {
        const int k = int8_t(d[i++]);
        if (k < 0) {
            // A run cut off by the end of the data is shortened to the bytes left, so the callback
            // is not handed bytes past them.
            const uint64_t n = std::min<uint64_t>(uint64_t(-k), size - i);
            run(r, col, d + i, n);
            col += int64_t(n);
            i += n;
        } else if (k > 0) {
            col += k;
        } else {
            if (size - i < 2) break;
            // An advance above 1 leaves rows untouched, and 0 goes back to the start of the same
            // row. The loop still ends, because every pass consumes at least one byte.
            r += be_u16(d + i);
            i += 2;
            col = 0;
        }
    }
}

// Draws the runs; row_of maps a data row to a canvas row.
template <typename RowOf>
void draw_rle(const SpriteColours* c, const Sprite* s, uint32_t* pixels, int width, int height, RowOf row_of) {
    // The picture's width only has to be positive: runs are clipped to the canvas, not to it,
    // while its height ends the walk.
    if (!c || !s || !pixels || !s->data || s->size == 0 || s->width <= 0 || s->height <= 0 || width <= 0 ||
        height <= 0)
        return;
    const Table table = table_for(c, s->table);
    int64_t row_r = -1;
    uint32_t* row = nullptr;
    each_run(s, [&](int64_t r, int64_t col, const uint8_t* px, uint64_t n) {
        if (r != row_r) {
            row_r = r;
            const int64_t y = row_of(r);
            row = (y >= 0 && y < height) ? pixels + size_t(y) * size_t(width) : nullptr;
        }
        if (!row) return;
        const int64_t left = s->x + col;
        // A run of 10 starting at column -3 draws its bytes 3 to 9 into columns 0 to 6. A run
        // wholly off the canvas leaves from >= to, so nothing is drawn.
        const int64_t from = std::max<int64_t>(0, -left);
        const int64_t to = std::min<int64_t>(int64_t(n), int64_t(width) - left);
        if (table.base && table.usable >= SPRITE_BIG_TABLE_SIZE)
            for (int64_t j = from; j < to; ++j) row[left + j] = shade<true>(c, table, px[j], row[left + j]);
        else if (table.base)
            for (int64_t j = from; j < to; ++j) row[left + j] = shade<false>(c, table, px[j], row[left + j]);
        else
            for (int64_t j = from; j < to; ++j) row[left + j] = c->colours[px[j]];
    });
}

// Reads up to byte 72 of an entry, so the caller must have checked that the entry fits. data and
// size stay empty here; fg_parse sets them after its own bounds check.
void fill_sprite(Sprite& s, const uint8_t* e) {
    s = Sprite{};
    s.id = le_i16(e);
    s.kind = e[2];
    s.flags = le_u32(e + 12);
    s.x = le_i16(e + 16);
    s.y = le_i16(e + 18);
    s.width = le_i16(e + 20);
    s.height = le_i16(e + 22);
    for (int k = 0; k < 4; ++k) s.box[k] = le_i16(e + 24 + 2 * k);
    for (int k = 0; k < 3; ++k) s.pos[k] = int32_t(le_u32(e + 32 + 4 * k));
    s.extra = e[44];
    for (int k = 0; k < 12; ++k) s.params[k] = le_i16(e + 48 + 2 * k);
    s.table = e[72];
}

}  // namespace

int sprites_load(SpriteColours* c, const L96File* archive) {
    if (!c) return -1;
    std::memset(c, 0, sizeof *c);
    if (!archive) return -1;
    std::memcpy(c->palette, archive->palette, sizeof c->palette);
    for (int i = 0; i < 256; ++i)
        c->colours[i] = 0xFF000000u | uint32_t(c->palette[3 * i]) << 16 | uint32_t(c->palette[3 * i + 1]) << 8 |
                        c->palette[3 * i + 2];
    if (!archive->ops.read_at) {  // not an open archive
        release(c);
        return -1;
    }
    const L96Header& h = archive->header;
    const uint32_t map_offset = h.sprite_offset;
    const uint32_t big_offset = h.shade_offset;
    const uint32_t small_offset = h.blend_offset;
    c->big_count = std::min<int>(h.shade_count, SPRITE_MAX_TABLES);
    c->small_count = std::min<int>(h.blend_count, SPRITE_MAX_TABLES);
    const uint64_t big_bytes = uint64_t(c->big_count) * SPRITE_BIG_TABLE_SIZE;
    const uint64_t small_bytes = uint64_t(c->small_count) * SPRITE_SMALL_TABLE_SIZE;
    c->tables_size = big_bytes + small_bytes;
    c->inverse_map = static_cast<uint8_t*>(std::malloc(SPRITE_INVERSE_MAP_SIZE));
    // At least one byte, because malloc(0) may return null and an archive without tables would
    // then look like a failed allocation.
    c->tables = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(c->tables_size, 1)));
    if (!c->inverse_map || !c->tables) {
        release(c);
        return -1;
    }
    // The small tables go directly behind the big ones, the layout table_for computes with; an
    // empty group is not read at all.
    const bool ok = l96_read(archive, map_offset, c->inverse_map, SPRITE_INVERSE_MAP_SIZE) == 0 &&
                    (big_bytes == 0 || l96_read(archive, big_offset, c->tables, big_bytes) == 0) &&
                    (small_bytes == 0 || l96_read(archive, small_offset, c->tables + big_bytes, small_bytes) == 0);
    if (!ok) {
        diag_error("sprites: cannot read colour tables\n");
        release(c);
        return -1;
    }
    return 0;
}

void sprites_free(SpriteColours* c) {
    if (c) release(c);
}

void sprite_draw(const SpriteColours* c, const Sprite* s, uint32_t* pixels, int width, int height) {
    if (!s) return;
    const int64_t bottom = int64_t(height) - 1 - s->y;
    draw_rle(c, s, pixels, width, height, [bottom](int64_t r) { return bottom - r; });
}

int sprite_reach(const Sprite* s) {
    if (!s || !s->data || s->size == 0 || s->width <= 0 || s->height <= 0) return 0;
    int64_t reach = 0;
    each_run(s, [&](int64_t, int64_t col, const uint8_t*, uint64_t n) { reach = std::max(reach, col + int64_t(n)); });
    return int(std::min<int64_t>(reach, 1 << 20));
}

void sprite_draw_flip(const SpriteColours* c, const Sprite* s, uint32_t* pixels, int width, int height, int top) {
    draw_rle(c, s, pixels, width, height, [top](int64_t r) { return int64_t(top) + r; });
}

int fg_parse(const uint8_t* data, size_t size, SpriteLayer* layers, int max_layers) {
    if (!data || !layers || max_layers < 1 || size < FG_HEADER_SIZE) return 0;
    static constexpr uint8_t magic[4] = {'F', 'G', ' ', 0};
    int accepted = 0;
    size_t p = 0;
    while (size - p >= FG_HEADER_SIZE) {
        const uint8_t* rec = data + p;
        const int32_t count = int32_t(le_u32(rec + 4));
        const int32_t body = int32_t(le_u32(rec + 8));
        // A malformed record ends the parse but keeps the layers accepted before it.
        if (std::memcmp(rec, magic, 4) != 0 || count < 0 || body < 0) break;
        if (uint64_t(body) > size - p - FG_HEADER_SIZE) break;
        SpriteLayer& layer = layers[accepted];
        layer.count = 0;
        for (int32_t e = 0; e < count && layer.count < SPRITE_MAX_PER_LAYER; ++e) {
            // count may promise more entries than the body holds; only whole entries inside it are
            // read.
            if ((uint64_t(e) + 1) * FG_ENTRY_SIZE > uint64_t(body)) break;
            const uint8_t* entry = rec + FG_HEADER_SIZE + size_t(e) * FG_ENTRY_SIZE;
            Sprite& s = layer.sprites[layer.count++];
            fill_sprite(s, entry);
            const int32_t off = int32_t(le_u32(entry + 4));
            const int32_t len = int32_t(le_u32(entry + 8));
            // The offset counts from the record's start and the bound is the end of the chunk, so
            // a picture may lie beyond its own record's body. Otherwise data stays null and the
            // sprite draws nothing.
            if (off >= 1 && len >= 1 && uint64_t(off) + uint64_t(len) <= size - p) {
                s.data = rec + off;
                s.size = uint64_t(len);
            }
        }
        if (++accepted == max_layers) break;
        // Records start on multiples of four: a body of 89 bytes makes 101 with the header,
        // rounded up to 104.
        const uint64_t step = (FG_HEADER_SIZE + uint64_t(body) + 3) & ~uint64_t(3);
        if (step > size - p) break;
        p += size_t(step);
    }
    return accepted;
}

void fg_composite(const SpriteColours* c, const SpriteLayer* layer, uint32_t* pixels, int width, int height,
                  int with_kind8) {
    if (!layer) return;
    const int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    // Separate passes fix the drawing order whatever the order in the layer; within a pass later
    // sprites go over earlier ones. A kind with bits from both masks, such as 5, is drawn in both.
    for (int i = 0; i < n; ++i)
        if (layer->sprites[i].kind & 3) sprite_draw(c, &layer->sprites[i], pixels, width, height);
    for (int i = 0; i < n; ++i)
        if (layer->sprites[i].kind & 4) sprite_draw(c, &layer->sprites[i], pixels, width, height);
    if (with_kind8)
        for (int i = 0; i < n; ++i)
            if (layer->sprites[i].kind == 8) sprite_draw(c, &layer->sprites[i], pixels, width, height);
}
