// Shared between the enlargers' files: the vector kernel level in use
// (upscale_set_kernel).
#pragma once

// 0 portable, 1 SSSE3 (and SSE2), 2 AVX2.
int upscale_kernel_level();
