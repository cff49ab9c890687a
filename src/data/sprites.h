// Sprites and foreground layers: the colour data of an archive (palette,
// inverse colour map, colour tables), run-length-encoded pictures drawn onto
// 32-bit canvases, and the per-frame foreground layers of a group.
#pragma once
#include <cstddef>
#include <cstdint>

struct L96File;

constexpr int SPRITE_MAX_PER_LAYER = 64;
constexpr size_t SPRITE_INVERSE_MAP_SIZE = 32768;
constexpr size_t SPRITE_BIG_TABLE_SIZE = 131072;  // 256 x 256 entries of 16 bits
constexpr size_t SPRITE_SMALL_TABLE_SIZE = 8192;  // 16 x 256 entries of 16 bits
constexpr int SPRITE_MAX_TABLES = 4;              // of each size
constexpr size_t FG_HEADER_SIZE = 12;
constexpr size_t FG_ENTRY_SIZE = 88;

// Sprite kinds: actor pictures, pictures over the actors, and pictures drawn
// only when no gameplay layer runs.
enum : uint8_t { SPRITE_KIND_ACTOR1 = 1, SPRITE_KIND_ACTOR2 = 2, SPRITE_KIND_OVER = 4, SPRITE_KIND_EXTRA = 8 };

struct SpriteColours {
    uint8_t palette[256 * 3];  // red, green, blue per index
    uint32_t colours[256];     // 0xFF000000 | red << 16 | green << 8 | blue
    uint8_t* inverse_map;      // 32768 bytes, owned: palette index per 15-bit colour
    uint8_t* tables;           // owned: big colour tables, then small ones
    uint64_t tables_size;
    int big_count;             // 0 .. 4
    int small_count;           // 0 .. 4
};

struct Sprite {
    int16_t id;      // actor number; negative: no actor
    uint8_t kind;    // 1, 2 actor; 4 over the actors; 8 drawn only on request
    uint32_t flags;  // actor flags for the gameplay layer
    int16_t x;       // canvas column of the left edge
    int16_t y;       // rows between the picture's bottom row and the canvas's bottom row
    int16_t width, height;
    int16_t box[4];  // left, top, right, bottom
    int32_t pos[3];
    uint8_t extra;
    int16_t params[12];
    uint8_t table;        // 0 none; 1 .. 127 small table; 128 .. 255 big table + 128
    const uint8_t* data;  // run-length-encoded picture, not owned; null: nothing to draw
    uint64_t size;
};

struct SpriteLayer {
    int count;  // 0 .. 64
    Sprite sprites[SPRITE_MAX_PER_LAYER];
};

// Fills the colour data from an open archive; 0, or -1 (object left zero).
int sprites_load(SpriteColours* colours, const L96File* archive);
// Releases the owned blocks and zeroes the object; accepts a zeroed or null one.
void sprites_free(SpriteColours* colours);

// How far right of its x the picture's runs reach (its widest row's end),
// 0 when it draws nothing; its rows are its height at most.
int sprite_reach(const Sprite* sprite);
// Draws bottom-up: data row r lands on canvas row height - 1 - y - r.
void sprite_draw(const SpriteColours* colours, const Sprite* sprite, uint32_t* pixels, int width, int height);
// Draws top-down: data row r lands on canvas row top + r; y is not used.
void sprite_draw_flip(const SpriteColours* colours, const Sprite* sprite, uint32_t* pixels, int width, int height,
                      int top);

// Parses a foreground chunk into at most max_layers layers; returns how many
// records were accepted. Sprite data points into the chunk.
int fg_parse(const uint8_t* data, size_t size, SpriteLayer* layers, int max_layers);
// Draws one layer: kinds with bit 0 or 1, then kinds with bit 2, then (when
// with_kind8) kind 8.
void fg_composite(const SpriteColours* colours, const SpriteLayer* layer, uint32_t* pixels, int width, int height,
                  int with_kind8);
