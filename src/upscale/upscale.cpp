// The 2x enlargers. The Catmull-Rom filter is the hot one (every presented
// video picture with the smooth filter), so it has SSSE3 and AVX2 kernels
// chosen at run time; the portable scalar code is the reference and also
// handles the clamped picture edges.
//
// Vector kernels: all four weights are even, so each output byte is
// (s + 64) >> 7 with s the sum over the halved weights (-3, 29, 111, -9).
// pmaddubsw multiplies byte pairs by those weights without saturation
// ((-3,29) and (111,-9) pairs stay inside int16), the pair sums are added
// with wrap-around, and an offset of 4096 + 64 makes the 16-bit value
// non-negative so a logical shift gives floor((s + 64) / 128) + 32.
#include "upscale/upscale.h"

#include "upscale/upscale_internal.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BF_UPSCALE_X86 1
#endif

namespace {

// Weights in 1/256 for the output a quarter pixel before input i (taps
// i-2 .. i+1) and a quarter pixel after it (taps i-1 .. i+2).
constexpr int kBefore[4] = {-6, 58, 222, -18};
constexpr int kAfter[4] = {-18, 222, 58, -6};

inline uint32_t mix4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const int* k) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int s = k[0] * int((a >> sh) & 255) + k[1] * int((b >> sh) & 255) +
                k[2] * int((c >> sh) & 255) + k[3] * int((d >> sh) & 255) + 128;
        s = std::clamp(s >> 8, 0, 255);
        out |= uint32_t(s) << sh;
    }
    return out;
}

inline int clampi(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Outputs 2i and 2i+1 of one line for inputs from <= i < to, edge-clamped.
void line_scalar(const uint32_t* p, int n, uint32_t* out, int from, int to) {
    for (int i = from; i < to; i++) {
        uint32_t m2 = p[clampi(i - 2, n)], m1 = p[clampi(i - 1, n)], c = p[i];
        uint32_t p1 = p[clampi(i + 1, n)], p2 = p[clampi(i + 2, n)];
        out[2 * i] = mix4(m2, m1, c, p1, kBefore);
        out[2 * i + 1] = mix4(m1, c, p1, p2, kAfter);
    }
}

// One output row from four rows with the weights k, pixels from .. n-1.
void rows_scalar(const uint32_t* r0, const uint32_t* r1, const uint32_t* r2,
                 const uint32_t* r3, const int* k, uint32_t* out, int from, int n) {
    for (int x = from; x < n; x++) out[x] = mix4(r0[x], r1[x], r2[x], r3[x], k);
}

#ifdef BF_UPSCALE_X86
constexpr short wpair(int first, int second) {
    return short((second << 8) | (first & 255));
}

// ---- SSSE3 ----
__attribute__((target("ssse3"))) inline __m128i fin128(__m128i v) {
    v = _mm_add_epi16(v, _mm_set1_epi16(4160));
    return _mm_sub_epi16(_mm_srli_epi16(v, 7), _mm_set1_epi16(32));
}

__attribute__((target("ssse3"))) inline __m128i taps128(__m128i a, __m128i b, __m128i c,
                                                         __m128i d, __m128i kab, __m128i kcd,
                                                         bool hi) {
    __m128i ab = hi ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
    __m128i cd = hi ? _mm_unpackhi_epi8(c, d) : _mm_unpacklo_epi8(c, d);
    return fin128(_mm_add_epi16(_mm_maddubs_epi16(ab, kab), _mm_maddubs_epi16(cd, kcd)));
}

__attribute__((target("ssse3"))) inline __m128i mix128(__m128i a, __m128i b, __m128i c,
                                                        __m128i d, __m128i kab, __m128i kcd) {
    return _mm_packus_epi16(taps128(a, b, c, d, kab, kcd, false),
                            taps128(a, b, c, d, kab, kcd, true));
}

// Interior inputs 2 .. ; returns the first input index left for scalar code.
__attribute__((target("ssse3"))) int line_ssse3(const uint32_t* p, int w, uint32_t* out) {
    const __m128i kb0 = _mm_set1_epi16(wpair(-3, 29)), kb1 = _mm_set1_epi16(wpair(111, -9));
    const __m128i ka0 = _mm_set1_epi16(wpair(-9, 111)), ka1 = _mm_set1_epi16(wpair(29, -3));
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    int i = 2;
    for (; i + 6 <= w; i += 4) {
        __m128i m2 = _mm_loadu_si128((const __m128i*)(p + i - 2));
        __m128i m1 = _mm_loadu_si128((const __m128i*)(p + i - 1));
        __m128i c = _mm_loadu_si128((const __m128i*)(p + i));
        __m128i p1 = _mm_loadu_si128((const __m128i*)(p + i + 1));
        __m128i p2 = _mm_loadu_si128((const __m128i*)(p + i + 2));
        __m128i e = mix128(m2, m1, c, p1, kb0, kb1);
        __m128i o = mix128(m1, c, p1, p2, ka0, ka1);
        _mm_storeu_si128((__m128i*)(out + 2 * i), _mm_and_si128(_mm_unpacklo_epi32(e, o), rgb));
        _mm_storeu_si128((__m128i*)(out + 2 * i + 4),
                         _mm_and_si128(_mm_unpackhi_epi32(e, o), rgb));
    }
    return i;
}

// Returns the first pixel left for scalar code. Rows hold top bytes of 0.
__attribute__((target("ssse3"))) int rows_ssse3(const uint32_t* r0, const uint32_t* r1,
                                                 const uint32_t* r2, const uint32_t* r3,
                                                 bool before, uint32_t* out, int n) {
    const __m128i k0 = _mm_set1_epi16(before ? wpair(-3, 29) : wpair(-9, 111));
    const __m128i k1 = _mm_set1_epi16(before ? wpair(111, -9) : wpair(29, -3));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i v = mix128(_mm_loadu_si128((const __m128i*)(r0 + x)),
                           _mm_loadu_si128((const __m128i*)(r1 + x)),
                           _mm_loadu_si128((const __m128i*)(r2 + x)),
                           _mm_loadu_si128((const __m128i*)(r3 + x)), k0, k1);
        _mm_storeu_si128((__m128i*)(out + x), v);
    }
    return x;
}

// ---- AVX2: the same arithmetic on two 128-bit lanes ----
__attribute__((target("avx2"))) inline __m256i fin256(__m256i v) {
    v = _mm256_add_epi16(v, _mm256_set1_epi16(4160));
    return _mm256_sub_epi16(_mm256_srli_epi16(v, 7), _mm256_set1_epi16(32));
}

__attribute__((target("avx2"))) inline __m256i mix256(__m256i a, __m256i b, __m256i c,
                                                       __m256i d, __m256i kab, __m256i kcd) {
    __m256i lo = fin256(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), kab),
                                         _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, d), kcd)));
    __m256i hi = fin256(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), kab),
                                         _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, d), kcd)));
    return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) int line_avx2(const uint32_t* p, int w, uint32_t* out) {
    const __m256i kb0 = _mm256_set1_epi16(wpair(-3, 29)), kb1 = _mm256_set1_epi16(wpair(111, -9));
    const __m256i ka0 = _mm256_set1_epi16(wpair(-9, 111)), ka1 = _mm256_set1_epi16(wpair(29, -3));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    int i = 2;
    for (; i + 10 <= w; i += 8) {
        __m256i m2 = _mm256_loadu_si256((const __m256i*)(p + i - 2));
        __m256i m1 = _mm256_loadu_si256((const __m256i*)(p + i - 1));
        __m256i c = _mm256_loadu_si256((const __m256i*)(p + i));
        __m256i p1 = _mm256_loadu_si256((const __m256i*)(p + i + 1));
        __m256i p2 = _mm256_loadu_si256((const __m256i*)(p + i + 2));
        __m256i e = mix256(m2, m1, c, p1, kb0, kb1);
        __m256i o = mix256(m1, c, p1, p2, ka0, ka1);
        // Per lane: lo = e0 o0 e1 o1, hi = e2 o2 e3 o3; restore line order.
        __m256i lo = _mm256_unpacklo_epi32(e, o), hi = _mm256_unpackhi_epi32(e, o);
        _mm256_storeu_si256((__m256i*)(out + 2 * i),
                            _mm256_and_si256(_mm256_permute2x128_si256(lo, hi, 0x20), rgb));
        _mm256_storeu_si256((__m256i*)(out + 2 * i + 8),
                            _mm256_and_si256(_mm256_permute2x128_si256(lo, hi, 0x31), rgb));
    }
    return i;
}

__attribute__((target("avx2"))) int rows_avx2(const uint32_t* r0, const uint32_t* r1,
                                              const uint32_t* r2, const uint32_t* r3,
                                              bool before, uint32_t* out, int n) {
    const __m256i k0 = _mm256_set1_epi16(before ? wpair(-3, 29) : wpair(-9, 111));
    const __m256i k1 = _mm256_set1_epi16(before ? wpair(111, -9) : wpair(29, -3));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i v = mix256(_mm256_loadu_si256((const __m256i*)(r0 + x)),
                           _mm256_loadu_si256((const __m256i*)(r1 + x)),
                           _mm256_loadu_si256((const __m256i*)(r2 + x)),
                           _mm256_loadu_si256((const __m256i*)(r3 + x)), k0, k1);
        _mm256_storeu_si256((__m256i*)(out + x), v);
    }
    return x;
}
#endif

enum class Isa { scalar, ssse3, avx2 };

Isa detect_isa() {
#ifdef BF_UPSCALE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Isa::avx2;
    if (__builtin_cpu_supports("ssse3")) return Isa::ssse3;
#endif
    return Isa::scalar;
}

const Isa g_best = detect_isa();
Isa g_isa = g_best;

void line_2x(const uint32_t* p, int w, uint32_t* out) {
    int done = 0;  // interior inputs [2, done) filled by a vector kernel
#ifdef BF_UPSCALE_X86
    // A kernel taking `step` inputs at a time, then once more over the last
    // step + 4 inputs (again over some it did, with the same result), so that
    // only the two clamped inputs at each end are left to the scalar code.
    auto vector = [&](int (*kernel)(const uint32_t*, int, uint32_t*), int step) {
        done = kernel(p, w, out);
        const int base = w - (step + 4);
        if (done < w - 2 && base >= 0) done = base + kernel(p + base, step + 4, out + 2 * base);
    };
    if (g_isa == Isa::avx2) vector(line_avx2, 8);
    else if (g_isa == Isa::ssse3) vector(line_ssse3, 4);
#endif
    const int head = std::min(2, w);
    line_scalar(p, w, out, 0, head);
    line_scalar(p, w, out, std::max(done, head), w);
}

void rows_2x(const uint32_t* r0, const uint32_t* r1, const uint32_t* r2, const uint32_t* r3,
             bool before, uint32_t* out, int n) {
    int x = 0;
#ifdef BF_UPSCALE_X86
    if (g_isa == Isa::avx2) x = rows_avx2(r0, r1, r2, r3, before, out, n);
    else if (g_isa == Isa::ssse3) x = rows_ssse3(r0, r1, r2, r3, before, out, n);
#endif
    rows_scalar(r0, r1, r2, r3, before ? kBefore : kAfter, out, x, n);
}

}  // namespace

int upscale_kernel_level() { return int(g_isa); }

int upscale_set_kernel(int level) {
    const int old = int(g_isa);
    g_isa = Isa(std::clamp(level, 0, int(g_best)));
    return old;
}

void upscale2x_catmull(const uint32_t* src, int w, int h, uint32_t* dst, uint32_t* work) {
    if (h <= 0 || w <= 0) return;
    for (int y = 0; y < h; y++) line_2x(src + size_t(y) * w, w, work + size_t(y) * 2 * w);
    const int n = 2 * w;
    for (int j = 0; j < h; j++) {
        auto row = [&](int k) { return work + size_t(clampi(j + k, h)) * n; };
        rows_2x(row(-2), row(-1), row(0), row(1), true, dst + size_t(2 * j) * n, n);
        rows_2x(row(-1), row(0), row(1), row(2), false, dst + size_t(2 * j + 1) * n, n);
    }
}

namespace {

inline void scale2x_span(const uint32_t* up, const uint32_t* row, const uint32_t* down, int w,
                         int from, int to, uint32_t* o0, uint32_t* o1) {
    for (int x = from; x < to; x++) {
        const int l = x > 0 ? x - 1 : x, r = x + 1 < w ? x + 1 : x;
        const uint32_t b = up[x], d = row[l], e = row[x], f = row[r], hh = down[x];
        // The four corner rules share "B != H and D != F".
        const bool open = (b != hh) & (d != f);
        o0[2 * x] = (open & (d == b)) ? d : e;
        o0[2 * x + 1] = (open & (b == f)) ? f : e;
        o1[2 * x] = (open & (d == hh)) ? d : e;
        o1[2 * x + 1] = (open & (hh == f)) ? f : e;
    }
}

#ifdef BF_UPSCALE_X86
// Interior pixels 1 .. four at a time (SSE2 is part of x86-64); returns the
// first pixel left for the scalar code.
int scale2x_sse2(const uint32_t* up, const uint32_t* row, const uint32_t* down, int w,
                 uint32_t* o0, uint32_t* o1) {
    int x = 1;
    for (; x + 5 <= w; x += 4) {
        const __m128i b = _mm_loadu_si128((const __m128i*)(up + x));
        const __m128i hh = _mm_loadu_si128((const __m128i*)(down + x));
        const __m128i d = _mm_loadu_si128((const __m128i*)(row + x - 1));
        const __m128i e = _mm_loadu_si128((const __m128i*)(row + x));
        const __m128i f = _mm_loadu_si128((const __m128i*)(row + x + 1));
        // open = (b != hh) & (d != f)
        const __m128i shut = _mm_or_si128(_mm_cmpeq_epi32(b, hh), _mm_cmpeq_epi32(d, f));
        auto pick = [&](__m128i cond, __m128i yes) {
            const __m128i m = _mm_andnot_si128(shut, cond);
            return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, e));
        };
        const __m128i tl = pick(_mm_cmpeq_epi32(d, b), d), tr = pick(_mm_cmpeq_epi32(b, f), f);
        const __m128i bl = pick(_mm_cmpeq_epi32(d, hh), d), br = pick(_mm_cmpeq_epi32(hh, f), f);
        _mm_storeu_si128((__m128i*)(o0 + 2 * x), _mm_unpacklo_epi32(tl, tr));
        _mm_storeu_si128((__m128i*)(o0 + 2 * x + 4), _mm_unpackhi_epi32(tl, tr));
        _mm_storeu_si128((__m128i*)(o1 + 2 * x), _mm_unpacklo_epi32(bl, br));
        _mm_storeu_si128((__m128i*)(o1 + 2 * x + 4), _mm_unpackhi_epi32(bl, br));
    }
    return x;
}
#endif

}  // namespace

void upscale_scale2x(const uint32_t* src, int w, int h, int pitch, uint32_t* dst) {
    if (w <= 0) return;
    for (int y = 0; y < h; y++) {
        const uint32_t* up = src + size_t(y > 0 ? y - 1 : y) * pitch;
        const uint32_t* row = src + size_t(y) * pitch;
        const uint32_t* down = src + size_t(y + 1 < h ? y + 1 : y) * pitch;
        uint32_t* o0 = dst + size_t(2 * y) * 2 * w;
        uint32_t* o1 = o0 + 2 * w;
        int done = 1;
#ifdef BF_UPSCALE_X86
        done = scale2x_sse2(up, row, down, w, o0, o1);
#endif
        scale2x_span(up, row, down, w, 0, std::min(1, w), o0, o1);
        scale2x_span(up, row, down, w, std::max(done, std::min(1, w)), w, o0, o1);
    }
}
