// Writer of pack files (motion STEM.M60 and pre-rendered STEM.S60) for tests,
// benchmarks and the demo game, on the layout of data/pack.h.
//
// Fill a PackBuilder with one PackSegment per segment of the archive (an
// empty segment gets an all-zero index entry) and per frame its hash and its
// n items, then call bytes() or write(). Offsets are laid out as the engine's
// own generator does: header, index, the segment blocks in segment order,
// then the chunks in segment and frame order. Damaged packs are made by
// patching or truncating the bytes afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/pack.h"

// A 5000-byte motion record with named access to its planes.
struct MotionRecord {
    std::array<uint8_t, MOTION_RECORD> bytes{};
    void set(int plane, int row, int col, int value) {
        bytes[size_t(plane * MOTION_PLANE + row * MOTION_COLS + col)] = uint8_t(value);
    }
    // Every block: vectors (quarter pixels) to A and B and A's weight.
    void fill(int ax, int ay, int bx, int by, int weight);
};

struct PackFrame {
    uint32_t hash = 0;
    // The chunk's payloads, one per in-between; empty = no chunk (size 0).
    std::vector<std::vector<uint8_t>> items;
};

struct PackSegment {
    std::vector<uint32_t> group_first;  // first frame of each group; empty = no block
    std::vector<PackFrame> frames;
};

struct PackBuilder {
    int kind = PACK_MOTION;
    uint32_t per_frame = 3;
    std::vector<PackSegment> segments;

    std::vector<uint8_t> bytes() const;
    // Writes path + ".part" and renames it to path; false with *error.
    bool write(const std::string& path, std::string* error) const;
};

// Items for one frame of a motion pack: each record's payload as the engine
// stores it (compressed unless that gives nothing smaller).
std::vector<std::vector<uint8_t>> pack_motion_items(const std::vector<MotionRecord>& records);
// Offset of frame f's 16-byte entry of segment s in the bytes of b (for
// patching damaged packs); 0 when the segment has no block.
uint64_t pack_frame_entry_offset(const PackBuilder& b, int s, int f);
