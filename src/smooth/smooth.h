// Smooth video: the pack reader that turns a pack file (data/pack.h) into
// pictures between two video ticks. The play loop owns one object per pack
// kind; after each tick that shows a video frame it prepares that frame's
// in-betweens (smooth_prepare), then asks for in-between i either as a
// finished 320 x 200 frame built on the processor (smooth_frame) or, from a
// motion pack, as a warp mesh that the platform draws (smooth_motion_mesh).
// Packs are looked up per archive stem in the data folder, then in cd1..cd4
// and smooth/. Everything runs on the play loop's thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/vertex.h"

struct Smooth;

// The warp mesh: 27 rows of 42 vertices, row-major.
constexpr int SMOOTH_MESH_COLS = 42;
constexpr int SMOOTH_MESH_ROWS = 27;
constexpr int SMOOTH_MESH_VERTICES = SMOOTH_MESH_COLS * SMOOTH_MESH_ROWS;  // 1134

// Counters kept for the whole process (smooth_stat).
enum SmoothStat {
    SMOOTH_STAT_TICKS,
    SMOOTH_STAT_SMOOTHED,
    SMOOTH_STAT_HASH_MISMATCH,
    SMOOTH_STAT_WITHOUT,
    SMOOTH_STAT_ERRORS,
    SMOOTH_STAT_HANDED_OUT,
    SMOOTH_STATS
};

// Decoder of pre-rendered payloads: payload bytes into a 320 x 200 frame;
// returns 0 on success.
using SmoothDecoder = int (*)(const uint8_t* payload, size_t len, uint32_t* dst);

// A reader for pre-rendered packs (STEM.S60), for motion packs (STEM.M60), or
// of kind 1 motion / 0 pre-rendered (any other kind reads motion packs).
// dir is the data folder (null or "" means "."); null when out of memory.
Smooth* smooth_new(const char* dir);
Smooth* smooth_new_motion(const char* dir);
Smooth* smooth_new_kind(const char* dir, int kind);
// Closes the pack and frees everything; null is ignored.
void smooth_free(Smooth* s);

// Installs the decoder for pre-rendered payloads (null removes it).
void smooth_set_decoder(SmoothDecoder fn);
// 1 when a pre-rendered decoder is installed, else 0.
int smooth_available();
// Process-wide counter i (SmoothStat), 0 for any other index.
unsigned smooth_stat(int i);
// Sets every counter to 0 (tests).
void smooth_reset_stats();

// Prepares the in-betweens after the tick that showed frame a: stem, video
// (the tick decoded a video frame), segment, group, frame in group, next
// (another frame of the segment follows) and b (that next frame, needed by
// motion readers; both frames are borrowed until the next call). Returns the
// number of in-betweens available (0 .. n); 0 on every failure.
int smooth_prepare(Smooth* s, const char* stem, int video, int segment, int group, int frame, int next,
                   const uint32_t* a, const uint32_t* b);
// 1 when the reader has a pack of its kind for stem: the one it has open
// (and found valid), else one found in the data folder or its cd1..cd4 and
// smooth folders; 0 otherwise (also for null). Reads no more than it opens.
int smooth_has_pack(const Smooth* s, const char* stem);
// 1 for a motion reader, else 0 (also for null).
int smooth_is_motion(const Smooth* s);
// Builds in-between i (1 .. available) of a motion reader unless it is built.
void smooth_build(Smooth* s, int i);
// The 320 x 200 frame of in-between i (owned by s, valid until the next
// smooth_prepare), built first for a motion reader; null when i is out of
// 1 .. available.
const uint32_t* smooth_frame(Smooth* s, int i);
// Fills mesh (SMOOTH_MESH_VERTICES vertices) for in-between i of a motion
// reader and sets *a and *b to the prepared frames; 1, or 0 when s is not a
// motion reader or i is out of range. Allocates nothing.
int smooth_motion_mesh(Smooth* s, int i, WarpVertex* mesh, const uint32_t** a, const uint32_t** b);
// Chooses the kernel that builds in-betweens on the processor, for tests and
// benchmarks: 0 portable, 1 SSE2, 2 AVX2, limited to what the processor has
// (the default is the best one). Returns the previous level.
int smooth_set_kernel(int level);
