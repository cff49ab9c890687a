// Writer of foreground layers: the run-length encoder for sprite pictures and
// the FG records that carry one frame's sprites each.
#pragma once
#include <cstdint>
#include <vector>

#include "data/sprites.h"
#include "kit/l96_writer.h"

// Run-length encodes a picture of width x height palette values given top
// row first (the encoding stores the bottom row first). Pixels equal to
// `transparent` (when 0 .. 255) become skips; empty rows are folded into the
// row advance, and trailing empty rows are not stored.
std::vector<uint8_t> fg_encode_picture(const uint8_t* values, int width, int height, int transparent = -1);

// One sprite of a record: every field of `sprite` except data and size,
// which come from `picture`.
struct FgEntry {
    Sprite sprite{};
    std::vector<uint8_t> picture;
};

// The bytes of one FG record (header, 88-byte entries, picture data), padded
// with zeros to a multiple of 4 so the next record can follow directly.
std::vector<uint8_t> fg_write_record(const std::vector<FgEntry>& entries);
// A foreground chunk: one record per frame, in order.
std::vector<uint8_t> fg_write_chunk(const std::vector<std::vector<FgEntry>>& frames);

// A picture group of the gameplay tables (explosions, HUD, crosshairs,
// weapons, streak colour): the pictures' entries in the foreground layout
// (x, y, width, height, table and the data's place), then their data, with
// data offsets counted from the payload's start.
L96PictureGroup fg_picture_group(int16_t kind, int16_t value, const std::vector<FgEntry>& pics);
