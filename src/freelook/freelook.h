// Free look: the panorama of 96 video tiles on the inside of a cube, the
// steerable camera inside it, its perspective renderer, the objects placed
// on the cube's faces and scripted poses. Angles are view units, 2496 per
// full turn (624 = 90 degrees); the field of view is in 1/256 degree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/frame.h"

struct SpriteColours;
struct CinepakDecoder;
struct Sprite;
struct SpriteLayer;

constexpr int FL_TURN = 2496;
constexpr int FL_TILES = 96;
constexpr int FL_TILE_SLOT = 6144;  // bytes of one tile in a segment's prefetch data
constexpr int FL_TEX_W = 128;
constexpr int FL_TEX_H = 128 * FL_TILES;
constexpr int FL_SCRIPT_POSES = 64;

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
    CinepakDecoder* tile_decoder;  // 128x128, made by the first fl_load_tile and restarted for each tile, owned
    // Set after fl_init where no view is ever drawn: fl_load_tile checks each
    // tile as decoding it would (the same result) but makes no texture.
    int32_t check_only;
};

// A --look-script: a list of poses (the last one holds) or a constant pan.
struct LookScript {
    int count;
    int32_t poses[FL_SCRIPT_POSES][3];  // yaw, pitch, roll
    int32_t pan;  // view units per tick; 0 = no pan
};

// Zeroes the object, allocates the texture (black) unless texture is false
// (then the first fl_load_tile makes it, and until then views are black),
// fov 15360, mode 1, highest_level 1; 0, or -1 when the allocation fails
// (object left empty).
int fl_init(FreeLook* fl, bool texture = true);
// Frees the texture, save_buf and the tile decoder and zeroes the object; accepts null or empty.
void fl_free(FreeLook* fl);
// Decodes tile index (0 .. 95) from a 6144-byte slot (length word, 64 unused
// bytes, a 128x128 Cinepak key frame) into its texture rows, making the
// texture (black) first if there is none; 0, or -1 with the tile untouched.
// Every tile is decoded as by a fresh decoder: nothing of an earlier tile
// carries over.
int fl_load_tile(FreeLook* fl, int index, const uint8_t* slot, size_t slot_size);
// Stores the pose unchanged and clears the look mode 2 control state.
void fl_view_set(FreeLook* fl, int yaw, int pitch, int roll);
// Clamps pitch to -624 .. 624 and brings yaw into 0 .. 2495.
void fl_view_clamp(FreeLook* fl);
// One control step from the aim pointer xy (frame pixels, centre 160, 100).
void fl_control(FreeLook* fl, const int32_t xy[2]);
// Ends any look-pick turn and marks the automatic turns not started.
void fl_turn_reset(FreeLook* fl);
// Starts a look-pick turn toward (yaw, pitch, roll4 / 4) that ends with
// frames_left; returns its length in steps (5 .. 19).
int fl_turn_begin(FreeLook* fl, int yaw, int pitch, int roll4, int frames_left);
// One step of the look-pick turn; returns the steps still to go (0: ended, or none).
int fl_turn_step(FreeLook* fl);
// One step of the automatic turn toward (yaw, pitch, roll4 / 4), arriving
// when frames_left reaches 0; 1 when it moved the camera, 0 when this step
// is left to fl_control (modes 2 and 3 start as late as possible).
int fl_auto_turn(FreeLook* fl, int yaw, int pitch, int roll4, int frames_left);

// Draws the panorama for the current pose into frame (320 x 200 pixels,
// rows top to bottom, cleared to 0 first). At most 192 triangles; keeps no
// state between calls.
void fl_render(const FreeLook* fl, uint32_t* frame);
// Whether whole blocks of 8 pixels fetch their texels in one AVX2 gather (1,
// the default where the processor has AVX2; ignored elsewhere) or one by one
// (0); the pictures are the same. For tests and benchmarks; returns the
// previous choice.
int fl_set_gather(int on);
// The composed free-look picture. pass 1 (a tick): permanent sprites (kind
// bit 0) are painted into the texture and stay (in the hub only those of the
// levels reached), transient sprites (kind & 3 == 2) are painted, the view
// rendered and the texture rows they touched restored, then screen sprites
// (kind bit 2) drawn over the frame. pass 2 (between ticks): as pass 1 without
// the permanent sprites. pass 0: the permanent sprites only, frame untouched.
// layer may be null (then only the view is rendered).
void fl_frame(FreeLook* fl, const SpriteColours* colours, const SpriteLayer* layer, uint32_t* frame, int pass);
// Whether pass 0 or 1 of fl_frame with layer paints on the texture (layer has
// a permanent sprite); layer may be null.
bool fl_paints_panorama(const FreeLook* fl, const SpriteLayer* layer);

// Objects: a sprite whose kind is not 8 carries up to three rectangles in
// params (x0, y0, x1, y1 in face texels 0 .. 512, y from the face's bottom
// edge), one for each set bit c (0 .. 5) of extra in increasing order.
// fl_object_box writes its screen box for the current pose into box
// (left, top, right, bottom: frame pixels, inclusive, within 0 .. 319 and
// 0 .. 199). The box is all 0 when no corner is in front of the camera, when
// it misses the screen, or when the object covers the whole view.
void fl_object_box(const FreeLook* fl, const Sprite* sprite, int16_t box[4]);
// Writes box of every object of the layer (kind 8 sprites keep theirs);
// the chain calls it each free-look tick before the gameplay layer aims and
// hits against the boxes. layer may be null.
void fl_fixup_objects(const FreeLook* fl, SpriteLayer* layer);

// Parses a --look-script text: "pan" (8 units per tick), "pan:N" (N != 0),
// or poses "yaw,pitch[,roll];..." (at most 64 kept). 0, or -1 for a bad
// text (the poses parsed before the fault stay in the record).
int fl_script_parse(LookScript* script, const char* text);
// Sets the pose for tick (0 = the segment's first) from the script: a pan
// from the start pose, or pose min(tick, count - 1) (yaw normalised, pitch
// not clamped); an empty script changes nothing.
void fl_script_pose(FreeLook* fl, const LookScript* script, int tick, int yaw, int pitch, int roll);
