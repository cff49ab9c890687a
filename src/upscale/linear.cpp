// Bilinear resampling with 7-bit weights, separable: for each output row the
// two source rows are blended once into 16-bit sums (top * (128 - fy) +
// bottom * fy, at most 255 * 128), then each output pixel blends two
// neighbouring sums with (128 - fx, fx) and drops 14 bits. Blending the rows
// first for the whole row, instead of again for every output pixel, gives
// the same integers with half the work. The SSE2 kernels take four source
// pixels or two output pixels at a time, the AVX2 ones four of either.
#include "upscale/upscale.h"

#include "upscale/upscale_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BF_LINEAR_X86 1
#endif

namespace {

constexpr int kOne = 128;  // weight of a whole pixel

// Where output pixel centres fall along one axis, in 16.16 source pixels:
// each tap is the source index of the left (or top) neighbour and the weight
// of the right (or bottom) one. Positions before the first source centre take
// the first pixel whole, those after the last but one take the last pixel
// whole.
struct Tap {
    int index;
    int frac;
};

struct Axis {
    int64_t fp;  // the next output pixel's centre
    int step, src_n;
    bool before = true;
    Axis(int src, int dst) : step(int((uint32_t(src) << 16) / uint32_t(dst))), src_n(src) {
        // The first centre, (step + 1) / 2 rounded in 16.16, less half a pixel.
        fp = ((int64_t(step) * 32768 + 0x8000) >> 16) - 32768;
    }
    Tap next() {
        const int64_t at = fp;
        fp += step;
        if (before && at < 0) return {0, 0};
        before = false;
        const int index = int(uint32_t(at) >> 16);
        return index > src_n - 2 ? Tap{src_n - 2, kOne} : Tap{index, int(uint32_t(at >> 9) & 127)};
    }
};

// The row blend of pixels [from, n): four 16-bit channel sums per pixel.
void rows_scalar(const uint32_t* top, const uint32_t* bottom, int fy, int from, int n, uint16_t* sums) {
    for (int x = from; x < n; x++)
        for (int c = 0; c < 4; c++)
            sums[4 * x + c] = uint16_t(int(top[x] >> (8 * c) & 255) * (kOne - fy) + int(bottom[x] >> (8 * c) & 255) * fy);
}

// The output columns' taps as the column blend reads them: the offset of
// each left neighbour's first sum, and each weight pair (128 - fx, fx) as
// two 16-bit halves, low first.
struct Columns {
    int32_t* at;
    int32_t* weights;
};

void column_taps(Axis axis, int n, Columns cols) {
    for (int x = 0; x < n; x++) {
        const Tap t = axis.next();
        cols.at[x] = 4 * t.index;
        cols.weights[x] = int32_t(uint32_t(t.frac) << 16 | uint32_t(kOne - t.frac));
    }
}

// Output pixels [from, n) of a row from the row sums.
void columns_scalar(const uint16_t* sums, Columns cols, int from, int n, uint32_t* out) {
    for (int x = from; x < n; x++) {
        const uint16_t* s = sums + cols.at[x];
        const int wl = cols.weights[x] & 0xFFFF, wr = cols.weights[x] >> 16;
        uint32_t px = 0;
        for (int c = 0; c < 4; c++) px |= uint32_t((s[c] * wl + s[4 + c] * wr) >> 14) << (8 * c);
        out[x] = px;
    }
}

#ifdef BF_LINEAR_X86
// The row blend four pixels at a time; returns the pixels done.
int rows_sse2(const uint32_t* top, const uint32_t* bottom, int fy, int n, uint16_t* sums) {
    const __m128i wt = _mm_set1_epi16(short(kOne - fy)), wb = _mm_set1_epi16(short(fy));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), wt),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), wt),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * x + 8), hi);
    }
    return x;
}

// The row blend four pixels (sixteen sums) a step.
__attribute__((target("avx2"))) int rows_avx2(const uint32_t* top, const uint32_t* bottom, int fy, int n, uint16_t* sums) {
    const __m256i wt = _mm256_set1_epi16(short(kOne - fy)), wb = _mm256_set1_epi16(short(fy));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * x),
                            _mm256_add_epi16(_mm256_mullo_epi16(t, wt), _mm256_mullo_epi16(b, wb)));
    }
    return x;
}

// A column's two neighbours' sums, interleaved channel by channel, times
// (128 - fx, fx) pairwise: four 32-bit channel values.
inline __m128i column_sse2(const uint16_t* sums, Columns cols, int x) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + cols.at[x]));
    return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), _mm_set1_epi32(cols.weights[x])), 14);
}

int columns_sse2(const uint16_t* sums, Columns cols, int n, uint32_t* out) {
    int x = 0;
    for (; x + 2 <= n; x += 2) {
        const __m128i p = _mm_packs_epi32(column_sse2(sums, cols, x), column_sse2(sums, cols, x + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(p, p));
    }
    return x;
}

// Two columns' values in the lanes of one register, as column_sse2, with
// their weight pairs w already spread over the lanes.
__attribute__((target("avx2"))) inline __m256i columns2_avx2(const uint16_t* lo, const uint16_t* hi, __m256i w) {
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
    return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8)), w), 14);
}

// Four output pixels at a time: pixels x and x + 2 in the lanes of one
// register, x + 1 and x + 3 in the other, so that packing puts them in order
// within each lane.
__attribute__((target("avx2"))) int columns_avx2(const uint16_t* sums, Columns cols, int n, uint32_t* out) {
    const __m256i even = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), odd = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i w = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.weights + x)));
        const int32_t* at = cols.at + x;
        const __m256i p = _mm256_packs_epi32(columns2_avx2(sums + at[0], sums + at[2], _mm256_permutevar8x32_epi32(w, even)),
                                             columns2_avx2(sums + at[1], sums + at[3], _mm256_permutevar8x32_epi32(w, odd)));
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(p, p), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(b));
    }
    return x;
}
#endif

void blend_rows(const uint32_t* top, const uint32_t* bottom, int fy, int n, uint16_t* sums) {
    int x = 0;
#ifdef BF_LINEAR_X86
    const int level = upscale_kernel_level();
    if (level >= 2) x = rows_avx2(top, bottom, fy, n, sums);
    else if (level >= 1) x = rows_sse2(top, bottom, fy, n, sums);
#endif
    rows_scalar(top, bottom, fy, x, n, sums);
}

void blend_columns(const uint16_t* sums, Columns cols, int n, uint32_t* out) {
    int x = 0;
#ifdef BF_LINEAR_X86
    const int level = upscale_kernel_level();
    if (level >= 2) x = columns_avx2(sums, cols, n, out);
    else if (level >= 1) x = columns_sse2(sums, cols, n, out);
#endif
    columns_scalar(sums, cols, x, n, out);
}

}  // namespace

int upscale_linear(const uint32_t* src, int sw, int sh, int spitch, uint32_t* dst, int dw, int dh, int dpitch,
                   uint32_t* work) {
    if (sw < 2 || sh < 2 || dw < 1 || dh < 1 || sw > 65535 || sh > 65535 || dw > 65535 || dh > 65535) return -1;
    uint16_t* sums = reinterpret_cast<uint16_t*>(work);
    const Columns cols{reinterpret_cast<int32_t*>(work + 2 * size_t(sw)),
                       reinterpret_cast<int32_t*>(work + 2 * size_t(sw) + size_t(dw))};
    column_taps(Axis(sw, dw), dw, cols);
    Axis rows(sh, dh);
    for (int y = 0; y < dh; y++) {
        const Tap r = rows.next();
        const uint32_t* top = src + size_t(r.index) * spitch;
        // A row before the first centre or after the last blends a source
        // row with itself.
        const bool whole = r.frac == 0 || r.frac == kOne;
        const uint32_t* row = r.frac == kOne ? top + spitch : top;
        blend_rows(row, whole ? row : top + spitch, whole ? 0 : r.frac, sw, sums);
        blend_columns(sums, cols, dw, dst + size_t(y) * dpitch);
    }
    return 0;
}
