// The vector rasteriser: anti-aliased shapes and text turned into one batch
// of coloured, textured triangles in frame coordinates, drawn by the platform
// layer's plat_set_hud with one glyph atlas.
#pragma once
#include <cstdint>

#include "data/vertex.h"

// One frame's triangles; owned by the caller, zero-initialised before first
// use, reset by vg_begin and released by vg_free.
struct VgBatch {
    HudVertex* vertices;  // heap, vertex_capacity entries
    int vertex_count, vertex_capacity;
    int* indices;         // heap, three per triangle
    int index_count, index_capacity;
    float unit;     // frame pixels per design unit (0.25)
    float pixel;    // one output pixel in frame pixels (1 / scale)
    float scale;    // output pixels per frame pixel
    float opacity;  // multiplier of every colour's alpha
};

// Starts a new batch for one frame: counts 0 (buffers kept), unit 0.25,
// opacity 1, scale as given when above 0.01, else 1.
void vg_begin(VgBatch* b, float scale);
// Frees both arrays and zeroes the batch; accepts null.
void vg_free(VgBatch* b);
// The 1024 x 1024 glyph atlas and its generation in *gen; null with
// generation 0 while no glyph has been drawn.
const uint8_t* vg_atlas(int* gen);
