// Drawing on the processor for SDL's software renderer, whose own triangles
// snap vertices to whole pixels and sample textures nearest: the HUD
// triangles and the warp mesh are rasterised here the way a GPU does it
// (samples at pixel centres, top-left fill rule, colours and texture
// coordinates interpolated across each triangle, bilinear texture reads) and
// handed to the renderer as pictures. Plain code, no SDL.
#pragma once
#include <cstdint>
#include <vector>

#include "data/vertex.h"

// A rectangle of pixels [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct SoftBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Draws the ni / 3 HUD triangles (idx into v[0..nv)) over px, a w x h picture
// of premultiplied 0xAARRGGBB words, in order with the "over" rule. A vertex
// (x, y) in frame pixels lands on output pixel (ox + x * scale, oy + y *
// scale). The colour of a sample is the vertex colour times the coverage
// byte of atlas (1024 x 1024 alpha bytes, pitch 1024) read bilinearly at the
// interpolated (u, v). Indices outside [0, nv) skip their triangle. Returns
// the box of pixels written (empty when none).
SoftBox soft_hud_draw(uint32_t* px, int w, int h, const HudVertex* v, int nv, const int* idx,
                      int ni, const uint8_t* atlas, float scale, float ox, float oy);

// Draws the cols x rows warp mesh into out (tw x th opaque 0x00RRGGBB words,
// every pixel written; those no triangle covers are black): frame b read at
// (ub, vb), frame a at (ua, va) blended over it with opacity wa. Vertex
// positions are in frame pixels of a fw x fh frame; a and b are tw x th
// pictures (the frame or its 2x enlargement). linear selects bilinear reads
// (else nearest), clamped to the edge like a GPU's clamped texture.
void soft_warp_draw(uint32_t* out, int tw, int th, const uint32_t* a, const uint32_t* b,
                    const WarpVertex* mesh, int cols, int rows, int fw, int fh, bool linear);

// Lays the w x h picture src (premultiplied 0xAARRGGBB words, row length
// spitch) over dst (0x00RRGGBB words, row length dpitch) as the software
// renderer's premultiplied blend does, colour byte by colour byte: dst * (255
// - a) / 255 with its rounding ((p + 1) + ((p + 1) >> 8)) >> 8, plus src,
// capped at 255; the top byte of every dst word becomes 0.
void soft_blend_premultiplied(uint32_t* dst, int dpitch, const uint32_t* src, int spitch, int w, int h);

// The box of the pixels of a w x h picture of 0xAARRGGBB words whose alpha
// is not 0 (empty when every pixel is clear).
SoftBox soft_layer_box(const uint32_t* px, int w, int h);

// The parts of box in a picture of w-word rows that hold pixels other than
// 0: bands of rows (runs of empty rows shorter than gap stay inside a band),
// each as wide as its pixels, top to bottom into parts (cleared first).
void soft_parts(const uint32_t* px, int w, SoftBox box, int gap, std::vector<SoftBox>* parts);

// Whether a w x h picture laid over the output at a whole `scale` (nearest
// reads) puts every part of it where it puts the part alone: SDL's scaled
// blit steps through the source in 16.16 fixed point, whose error grows
// along a row and must stay below one output pixel's step.
bool soft_part_maps_like_whole(int w, int h, int scale);

// 1 when a GL renderer string names a software rasteriser (llvmpipe,
// softpipe, lavapipe, SwiftShader, swrast, Microsoft's Basic Render Driver
// and the like), else 0; 0 for null.
int soft_is_software_rasteriser(const char* gl_renderer);
