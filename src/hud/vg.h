// Anti-aliased vector drawing for the HUD: filled polygons, strokes, rounded
// rectangles, circles, arcs and text become one batch of coloured, textured
// triangles in frame pixels for the platform's HUD path, drawn at the
// window's full resolution. Edges carry a fringe one output pixel wide whose
// alpha falls to zero. Text and shapes share one 1024 x 1024 alpha atlas: the
// two embedded fonts are rasterised into it at exactly the pixel sizes asked
// for, and a 4 x 4 solid block in its bottom-left corner draws plain shapes.
//
// Every position, size, radius and width is in design units: 1280 x 800 for
// the whole 320 x 200 frame (4 units per frame pixel). Angles are in degrees,
// 0 pointing right (+x) and growing toward +y (down). Colours are 0xAARRGGBB,
// alpha not premultiplied. Nothing here prints or reports failures: a
// primitive with a bad point count, or that cannot get memory, is dropped.
#pragma once
#include <cstdint>

#include "data/vertex.h"

// One frame's triangles. Zero-initialise before first use; the arrays only
// grow (vertices to 1024 then doubling, indices to 2048 then doubling) and
// are reused by every vg_begin.
struct VgBatch {
    HudVertex* vertices;  // heap, vertex_capacity entries
    int vertex_count, vertex_capacity;
    int* indices;         // heap, three per triangle
    int index_count, index_capacity;
    float unit;     // frame pixels per design unit: 0.25
    float pixel;    // one output pixel in frame pixels (1 / scale)
    float scale;    // output pixels per frame pixel
    float opacity;  // multiplies every colour's alpha
};

constexpr int VG_ATLAS_SIZE = 1024;  // the atlas is VG_ATLAS_SIZE^2 bytes, pitch VG_ATLAS_SIZE
constexpr int VG_FONT_DISPLAY = 0;   // Chakra Petch Bold
constexpr int VG_FONT_MONO = 1;      // IBM Plex Mono Medium
enum { VG_ALIGN_LEFT = 0, VG_ALIGN_CENTRE = 1, VG_ALIGN_RIGHT = 2 };

// Starts a frame: counts 0 (arrays kept), unit 0.25, opacity 1; scale output
// pixels per frame pixel (values up to 0.01 count as 1).
void vg_begin(VgBatch* b, float scale);
// Frees both arrays and zeroes the batch; accepts null.
void vg_free(VgBatch* b);
// The low 24 bits of rgb with alpha round(a * 255), a clamped to 0..1.
uint32_t vg_rgba(uint32_t rgb, float a);

// A filled convex polygon of n points (3..512, else nothing).
void vg_fill(VgBatch* b, const float pts[][2], int n, uint32_t colour);
// A polyline of n points (2..512, else nothing), closed when closed != 0;
// widths under one output pixel draw one pixel wide and fainter.
void vg_stroke(VgBatch* b, const float pts[][2], int n, int closed, uint32_t colour, float width);
// An open two-point stroke.
void vg_line(VgBatch* b, uint32_t colour, float x0, float y0, float x1, float y1, float width);
// Filled rectangle with corners (x, y) and (x + w, y + h).
void vg_rect(VgBatch* b, uint32_t colour, float x, float y, float w, float h);
// Filled rounded rectangle; r is limited to half the shorter side.
void vg_rrect(VgBatch* b, uint32_t colour, float x, float y, float w, float h, float r);
// The closed outline of the same rounded rectangle.
void vg_rrect_stroke(VgBatch* b, uint32_t colour, float x, float y, float w, float h, float r,
                     float width);
// Filled circle (at least 8 points).
void vg_circle(VgBatch* b, uint32_t colour, float cx, float cy, float r);
// Stroked arc from a0 to a1 degrees; a sweep of a whole turn is closed.
void vg_arc(VgBatch* b, uint32_t colour, float cx, float cy, float r, float a0, float a1,
            float width);

// Draws the printable ASCII bytes (32..126) of text with the baseline at y;
// other bytes are skipped. align: VG_ALIGN_LEFT (x is the left end), _CENTRE
// or _RIGHT. spacing is extra room between characters. Glyphs land on whole
// output pixels. Returns the width (design units); 0 for an unknown font.
float vg_text(VgBatch* b, int font, int align, uint32_t colour, const char* text, float size,
              float x, float y, float spacing);
// The width vg_text would use, in design units.
float vg_text_width(VgBatch* b, int font, const char* text, float size, float spacing);

// The atlas (VG_ATLAS_SIZE^2 coverage bytes, program-wide), built first when
// it never was; its generation, which changes with every rebuild, goes to gen.
const uint8_t* vg_atlas(int* gen);
