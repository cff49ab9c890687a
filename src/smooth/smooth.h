// Pack readers: a Smooth object turns the pack file of the archive being
// played (STEM.M60 for motion packs, STEM.S60 for pre-rendered ones) into
// pictures between two video ticks. The play loop owns one of each kind;
// everything runs on the play loop's thread.
#pragma once
#include <cstdint>

#include "data/vertex.h"

struct Smooth;

// The warp mesh of one motion in-between: rows x columns vertices, row-major.
constexpr int SMOOTH_MESH_COLS = 42;
constexpr int SMOOTH_MESH_ROWS = 27;

// A pre-rendered (smooth_new) or motion (smooth_new_motion) reader for the
// packs under data_dir (null: "."); null when none can be made. Free with
// smooth_free.
Smooth* smooth_new(const char* data_dir);
Smooth* smooth_new_motion(const char* data_dir);
// Closes the pack and frees everything; accepts null.
void smooth_free(Smooth* s);
// Process-wide counter 0..5 (ticks, smoothed, hash mismatches, without
// in-betweens, errors, in-betweens handed out); 0 for any other index.
unsigned smooth_stat(int index);
// Prepares the in-betweens after a tick of stem's segment, group and frame in
// group: video set when the tick showed a decoded frame, next when another
// frame of the segment follows; a is that frame, b the next one decoded ahead
// (motion readers need it), both borrowed until the next call. The number of
// in-betweens now available (0 when none).
int smooth_prepare(Smooth* s, const char* stem, int video, int segment, int group, int frame, int next,
                   const uint32_t* a, const uint32_t* b);
// 1 for a motion reader.
int smooth_is_motion(const Smooth* s);
// Builds in-between i (1 .. available) of a motion reader unless already built.
void smooth_build(Smooth* s, int i);
// The 320 x 200 picture of in-between i (owned by s), or null when i is out
// of 1 .. available.
const uint32_t* smooth_frame(Smooth* s, int i);
// Fills mesh (SMOOTH_MESH_ROWS x SMOOTH_MESH_COLS) and the two tick frames for
// in-between i of a motion reader: 1, or 0 when there is none.
int smooth_motion_mesh(Smooth* s, int i, WarpVertex* mesh, const uint32_t** a, const uint32_t** b);
