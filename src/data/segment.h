// The 100-byte segment record of an L96 archive with its fields named. The
// reader decodes it once (l96_open) and everything after reads the fields; the
// data kit writes archives from the same struct through segment_encode.
#pragma once
#include <array>
#include <cstdint>

constexpr int SEGMENT_RECORD_SIZE = 100;

// Values of SegmentRecord::type that the chain and the gameplay layer tell
// apart; any other value is video without combat, like SEGMENT_VIDEO.
enum SegmentType : uint32_t {
    SEGMENT_VIDEO = 0,     // video without combat
    SEGMENT_COMBAT = 1,    // combat video
    SEGMENT_HUD = 2,       // HUD only; its successor may come from a look pick
    SEGMENT_DIRECT = 5,    // taken straight after a HUD-only or free-look segment, never through a branch
    SEGMENT_FREELOOK = 6,  // free look in a panorama
};

// Every field the engine reads, at the byte offset in its comment; `raw`
// holds the whole record, including the reserved bytes no field names.
struct SegmentRecord {
    uint32_t type = 0;           // 0, a SegmentType
    uint32_t prefetched = 0;     // 4: 1 for the prefetched group layout (types 2 and 6)
    uint32_t start = 0;          // 8: file offset of the first stored group
    int16_t first_group = 0;     // 12: first entry in the group table
    int8_t next = 0;             // 14: default successor, or an exit when negative
    uint8_t groups = 0;          // 15
    uint8_t shot_sound = 0;      // 16
    uint8_t act_sound = 0;       // 17
    uint8_t weapon = 0;          // 18
    uint8_t death_sound = 0;     // 20
    uint8_t first_scene = 0;     // 22: first scene record
    uint8_t scene_records = 0;   // 23
    int16_t end_yaw = 0, end_pitch = 0;    // 24, 26: view at the end of the segment
    int16_t look_yaw = 0, look_pitch = 0;  // 28, 30: direction that leads into the segment
    uint8_t look_mode = 0;       // 33
    int8_t esc_target = 0;       // 34
    uint8_t death_branch = 0;    // 35
    uint32_t row_base = 0;       // 64
    uint8_t live_input = 0;      // 68: HUD picture group
    uint8_t fire_allowed = 0;    // 69: crosshair picture group
    int16_t end_roll = 0;        // 70
    int16_t look_roll = 0;       // 72
    uint16_t fov = 0;            // 74: 1/256 degree
    std::array<uint8_t, 5> hull_sounds{};  // 76: low, critical, restored, overheat, laser ready
    std::array<uint8_t, 3> regen{};        // 81: hull regeneration per difficulty 0, 1, 2
    uint8_t save_point = 0;      // 84
    uint8_t resume_point = 0;    // 85
    uint8_t kill_delay = 0;      // 86
    uint8_t hud_variant = 0;     // 88
    uint8_t weapon_group = 0;    // 89
    uint8_t hotspot_crosshair = 0;  // 91
    int16_t look_frames = 0;     // 92
    std::array<uint8_t, SEGMENT_RECORD_SIZE> raw{};
};

// The record in the 100 bytes at p; raw keeps a copy of them.
SegmentRecord segment_decode(const uint8_t* p);
// The bytes of r: raw with every named field written over it.
std::array<uint8_t, SEGMENT_RECORD_SIZE> segment_encode(const SegmentRecord& r);
