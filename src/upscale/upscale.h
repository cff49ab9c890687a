// Enlargers for 32-bit 0x??RRGGBB pictures; pure functions on buffers the
// caller owns and keeps between calls (nothing is allocated here).
#pragma once
#include <cstddef>
#include <cstdint>

// Separable Catmull-Rom 2x. src is w x h (row length w); work holds 2w x h
// pixels; dst receives 2w x 2h pixels (row length 2w) with the top byte 0.
// Nothing happens when h <= 0.
void upscale2x_catmull(const uint32_t* src, int w, int h, uint32_t* dst, uint32_t* work);

// Edge-preserving Scale2x. src is w x h with row length pitch (in pixels);
// dst receives 2w x 2h whole source pixels (row length 2w). Nothing happens
// when w <= 0.
void upscale_scale2x(const uint32_t* src, int w, int h, int pitch, uint32_t* dst);

// Chooses the vector kernels for tests and benchmarks: 0 portable, 1 SSSE3
// (SSE2 for upscale_linear), 2 AVX2, limited to what the processor has (the
// default is the best one). Returns the previous level.
int upscale_set_kernel(int level);

// Bilinear resampling of the sw x sh picture src (row length spitch pixels)
// to dw x dh at dst (row length dpitch): output pixel centres step through
// the source in 16.16 fixed point, each pixel blends its four neighbours
// with 7-bit weights (edges clamped), all four bytes alike. These are the
// pixels, byte for byte, of the software renderer's linear stretch of a
// 32-bit picture. work holds upscale_linear_work(dw) words. 0, or -1 when a
// side of the source is under 2 or a side is over 65535 (nothing written).
size_t upscale_linear_work(int dw);
int upscale_linear(const uint32_t* src, int sw, int sh, int spitch, uint32_t* dst, int dw, int dh, int dpitch,
                   uint32_t* work);
