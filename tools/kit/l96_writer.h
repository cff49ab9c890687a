// Writer of L96 archives for tests, benchmarks and the demo game.
//
// Fill an L96Builder (header fields, exits, palette, segments with their
// groups, scene records, colour tables, gameplay tables), then call build()
// for the bytes or write() for a file. Counts and offsets in the header are
// computed from the content; every header byte can still be patched after
// layout, and the result truncated, to make damaged archives.
//
// File layout: header, exit table, palette, segment table, group table, scene
// table, colour map, shade tables, blend tables, actor types, actors, sound
// clips, picture groups; then, from the next 2048-byte boundary, the groups of
// each segment in segment order. Every group part is whole 2048-byte sectors.
//
// Segments of type 2 or 6 with `prefetched` = 1 use the prefetched layout:
// groups 0 .. g-1 (g = 2 for type 6, 5 for type 2) are stored just before
// the segment's `start`, the groups after g from `start` on, and group g and
// the last group are not stored at all: the reader assembles them from the
// prefetch parts of other groups. With PrefetchFill::Auto the builder cuts
// the content of those two groups into the prefetch parts of their sources
// (groups 0 .. g-1 for group g; groups g+1 .. n-2 for the last group).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/l96.h"
#include "data/segment.h"

// ---- Video chunks ----

// One tick of video: a 68-byte chunk header and a Cinepak frame.
struct L96Chunk {
    std::array<int32_t, 7> camera{};  // header bytes 4..31
    uint32_t flags = 0;               // header bytes 32..35; bit 0 is read by the layers
    std::array<uint8_t, 32> rest{};   // header bytes 36..67, carried as is
    std::vector<uint8_t> frame;       // the whole frame, starting with its own header
    // The chunk header's length word; empty means frame.size().
    std::optional<uint32_t> length;
};

// A frame of `size` bytes (at least 4) whose header carries flags and the
// 24-bit big-endian length; the rest is `fill`. Enough for the chunk rules;
// real pictures come from the Cinepak writer.
std::vector<uint8_t> l96w_stub_frame(uint32_t size, uint8_t flags = 0, uint8_t fill = 0);
// The 68-byte chunk header of c.
std::array<uint8_t, L96_CHUNK_HEADER> l96w_chunk_header(const L96Chunk& c);
// The video part holding these chunks one after another.
std::vector<uint8_t> l96w_video(const std::vector<L96Chunk>& chunks);

// ---- Groups ----

enum L96TableByte { L96W_VIDEO = 0, L96W_FG = 1, L96W_PREFETCH = 2, L96W_AUDIO = 3 };

// One group: the bytes of its four parts, each padded to whole sectors.
struct L96Group {
    std::vector<uint8_t> audio, video, foreground, prefetch;
    // Sector counts of the group table entry, indexed by L96TableByte; empty
    // means the part's length rounded up. A part longer than its count is cut.
    std::array<std::optional<uint8_t>, 4> sectors{};
    std::array<uint8_t, 4> extra{};  // table entry bytes 4..7, not interpreted
};

// A group with `ticks` stub chunks of `frame_size` bytes and `audio_bytes` of
// the given sample value.
L96Group l96w_simple_group(int ticks = 5, uint32_t frame_size = 64, size_t audio_bytes = 14700,
                           uint8_t sample = 128);

// Sector count of a part as the group table will hold it.
uint8_t l96w_sectors(const L96Group& g, L96TableByte part);
// The stored bytes of a group: audio, video, foreground, prefetch.
std::vector<uint8_t> l96w_group_bytes(const L96Group& g);

// ---- Segment records ----

// The 100-byte segment record: the engine's own struct, written with
// segment_encode. Named fields are written over `raw`, which supplies every
// other byte; start, first_group and groups are set by the builder unless the
// segment keeps them.
using L96SegmentRecord = SegmentRecord;

enum class PrefetchFill {
    Auto,    // derive the sources' prefetch parts from the assembled groups
    Manual,  // write every prefetch part as given (for mismatch cases)
};

struct L96Segment {
    L96SegmentRecord rec;
    std::vector<L96Group> groups;
    PrefetchFill fill = PrefetchFill::Auto;
    bool keep_start = false, keep_first_group = false, keep_groups = false;
};

// Places the 96 panorama tiles (6144 bytes each, 589824 bytes in all; a
// shorter block is padded with zeros) into the prefetch parts of the last 20
// groups: five tiles in each of the first 19, one in the 20th. A segment with
// fewer groups carries only the tiles of the groups it has.
void l96w_put_panorama(L96Segment& s, const std::vector<uint8_t>& tiles);
constexpr int L96W_TILE_BYTES = 6144;
constexpr int L96W_TILES = 96;
// Writes tile n's Cinepak key frame into its slot of such a block (which
// must hold all 96 slots): the frame's length as a 32-bit word, 64 unused
// bytes, then the frame. False, with the block unchanged, when the frame
// does not fit its slot.
constexpr int L96W_TILE_HEADER = 68;
bool l96w_put_tile(std::vector<uint8_t>& block, int n, const std::vector<uint8_t>& frame);

// ---- Scene records ----

struct L96Scene {
    int32_t target = 0;
    uint32_t flags = 0;
    int32_t hull = 0;
    int32_t value = 0;
    std::array<int16_t, 12> actors{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    uint8_t chance = 0;
    std::array<uint8_t, 19> reserved{};
};

std::array<uint8_t, L96_SCENE_RECORD> l96w_scene_bytes(const L96Scene& s);

// ---- Gameplay tables ----

struct L96Sound {
    std::vector<uint8_t> data;           // 8-bit samples at 22050 Hz
    std::array<uint8_t, 44> header{};    // word 8 is set to data.size()
};

struct L96PictureGroup {
    uint32_t count = 0;   // pictures (88-byte entries at the start of payload)
    int16_t kind = 0;
    int16_t value = 0;
    uint32_t reserved = 0;
    std::vector<uint8_t> payload;  // header word 8 is set to its size
};

// ---- The archive ----

// Where build() placed everything (file offsets).
struct L96Layout {
    uint32_t exit_offset = 0, palette_offset = 0, segment_offset = 0, group_offset = 0;
    uint32_t scene_offset = 0, sprite_offset = 0, shade_offset = 0, blend_offset = 0;
    uint32_t actor_type_offset = 0, actor_offset = 0, sound_offset = 0, picture_offset = 0;
    uint32_t media_offset = 0;  // first group byte
    std::vector<int> first_group;               // per segment
    std::vector<std::vector<int64_t>> offsets;  // per segment and group, as the reader computes
    uint64_t size = 0;
};

struct L96Builder {
    // Header fields the content does not determine.
    std::array<char, 4> magic{'L', '9', '6', '\0'};
    std::string name = "TEST";  // up to 8 characters
    uint32_t version = 5;
    uint32_t actor_flag = 0;
    uint8_t act_start = 0;
    std::array<uint8_t, L96_HEADER_SIZE> header_raw{};  // reserved bytes

    std::vector<std::string> exits;             // up to 8 characters each
    std::array<uint8_t, 768> palette{};
    std::vector<L96Segment> segments;
    std::vector<L96Scene> scenes;
    std::vector<uint8_t> colour_map;            // 32768 bytes; shorter is zero-padded
    std::vector<std::vector<uint8_t>> shade_tables;  // 131072 bytes each
    std::vector<std::vector<uint8_t>> blend_tables;  // 8192 bytes each
    std::vector<std::array<uint8_t, 84>> actor_types;
    std::vector<std::array<uint8_t, 40>> actors;
    std::vector<L96Sound> sounds;
    std::vector<L96PictureGroup> pictures;

    // Applied to the finished bytes, in order, for damaged archives.
    struct Patch {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Patch> patches;
    std::optional<uint64_t> truncate;  // cut the file to this length

    // Appends a segment and returns it for filling in.
    L96Segment& add_segment(uint32_t type, int ngroups = 0);
    void patch_u32(uint64_t offset, uint32_t v);
    void patch_u16(uint64_t offset, uint16_t v);
    void patch_u8(uint64_t offset, uint8_t v);

    // The archive's bytes; empty with *error set when the content cannot be
    // laid out (a part over 255 sectors, more groups than a record holds ...).
    std::vector<uint8_t> build(L96Layout* layout = nullptr, std::string* error = nullptr) const;
    // build() and write the file; false on any failure.
    bool write(const std::string& path, L96Layout* layout = nullptr, std::string* error = nullptr) const;
};

