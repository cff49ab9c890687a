#include "upscale/upscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Pic = std::vector<uint32_t>;

// Straight from the filter's definition: taps at i-2..i+2 with clamped
// indexes, per colour byte, rounded and clamped, rows first then columns.
uint32_t ref_tap(const uint32_t* p, int n, int stride, int out_i) {
    static const int kw[2][5] = {{-6, 58, 222, -18, 0}, {0, -18, 222, 58, -6}};
    const int i = out_i / 2;
    const int* k = kw[out_i & 1];
    uint32_t r = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        int s = 128;
        for (int t = 0; t < 5; t++) {
            int j = std::clamp(i - 2 + t, 0, n - 1);
            s += k[t] * int((p[size_t(j) * stride] >> sh) & 255);
        }
        r |= uint32_t(std::clamp(s >> 8, 0, 255)) << sh;
    }
    return r;
}

Pic ref_catmull(const Pic& src, int w, int h) {
    Pic mid(size_t(2 * w) * h), out(size_t(4 * w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < 2 * w; x++) mid[size_t(y) * 2 * w + x] = ref_tap(&src[size_t(y) * w], w, 1, x);
    for (int y = 0; y < 2 * h; y++)
        for (int x = 0; x < 2 * w; x++) out[size_t(y) * 2 * w + x] = ref_tap(&mid[x], h, 2 * w, y);
    return out;
}

Pic run_catmull(const Pic& src, int w, int h) {
    Pic work(size_t(2 * w) * h, 0xDEADBEEF), dst(size_t(4 * w) * h, 0xDEADBEEF);
    upscale2x_catmull(src.data(), w, h, dst.data(), work.data());
    return dst;
}

Pic random_pic(int w, int h, std::mt19937& rng) {
    Pic p(size_t(w) * h);
    for (auto& v : p) v = rng();
    return p;
}

struct KernelGuard {
    int old;
    explicit KernelGuard(int level) : old(upscale_set_kernel(level)) {}
    ~KernelGuard() { upscale_set_kernel(old); }
};

// Every kernel the processor has must match the definition exactly, on
// widths that exercise the vector bodies, their tails and the edges.
TEST(Catmull, EveryKernelMatchesTheDefinition) {
    std::mt19937 rng(7);
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 1}, {5, 2}, {6, 4}, {7, 3}, {9, 2},
                            {10, 5}, {11, 1}, {13, 3}, {17, 6}, {33, 7}, {320, 200}};
    for (int level = 0; level <= 2; level++) {
        KernelGuard g(level);
        for (auto [w, h] : sizes) {
            Pic src = random_pic(w, h, rng);
            ASSERT_EQ(run_catmull(src, w, h), ref_catmull(src, w, h))
                << "kernel " << level << " size " << w << "x" << h;
        }
    }
}

TEST(Catmull, OneColourStaysAndTopByteIsCleared) {
    Pic src(12 * 5, 0xFF3A7FC4u);
    for (uint32_t v : run_catmull(src, 12, 5)) ASSERT_EQ(v, 0x003A7FC4u);
}

TEST(Catmull, OvershootAtAStepIsClamped) {
    // Columns 255 255 255 0 0 0 in the red byte, one row high.
    Pic src = {0xFF0000, 0xFF0000, 0xFF0000, 0, 0, 0};
    Pic out = run_catmull(src, 6, 1);
    // Raw red next to the step: outputs 3 and 4 come to 274*255/256 > 255,
    // outputs 7 and 8 to -18*255/256 and -6*255/256 < 0.
    const uint32_t want[12] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xCB0000,
                               0x340000, 0,        0,        0,        0,        0};
    for (int x = 0; x < 12; x++) EXPECT_EQ(out[x], want[x]) << x;
    for (int x = 0; x < 12; x++) EXPECT_EQ(out[x], out[12 + x]) << x;  // both rows alike
}

TEST(Catmull, NothingHappensWithoutRows) {
    Pic work(8, 1), dst(8, 1), src(4, 9);
    upscale2x_catmull(src.data(), 4, 0, dst.data(), work.data());
    upscale2x_catmull(src.data(), 4, -3, dst.data(), work.data());
    EXPECT_EQ(dst, Pic(8, 1));
    EXPECT_EQ(work, Pic(8, 1));
}

Pic ref_scale2x(const Pic& s, int w, int h, int pitch) {
    Pic o(size_t(4 * w) * h);
    auto at = [&](int x, int y) {
        return s[size_t(std::clamp(y, 0, h - 1)) * pitch + std::clamp(x, 0, w - 1)];
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t B = at(x, y - 1), D = at(x - 1, y), E = at(x, y), F = at(x + 1, y),
                     H = at(x, y + 1);
            uint32_t* o0 = &o[size_t(2 * y) * 2 * w + 2 * x];
            uint32_t* o1 = o0 + 2 * w;
            o0[0] = (D == B && B != F && D != H) ? D : E;
            o0[1] = (B == F && B != D && F != H) ? F : E;
            o1[0] = (D == H && D != B && H != F) ? D : E;
            o1[1] = (H == F && D != H && B != F) ? F : E;
        }
    return o;
}

// Bilinear resampling from its definition: output pixel i's centre sits at
// x0 + i * step in 16.16 source pixels (step = (src << 16) / dst, x0 = half
// a step rounded, less half a pixel); before the first source centre the
// first pixel counts whole, after the last but one the last does; the
// neighbours are blended with 7-bit weights, rows first, dropping 14 bits.
struct RefTap {
    int index, frac;
};

RefTap ref_tap_at(int src, int dst, int i) {
    const int64_t step = int64_t((uint32_t(src) << 16) / uint32_t(dst));
    const int64_t fp = ((step * 32768 + 0x8000) >> 16) - 32768 + step * i;
    if (fp < 0) return {0, 0};
    const int index = int(fp >> 16);
    return index > src - 2 ? RefTap{src - 2, 128} : RefTap{index, int((fp >> 9) & 127)};
}

Pic ref_linear(const Pic& src, int sw, int sh, int pitch, int dw, int dh) {
    Pic out(size_t(dw) * dh);
    for (int y = 0; y < dh; y++) {
        const RefTap r = ref_tap_at(sh, dh, y);
        for (int x = 0; x < dw; x++) {
            const RefTap c = ref_tap_at(sw, dw, x);
            uint32_t px = 0;
            for (int sh8 = 0; sh8 < 32; sh8 += 8) {
                auto at = [&](int row, int col) { return int(src[size_t(row) * pitch + col] >> sh8 & 255); };
                const int left = at(r.index, c.index) * (128 - r.frac) + at(r.index + 1, c.index) * r.frac;
                const int right = at(r.index, c.index + 1) * (128 - r.frac) + at(r.index + 1, c.index + 1) * r.frac;
                px |= uint32_t((left * (128 - c.frac) + right * c.frac) >> 14) << sh8;
            }
            out[size_t(y) * dw + x] = px;
        }
    }
    return out;
}

// Every kernel matches the definition on enlargements, reductions, odd sizes
// and a source read with a longer row than its width.
TEST(Linear, EveryKernelMatchesTheDefinition) {
    std::mt19937 rng(11);
    struct Case { int sw, sh, pitch, dw, dh; };
    const Case cases[] = {{640, 400, 640, 960, 600}, {320, 200, 320, 960, 600}, {640, 400, 640, 1000, 625},
                          {320, 200, 320, 1366, 854}, {640, 400, 700, 641, 401}, {640, 400, 640, 333, 211},
                          {2, 2, 2, 7, 5}, {3, 2, 5, 1, 1}, {5, 3, 5, 5, 3}, {17, 9, 20, 23, 31}};
    for (int level = 0; level <= 2; level++) {
        KernelGuard g(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kernel " << level << " " << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
            const Pic src = random_pic(c.pitch, c.sh, rng);
            Pic dst(size_t(c.dw + 3) * c.dh, 0xDEADBEEF), work(upscale_linear_work(c.dw));
            ASSERT_EQ(upscale_linear(src.data(), c.sw, c.sh, c.pitch, dst.data(), c.dw, c.dh, c.dw + 3, work.data()), 0);
            const Pic want = ref_linear(src, c.sw, c.sh, c.pitch, c.dw, c.dh);
            for (int y = 0; y < c.dh; y++) {
                ASSERT_TRUE(std::equal(want.begin() + long(y) * c.dw, want.begin() + long(y + 1) * c.dw,
                                       dst.begin() + long(y) * (c.dw + 3))) << "row " << y;
                EXPECT_EQ(dst[size_t(y) * (c.dw + 3) + c.dw], 0xDEADBEEFu) << "past row " << y;
            }
        }
    }
    Pic one(4), out(4), work(16);
    EXPECT_EQ(upscale_linear(one.data(), 1, 4, 1, out.data(), 2, 2, 2, work.data()), -1);
    EXPECT_EQ(upscale_linear(one.data(), 4, 1, 4, out.data(), 2, 2, 2, work.data()), -1);
}

TEST(Scale2x, OnePixelGivesFourCopies) {
    uint32_t px = 0x80112233;
    Pic dst(4, 0);
    upscale_scale2x(&px, 1, 1, 1, dst.data());
    EXPECT_EQ(dst, Pic(4, px));
}

TEST(Scale2x, CornerTakesTheMatchingNeighbours) {
    // E in the middle; left and upper neighbours both A, right and lower B.
    const uint32_t A = 1, B = 2, E = 3;
    Pic src = {9, A, 9,  //
               A, E, B,  //
               9, B, 9};
    Pic dst(36, 0);
    upscale_scale2x(src.data(), 3, 3, 3, dst.data());
    EXPECT_EQ(dst[2 * 6 + 2], A);      // top-left of E
    EXPECT_EQ(dst[3 * 6 + 3], B);      // bottom-right of E
    EXPECT_EQ(dst[2 * 6 + 3], E);      // top-right: B(up)=A differs from F=B
    EXPECT_EQ(dst, ref_scale2x(src, 3, 3, 3));
}

TEST(Scale2x, SubRegionWithPitchAndTwiceGivesFourTimes) {
    std::mt19937 rng(3);
    const int pitch = 23, w = 17, h = 9;
    Pic big(size_t(pitch) * h);
    for (auto& v : big) v = rng() % 3;  // few colours so the rules fire
    Pic once(size_t(4 * w) * h, 0);
    upscale_scale2x(big.data(), w, h, pitch, once.data());
    ASSERT_EQ(once, ref_scale2x(big, w, h, pitch));
    Pic twice(size_t(16 * w) * h, 0xAAAAAAAA);
    upscale_scale2x(once.data(), 2 * w, 2 * h, 2 * w, twice.data());
    EXPECT_EQ(twice, ref_scale2x(once, 2 * w, 2 * h, 2 * w));
    EXPECT_EQ(twice.size(), size_t(4 * w) * size_t(4 * h));
}

TEST(Scale2x, NothingHappensWithoutColumns) {
    Pic src(4, 5), dst(4, 0);
    upscale_scale2x(src.data(), 0, 2, 2, dst.data());
    EXPECT_EQ(dst, Pic(4, 0));
}

}  // namespace
