// 2x enlargers for 32-bit 0x??RRGGBB pictures; pure functions on buffers the
// caller owns and keeps between calls (nothing is allocated here).
#pragma once
#include <cstdint>

// Separable Catmull-Rom 2x. src is w x h (row length w); work holds 2w x h
// pixels; dst receives 2w x 2h pixels (row length 2w) with the top byte 0.
// Nothing happens when h <= 0.
void upscale2x_catmull(const uint32_t* src, int w, int h, uint32_t* dst, uint32_t* work);

// Edge-preserving Scale2x. src is w x h with row length pitch (in pixels);
// dst receives 2w x 2h whole source pixels (row length 2w). Nothing happens
// when w <= 0.
void upscale_scale2x(const uint32_t* src, int w, int h, int pitch, uint32_t* dst);

// Chooses the Catmull-Rom kernel for tests and benchmarks: 0 portable,
// 1 SSSE3, 2 AVX2, limited to what the processor has (the default is the
// best one). Returns the previous level.
int upscale_set_kernel(int level);
