// Free look: the panorama of 96 video tiles on the inside of a cube and the
// steerable camera inside it. Angles are view units, 2496 per full turn.
//
// What exists so far: the texture and its tiles, the pose, direct control,
// the look-pick turn, the automatic turn and the look script. The perspective
// renderer comes later: fl_frame leaves the frame as it was and
// fl_fixup_objects leaves the object boxes as they were.
#pragma once
#include <cstddef>
#include <cstdint>

struct SpriteColours;
struct SpriteLayer;

constexpr int FL_TURN = 2496;
constexpr int FL_TILES = 96;
constexpr int FL_TILE_SLOT = 6144;  // bytes of one tile in a segment's prefetch data
constexpr int FL_TEX_W = 128;
constexpr int FL_TEX_H = 128 * FL_TILES;

struct FreeLook {
    uint32_t* tiles;  // 128 x 12288 pixels, tile n at rows (95 - n) * 128
    int32_t yaw, pitch, roll;
    int32_t fov;            // full horizontal angle, 1/256 degree
    int32_t mode;           // look mode 1, 2 or 3
    int32_t hub;            // the segment belongs to LEVEL00
    int32_t highest_level;  // the pilot's HighestLevel, 1 without a pilot
    int32_t ctl_count, sway_phase, bank_ramp;
    double ctl_roll0;
    int32_t turn_total, turn_left;
    int32_t turn_yaw, turn_pitch, turn_roll;
    int32_t turn_dyaw, turn_dpitch, turn_droll;
    int32_t auto_on, auto_len, auto_yaw, auto_pitch, auto_dyaw, auto_dpitch;
    int32_t ease_on, ease_len, ease_yaw0, ease_pitch0, ease_roll0, ease_dyaw, ease_dpitch, ease_droll;
    uint32_t* save_buf;
    size_t save_cap;
};

// A --look-script: a list of poses (the last one holds) or a constant pan.
struct LookScript {
    int count;
    int32_t poses[64][3];
    int32_t pan;
};

int fl_init(FreeLook* fl);
void fl_free(FreeLook* fl);
int fl_load_tile(FreeLook* fl, int index, const uint8_t* slot, size_t slot_size);
void fl_view_set(FreeLook* fl, int yaw, int pitch, int roll);
void fl_view_clamp(FreeLook* fl);
void fl_control(FreeLook* fl, const int32_t xy[2]);
void fl_turn_reset(FreeLook* fl);
int fl_turn_begin(FreeLook* fl, int yaw, int pitch, int roll4, int frames_left);
int fl_turn_step(FreeLook* fl);
int fl_auto_turn(FreeLook* fl, int yaw, int pitch, int roll4, int frames_left);

// Draws the view into a 320 x 200 frame (pass 1 each tick, 2 between ticks).
void fl_frame(FreeLook* fl, const SpriteColours* colours, SpriteLayer* layer, uint32_t* frame, int pass);
void fl_fixup_objects(FreeLook* fl, SpriteLayer* layer);

int fl_script_parse(LookScript* script, const char* text);
void fl_script_pose(FreeLook* fl, const LookScript* script, int tick, int yaw, int pitch, int roll);
