// Bilinear resampling with 7-bit weights, separable. The blend is exact
// integer arithmetic, so its order is free: each source row is blended along
// the row first, once, into 16-bit sums per output column (left * (128 - fx)
// + right * fx, at most 255 * 128), and each output row then blends the sums
// of its two source rows with (128 - fy, fy) and drops 14 bits. The last two
// source rows' sums are kept, so each source row is blended along the row
// once however many output rows use it. The SSE2 kernels take two or four
// output pixels at a time, the AVX2 ones four or eight.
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

// The output columns' taps as the row blend reads them: the offset of each
// left neighbour, and each weight pair (128 - fx, fx) as two 16-bit halves,
// low first.
struct Columns {
    int32_t* at;
    int32_t* weights;
};

void column_taps(Axis axis, int n, Columns cols) {
    for (int x = 0; x < n; x++) {
        const Tap t = axis.next();
        cols.at[x] = t.index;
        cols.weights[x] = int32_t(uint32_t(t.frac) << 16 | uint32_t(kOne - t.frac));
    }
}

// The row blend of output columns [from, n): four 16-bit channel sums per
// column.
void along_scalar(const uint32_t* row, Columns cols, int from, int n, uint16_t* sums) {
    for (int x = from; x < n; x++) {
        const uint32_t* p = row + cols.at[x];
        const int wl = cols.weights[x] & 0xFFFF, wr = cols.weights[x] >> 16;
        for (int c = 0; c < 4; c++)
            sums[4 * x + c] = uint16_t(int(p[0] >> (8 * c) & 255) * wl + int(p[1] >> (8 * c) & 255) * wr);
    }
}

// Output pixels [from, n) of a row from the sums of its two source rows.
void across_scalar(const uint16_t* top, const uint16_t* bottom, int fy, int from, int n, uint32_t* out) {
    for (int x = from; x < n; x++) {
        uint32_t px = 0;
        for (int c = 0; c < 4; c++)
            px |= uint32_t((top[4 * x + c] * (kOne - fy) + bottom[4 * x + c] * fy) >> 14) << (8 * c);
        out[x] = px;
    }
}

#ifdef BF_LINEAR_X86
// A column's two neighbours, channel by channel, times (128 - fx, fx)
// pairwise: four 32-bit channel sums.
inline __m128i along_one_sse2(const uint32_t* row, Columns cols, int x) {
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + cols.at[x])), _mm_setzero_si128());
    return _mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), _mm_set1_epi32(cols.weights[x]));
}

// The row blend two columns at a time; returns the columns done.
int along_sse2(const uint32_t* row, Columns cols, int n, uint16_t* sums) {
    int x = 0;
    for (; x + 2 <= n; x += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * x),
                         _mm_packs_epi32(along_one_sse2(row, cols, x), along_one_sse2(row, cols, x + 1)));
    return x;
}

// Output pixels four at a time.
int across_sse2(const uint16_t* top, const uint16_t* bottom, int fy, int n, uint32_t* out) {
    const __m128i w = _mm_set1_epi32(int32_t(uint32_t(fy) << 16 | uint32_t(kOne - fy)));
    auto two = [&](int x) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * x));
        return _mm_packs_epi32(_mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t, b), w), 14),
                               _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t, b), w), 14));
    };
    int x = 0;
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(two(x), two(x + 2)));
    return x;
}

// The neighbour pairs of columns x and x + 1, their bytes interleaved
// channel by channel and widened: one column in each lane.
__attribute__((target("avx2"))) inline __m256i along_pair_avx2(const uint32_t* row, Columns cols, int x) {
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + cols.at[x]));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + cols.at[x + 1]));
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_unpacklo_epi64(a, b), interleave));
}

// The row blend four columns at a time.
__attribute__((target("avx2"))) int along_avx2(const uint32_t* row, Columns cols, int n, uint16_t* sums) {
    const __m256i spread_lo = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), spread_hi = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i w = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.weights + x)));
        const __m256i lo = _mm256_madd_epi16(along_pair_avx2(row, cols, x), _mm256_permutevar8x32_epi32(w, spread_lo));
        const __m256i hi = _mm256_madd_epi16(along_pair_avx2(row, cols, x + 2), _mm256_permutevar8x32_epi32(w, spread_hi));
        // Lanes hold x, x + 2 | x + 1, x + 3 after packing; put them in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * x),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8));
    }
    return x;
}

// Four output pixels' channels from their sums; the lanes hold pixels x,
// x + 1 | x + 2, x + 3.
__attribute__((target("avx2"))) inline __m256i across_four_avx2(const uint16_t* top, const uint16_t* bottom, int x, __m256i w) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * x));
    return _mm256_packs_epi32(_mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), w), 14),
                              _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), w), 14));
}

// Output pixels eight at a time.
__attribute__((target("avx2"))) int across_avx2(const uint16_t* top, const uint16_t* bottom, int fy, int n, uint32_t* out) {
    const __m256i w = _mm256_set1_epi32(int32_t(uint32_t(fy) << 16 | uint32_t(kOne - fy)));
    int x = 0;
    for (; x + 8 <= n; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(across_four_avx2(top, bottom, x, w),
                                                                         across_four_avx2(top, bottom, x + 4, w)), 0xD8));
    return x;
}
#endif

void blend_along(const uint32_t* row, Columns cols, int n, uint16_t* sums) {
    int x = 0;
#ifdef BF_LINEAR_X86
    const int level = upscale_kernel_level();
    if (level >= 2) x = along_avx2(row, cols, n, sums);
    else if (level >= 1) x = along_sse2(row, cols, n, sums);
#endif
    along_scalar(row, cols, x, n, sums);
}

void blend_across(const uint16_t* top, const uint16_t* bottom, int fy, int n, uint32_t* out) {
    int x = 0;
#ifdef BF_LINEAR_X86
    const int level = upscale_kernel_level();
    if (level >= 2) x = across_avx2(top, bottom, fy, n, out);
    else if (level >= 1) x = across_sse2(top, bottom, fy, n, out);
#endif
    across_scalar(top, bottom, fy, x, n, out);
}

}  // namespace

size_t upscale_linear_work(int dw) { return size_t(dw > 0 ? dw : 0) * 6; }

int upscale_linear(const uint32_t* src, int sw, int sh, int spitch, uint32_t* dst, int dw, int dh, int dpitch,
                   uint32_t* work) {
    if (sw < 2 || sh < 2 || dw < 1 || dh < 1 || sw > 65535 || sh > 65535 || dw > 65535 || dh > 65535) return -1;
    // Two source rows' sums, then the column taps.
    struct Blended {
        uint16_t* sums;
        int row = -1;
    } held[2] = {{reinterpret_cast<uint16_t*>(work)}, {reinterpret_cast<uint16_t*>(work + 2 * size_t(dw))}};
    const Columns cols{reinterpret_cast<int32_t*>(work + 4 * size_t(dw)),
                       reinterpret_cast<int32_t*>(work + 5 * size_t(dw))};
    column_taps(Axis(sw, dw), dw, cols);
    // The sums of source row r, blended now unless held; other is the row
    // the caller still needs, which stays.
    auto sums_of = [&](int r, int other) -> const uint16_t* {
        for (Blended& h : held)
            if (h.row == r) return h.sums;
        Blended& h = held[0].row == other ? held[1] : held[0];
        blend_along(src + size_t(r) * spitch, cols, dw, h.sums);
        h.row = r;
        return h.sums;
    };
    Axis rows(sh, dh);
    for (int y = 0; y < dh; y++) {
        const Tap r = rows.next();
        uint32_t* out = dst + size_t(y) * dpitch;
        // A row before the first centre or after the last blends a source
        // row with itself.
        if (r.frac == 0 || r.frac == kOne) {
            const uint16_t* whole = sums_of(r.frac ? r.index + 1 : r.index, -1);
            blend_across(whole, whole, 0, dw, out);
        } else {
            const uint16_t* top = sums_of(r.index, r.index + 1);
            blend_across(top, sums_of(r.index + 1, r.index), r.frac, dw, out);
        }
    }
    return 0;
}
