// Pack files: for every video frame of one archive, what is needed to draw
// the pictures between that frame and the next. Motion packs (STEM.M60) hold
// small motion records, pre-rendered packs (STEM.S60) whole compressed
// pictures; both share one layout:
//   header (28 bytes) | segment index (16 bytes per segment) |
//   segment blocks: group table (4 bytes per group), frame table (16 bytes
//   per frame) | chunks: n items of (length word, payload).
// All words are little-endian. These functions decode the records into named
// fields and check them; the kit's writer builds files from the same layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/frame.h"

constexpr int PACK_HEADER_SIZE = 28;
constexpr int PACK_INDEX_ENTRY = 16;
constexpr int PACK_FRAME_ENTRY = 16;
constexpr int PACK_MAGIC_SIZE = 8;
constexpr uint32_t PACK_VERSION = 1;
constexpr uint32_t PACK_MAX_SEGMENTS = 4096;
constexpr uint32_t PACK_MAX_BETWEEN = 7;  // in-betweens per frame
constexpr uint32_t PACK_MAX_FRAMES = 1048576;
constexpr uint32_t PACK_MAX_GROUPS = 65536;
constexpr uint32_t PACK_MAX_CHUNK = 4194304;

// The motion record: five planes of 25 rows x 40 bytes, one byte per 8x8
// block: x and y of the vector to the source in A, x and y of the vector to
// the source in B (signed quarter pixels), and A's blend weight (0..255).
constexpr int MOTION_BLOCK = 8;
constexpr int MOTION_COLS = 40;
constexpr int MOTION_ROWS = 25;
constexpr int MOTION_PLANE = MOTION_COLS * MOTION_ROWS;
constexpr int MOTION_PLANES = 5;
constexpr int MOTION_RECORD = MOTION_PLANE * MOTION_PLANES;  // 5000
enum MotionPlane { MOTION_AX, MOTION_AY, MOTION_BX, MOTION_BY, MOTION_WEIGHT };

enum PackKind { PACK_PRERENDERED = 0, PACK_MOTION = 1 };

// "BFM60" (motion) or "BFS60" (pre-rendered) and three zero bytes.
const uint8_t* pack_magic(int kind);
// "M60" or "S60".
const char* pack_extension(int kind);

struct PackHeader {
    uint32_t version;
    uint32_t segments;   // S
    uint32_t per_frame;  // n, in-betweens per frame
    uint32_t width, height;
};

// Decodes and checks the 28-byte header of a pack of kind: magic, version 1,
// S <= 4096, n in 1..7, 320 x 200, and a file of file_size bytes long enough
// for the header and the index. 0, or -1 for "not a valid pack".
int pack_parse_header(const uint8_t* p, size_t len, int kind, uint64_t file_size, PackHeader* out);

struct PackIndexEntry {
    uint64_t offset;  // of the segment block; 0 = none
    uint32_t frames;  // F
    uint32_t groups;  // G
};
void pack_parse_index_entry(const uint8_t p[PACK_INDEX_ENTRY], PackIndexEntry* out);
// Bytes of the segment block of an entry: 4 G + 16 F.
uint64_t pack_block_size(const PackIndexEntry& e);
// True when the entry describes a block worth loading: 1 <= F <= 1,048,576,
// 1 <= G <= 65,536, a non-zero offset, and the block inside the file.
bool pack_index_usable(const PackIndexEntry& e, uint64_t file_size);

struct PackFrameEntry {
    uint32_t hash;    // of the video frame the entry belongs to
    uint32_t size;    // chunk bytes; 0 = no in-betweens after this frame
    uint64_t offset;  // of the chunk; 0 when size is 0
};
void pack_parse_frame_entry(const uint8_t p[PACK_FRAME_ENTRY], PackFrameEntry* out);
// Encoders of the same records, for writers of packs: the 28-byte header of
// a pack of kind with S segments and n in-betweens per frame (320 x 200), an
// index entry and a frame entry.
void pack_put_header(uint8_t p[PACK_HEADER_SIZE], int kind, uint32_t segments, uint32_t per_frame);
void pack_put_index_entry(uint8_t p[PACK_INDEX_ENTRY], const PackIndexEntry& e);
void pack_put_frame_entry(uint8_t p[PACK_FRAME_ENTRY], const PackFrameEntry& e);
// True when the chunk is worth reading: 1 <= size <= 4 MiB and inside the file.
bool pack_chunk_usable(const PackFrameEntry& e, uint64_t file_size);

// One item of a chunk: a payload inside the chunk buffer (borrowed).
struct PackItem {
    const uint8_t* data;
    uint32_t len;
};
// Splits a chunk of size bytes into its first n items (n <= 7); 0, or -1
// when a length word or a payload runs past the chunk.
int pack_split_chunk(const uint8_t* chunk, size_t size, int n, PackItem* items);

// Delta coding of the five planes (modulo 256): the first byte of a plane
// as is, the first byte of later rows minus the row above, every other byte
// minus its left neighbour. In place on a 5000-byte record.
void pack_delta_encode(uint8_t* record);
void pack_delta_decode(uint8_t* record);

// Raw DEFLATE (no zlib header) inflater kept between calls so that reading
// a chunk does not set up zlib anew.
class PackInflater {
public:
    PackInflater();
    ~PackInflater();
    PackInflater(const PackInflater&) = delete;
    PackInflater& operator=(const PackInflater&) = delete;
    // Inflates src into exactly out_len bytes of out: 0, or -1 when the
    // stream is broken, ends early or holds more.
    int inflate_exact(const uint8_t* src, size_t len, uint8_t* out, size_t out_len);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The motion record of one payload: a 5000-byte payload is the record
// itself; any other is inflated to exactly 5000 bytes and delta-decoded.
// 0, or -1 with out unspecified.
int pack_motion_record(PackInflater& inflater, const uint8_t* payload, size_t len, uint8_t* out);
// The payload that stores a record: delta-coded and compressed at maximum
// effort, or the record itself when compression gives nothing smaller.
std::vector<uint8_t> pack_motion_payload(const uint8_t* record);

// 32-bit FNV-1a over the blue, green and red bytes of each pixel of a
// 320 x 200 frame in row order (bits 24-31 are not hashed).
uint32_t smooth_frame_hash(const uint32_t* frame);
