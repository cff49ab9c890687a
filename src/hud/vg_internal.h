// Shared by the shape and text halves of the vector batch.
#pragma once
#include "hud/vg.h"

// Makes room for nv more vertices and ni more indices; false (nothing
// changed) when an array cannot grow.
bool vg_reserve(VgBatch* b, int nv, int ni);
// A colour's alpha times the batch opacity times extra, as a 0..255 value.
uint32_t vg_alpha(const VgBatch* b, uint32_t colour, float extra);
// The batch scale, 1 for a batch that was never begun.
float vg_scale(const VgBatch* b);

// Rows 1020..1023, columns 0..3 of the atlas are solid; shapes sample its
// centre so that they draw in their vertex colour.
constexpr int VG_GLYPH_ROWS = 1020;
constexpr float VG_SOLID_U = 1.5f / VG_ATLAS_SIZE;
constexpr float VG_SOLID_V = 1021.5f / VG_ATLAS_SIZE;
