// The 148-byte header of an L96 archive with its fields named, and the
// 68-byte header in front of each video chunk. The reader decodes the archive
// header once (l96_open) and every module reads the fields; the data kit
// writes archives from the same struct through l96_header_encode.
#pragma once
#include <array>
#include <cstdint>

constexpr int L96_HEADER_SIZE = 148;

// Byte offset of each header field; words are little-endian and unsigned.
enum L96HeaderField {
    L96H_MAGIC = 0,  // "L96" and a zero byte
    L96H_NAME = 4,   // the archive's stem, 8 bytes zero-padded
    L96H_VERSION = 12,
    L96H_EXIT_COUNT = 24,
    L96H_SOUND_COUNT = 28,
    L96H_PICTURE_COUNT = 32,
    L96H_ACTOR_FLAG = 36,
    L96H_SEGMENT_COUNT = 44,
    L96H_SCENE_COUNT = 48,
    L96H_ACTOR_TYPE_COUNT = 52,
    L96H_ACTOR_COUNT = 56,
    L96H_GROUP_COUNT = 60,
    L96H_EXIT_OFFSET = 64,
    L96H_SPRITE_OFFSET = 68,  // the 32768-byte colour map
    L96H_PALETTE_OFFSET = 72,
    L96H_SOUND_OFFSET = 76,
    L96H_PICTURE_OFFSET = 80,
    L96H_SEGMENT_OFFSET = 92,
    L96H_SCENE_OFFSET = 96,
    L96H_ACTOR_TYPE_OFFSET = 100,
    L96H_ACTOR_OFFSET = 104,
    L96H_GROUP_OFFSET = 108,
    L96H_SHADE_COUNT = 124,  // one byte: 131072-byte colour tables
    L96H_BLEND_COUNT = 125,  // one byte: 8192-byte colour tables
    L96H_SHADE_OFFSET = 128,
    L96H_BLEND_OFFSET = 132,
    L96H_ACT_START = 136,  // one byte: ACT charges at a reset of the gameplay layer
};

// Every header field the engine reads; `raw` holds the whole header,
// including the reserved bytes no field names.
struct L96Header {
    std::array<uint8_t, 4> magic{};
    std::array<uint8_t, 8> name{};
    uint32_t version = 0;
    uint32_t exit_count = 0, sound_count = 0, picture_count = 0, actor_flag = 0;
    uint32_t segment_count = 0, scene_count = 0, actor_type_count = 0, actor_count = 0, group_count = 0;
    uint32_t exit_offset = 0, sprite_offset = 0, palette_offset = 0, sound_offset = 0, picture_offset = 0;
    uint32_t segment_offset = 0, scene_offset = 0, actor_type_offset = 0, actor_offset = 0, group_offset = 0;
    uint8_t shade_count = 0, blend_count = 0;
    uint32_t shade_offset = 0, blend_offset = 0;
    uint8_t act_start = 0;
    std::array<uint8_t, L96_HEADER_SIZE> raw{};
};

// The header in the 148 bytes at p; raw keeps a copy of them.
L96Header l96_header_decode(const uint8_t* p);
// The bytes of h: raw with every named field written over it.
std::array<uint8_t, L96_HEADER_SIZE> l96_header_encode(const L96Header& h);

// The header in front of each video chunk: the frame's length, seven signed
// words of the frame's camera (position, aim point, roll) and a flag word.
constexpr int L96_CHUNK_HEADER = 68;
enum L96ChunkField {
    L96C_LENGTH = 0,
    L96C_CAMERA_POS = 4,   // three signed words
    L96C_CAMERA_AT = 16,   // three signed words
    L96C_CAMERA_ROLL = 28,
    L96C_FLAGS = 32,
};
// Bits of the flag word. Combat is on in this frame (without a gameplay
// layer: the frame's kind-8 sprites are drawn); the player may fire.
constexpr uint32_t L96_CHUNK_COMBAT = 1;
constexpr uint32_t L96_CHUNK_FIRE = 2;

// The flag word of the chunk header at p (68 bytes).
uint32_t l96_chunk_flags(const uint8_t* p);
