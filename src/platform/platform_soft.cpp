#include "platform/platform_soft.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct P2 {
    float x, y;
};

// Twice the signed area of (a, b, p); positive when p lies left of a->b in
// a y-down picture, i.e. inside a triangle wound that way.
float edge(P2 a, P2 b, float px, float py) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); }

// An edge owns the samples on it when it is a left edge (interior to its
// right) or a top edge (horizontal, interior below), as on a GPU.
bool owns_ties(P2 a, P2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dy < 0 || (dy == 0 && dx > 0);
}

// One triangle set up for scanning: the pixel box it may touch and, for a
// sample point, whether it is inside and its barycentric weights.
struct Tri {
    P2 p[3];
    float area = 0;
    bool tie[3];
    int x0, y0, x1, y1;

    // false when the triangle is flat or misses the w x h picture.
    bool setup(P2 a, P2 b, P2 c, int w, int h) {
        area = edge(a, b, c.x, c.y);
        if (!(std::fabs(area) > 0)) return false;
        if (area < 0) {
            std::swap(b, c);
            area = -area;
        }
        p[0] = a;
        p[1] = b;
        p[2] = c;
        tie[0] = owns_ties(p[1], p[2]);
        tie[1] = owns_ties(p[2], p[0]);
        tie[2] = owns_ties(p[0], p[1]);
        const float minx = std::min({a.x, b.x, c.x}), maxx = std::max({a.x, b.x, c.x});
        const float miny = std::min({a.y, b.y, c.y}), maxy = std::max({a.y, b.y, c.y});
        if (!std::isfinite(minx + maxx + miny + maxy)) return false;
        // Pixel i's sample is at i + 0.5.
        x0 = int(std::max(0.0f, std::floor(minx - 0.5f)));
        y0 = int(std::max(0.0f, std::floor(miny - 0.5f)));
        x1 = int(std::min(float(w), std::ceil(maxx + 0.5f)));
        y1 = int(std::min(float(h), std::ceil(maxy + 0.5f)));
        return x0 < x1 && y0 < y1;
    }
    // Weights of p[0], p[1], p[2] at the sample (sx, sy); false when outside.
    bool weights(float sx, float sy, float* l) const {
        const float e0 = edge(p[1], p[2], sx, sy), e1 = edge(p[2], p[0], sx, sy), e2 = edge(p[0], p[1], sx, sy);
        if (e0 < 0 || e1 < 0 || e2 < 0) return false;
        if ((e0 == 0 && !tie[0]) || (e1 == 0 && !tie[1]) || (e2 == 0 && !tie[2])) return false;
        l[0] = e0 / area;
        l[1] = e1 / area;
        l[2] = 1.0f - l[0] - l[1];
        return true;
    }
};

// Bilinear read of a size x size byte plane at texel coordinates (s, t)
// (texel centres at i + 0.5), clamped to the edge; 0..255.
float sample_alpha(const uint8_t* a, int size, float s, float t) {
    const float fs = s - 0.5f, ft = t - 0.5f;
    const float is = std::floor(fs), it = std::floor(ft);
    const float f = fs - is, g = ft - it;
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, size - 1);
        y = std::clamp(y, 0, size - 1);
        return float(a[size_t(y) * size + x]);
    };
    const int x = int(is), y = int(it);
    const float top = at(x, y) + (at(x + 1, y) - at(x, y)) * f;
    const float bot = at(x, y + 1) + (at(x + 1, y + 1) - at(x, y + 1)) * f;
    return top + (bot - top) * g;
}

constexpr int kAtlas = 1024;

uint8_t to_byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// A w x h opaque picture read at texel coordinates, clamped to its edge.
struct Pic {
    const uint32_t* px;
    int w, h;
    uint32_t at(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[size_t(y) * w + x];
    }
    // Red, green and blue at (s, t), bilinear or nearest.
    void read(float s, float t, bool linear, float* rgb) const {
        if (!linear) {
            const uint32_t c = at(int(std::floor(s)), int(std::floor(t)));
            for (int k = 0; k < 3; k++) rgb[k] = float((c >> (16 - 8 * k)) & 255);
            return;
        }
        const float fs = s - 0.5f, ft = t - 0.5f;
        const float is = std::floor(fs), it = std::floor(ft);
        const float f = fs - is, g = ft - it;
        const int x = int(is), y = int(it);
        const uint32_t c00 = at(x, y), c10 = at(x + 1, y), c01 = at(x, y + 1), c11 = at(x + 1, y + 1);
        for (int k = 0; k < 3; k++) {
            const int sh = 16 - 8 * k;
            const float top = float((c00 >> sh) & 255) + (float((c10 >> sh) & 255) - float((c00 >> sh) & 255)) * f;
            const float bot = float((c01 >> sh) & 255) + (float((c11 >> sh) & 255) - float((c01 >> sh) & 255)) * f;
            rgb[k] = top + (bot - top) * g;
        }
    }
};

}  // namespace

SoftBox soft_hud_draw(uint32_t* px, int w, int h, const HudVertex* v, int nv, const int* idx,
                      int ni, const uint8_t* atlas, float scale, float ox, float oy) {
    SoftBox box{w, h, 0, 0};
    if (!px || !v || !idx || !atlas || w <= 0 || h <= 0) return SoftBox{};
    for (int t = 0; t + 2 < ni; t += 3) {
        const int i[3] = {idx[t], idx[t + 1], idx[t + 2]};
        if (std::min({i[0], i[1], i[2]}) < 0 || std::max({i[0], i[1], i[2]}) >= nv) continue;
        const HudVertex* q[3] = {&v[i[0]], &v[i[1]], &v[i[2]]};
        Tri tri;
        P2 a{ox + q[0]->x * scale, oy + q[0]->y * scale}, b{ox + q[1]->x * scale, oy + q[1]->y * scale},
            c{ox + q[2]->x * scale, oy + q[2]->y * scale};
        if (!tri.setup(a, b, c, w, h)) continue;
        // Setup may have swapped the last two vertices: keep the attributes with them.
        if (tri.p[1].x != b.x || tri.p[1].y != b.y) std::swap(q[1], q[2]);
        float col[3][4], uv[3][2];
        for (int k = 0; k < 3; k++) {
            const uint32_t cc = q[k]->colour;
            col[k][0] = float((cc >> 16) & 255);
            col[k][1] = float((cc >> 8) & 255);
            col[k][2] = float(cc & 255);
            col[k][3] = float(cc >> 24) / 255.0f;
            uv[k][0] = q[k]->u * kAtlas;
            uv[k][1] = q[k]->v * kAtlas;
        }
        // Plain shapes read one texel of the solid block: one read for all.
        const bool flat_uv = uv[0][0] == uv[1][0] && uv[1][0] == uv[2][0] && uv[0][1] == uv[1][1] &&
                             uv[1][1] == uv[2][1];
        const float flat_cover = flat_uv ? sample_alpha(atlas, kAtlas, uv[0][0], uv[0][1]) / 255.0f : 0;
        for (int y = tri.y0; y < tri.y1; y++) {
            uint32_t* row = px + size_t(y) * w;
            for (int x = tri.x0; x < tri.x1; x++) {
                float l[3];
                if (!tri.weights(x + 0.5f, y + 0.5f, l)) continue;
                float cover = flat_cover;
                if (!flat_uv)
                    cover = sample_alpha(atlas, kAtlas, l[0] * uv[0][0] + l[1] * uv[1][0] + l[2] * uv[2][0],
                                         l[0] * uv[0][1] + l[1] * uv[1][1] + l[2] * uv[2][1]) / 255.0f;
                const float sa = std::clamp(l[0] * col[0][3] + l[1] * col[1][3] + l[2] * col[2][3], 0.0f, 1.0f) * cover;
                if (!(sa > 0)) continue;
                const uint32_t d = row[x];
                const float keep = 1.0f - sa;
                uint32_t out = uint32_t(to_byte(sa * 255.0f + float(d >> 24) * keep)) << 24;
                for (int k = 0; k < 3; k++) {
                    const int sh = 16 - 8 * k;
                    const float s = l[0] * col[0][k] + l[1] * col[1][k] + l[2] * col[2][k];
                    out |= uint32_t(to_byte(s * sa + float((d >> sh) & 255) * keep)) << sh;
                }
                row[x] = out;
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    }
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return SoftBox{};
    return box;
}

void soft_warp_draw(uint32_t* out, int tw, int th, const uint32_t* a, const uint32_t* b,
                    const WarpVertex* mesh, int cols, int rows, int fw, int fh, bool linear) {
    if (!out || tw <= 0 || th <= 0) return;
    std::fill(out, out + size_t(tw) * th, 0u);
    if (!a || !b || !mesh || cols < 2 || rows < 2 || fw <= 0 || fh <= 0) return;
    const float sx = float(tw) / float(fw), sy = float(th) / float(fh);
    const Pic pa{a, tw, th}, pb{b, tw, th};
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < cols; c++) {
            const int i = r * cols + c;
            const int tris[2][3] = {{i, i + 1, i + cols + 1}, {i, i + cols + 1, i + cols}};
            for (const auto& t : tris) {
                const WarpVertex* q[3] = {&mesh[t[0]], &mesh[t[1]], &mesh[t[2]]};
                const P2 p1{q[1]->x * sx, q[1]->y * sy};
                Tri tri;
                if (!tri.setup({q[0]->x * sx, q[0]->y * sy}, p1, {q[2]->x * sx, q[2]->y * sy}, tw, th)) continue;
                if (tri.p[1].x != p1.x || tri.p[1].y != p1.y) std::swap(q[1], q[2]);
                for (int y = tri.y0; y < tri.y1; y++)
                    for (int x = tri.x0; x < tri.x1; x++) {
                        float l[3];
                        if (!tri.weights(x + 0.5f, y + 0.5f, l)) continue;
                        auto lerp = [&](float WarpVertex::*f) { return l[0] * (q[0]->*f) + l[1] * (q[1]->*f) + l[2] * (q[2]->*f); };
                        float cb[3], ca[3];
                        pb.read(lerp(&WarpVertex::ub) * tw, lerp(&WarpVertex::vb) * th, linear, cb);
                        pa.read(lerp(&WarpVertex::ua) * tw, lerp(&WarpVertex::va) * th, linear, ca);
                        const float wa = std::clamp(lerp(&WarpVertex::wa), 0.0f, 1.0f);
                        uint32_t o = 0;
                        for (int k = 0; k < 3; k++) o |= uint32_t(to_byte(cb[k] + (ca[k] - cb[k]) * wa)) << (16 - 8 * k);
                        out[size_t(y) * tw + x] = o;
                    }
            }
        }
}

namespace {

inline uint32_t blend_premultiplied(uint32_t d, uint32_t s) {
    const uint32_t keep = 255 - (s >> 24);
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t p = keep * (d >> sh & 255) + 1;
        p = ((p + (p >> 8)) >> 8) + (s >> sh & 255);
        out |= std::min(p, 255u) << sh;
    }
    return out;
}

}  // namespace

void soft_blend_premultiplied(uint32_t* dst, int dpitch, const uint32_t* src, int spitch, int w, int h) {
    for (int y = 0; y < h; y++) {
        uint32_t* d = dst + size_t(y) * dpitch;
        const uint32_t* s = src + size_t(y) * spitch;
        int x = 0;
#if defined(__SSE2__)
        // Two pixels' bytes as 16-bit lanes: every product fits, and the
        // final pack caps at 255.
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), rgb = _mm_set1_epi32(0x00FFFFFF);
        const __m128i k255 = _mm_set1_epi16(255);
        auto half = [&](__m128i dv, __m128i sv) {
            // 255 - alpha in every lane of each pixel.
            __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
            __m128i p = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(k255, a), dv), one);
            p = _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
            return _mm_add_epi16(p, sv);
        };
        for (; x + 4 <= w; x += 4) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
            const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
        }
#endif
        for (; x < w; x++) d[x] = blend_premultiplied(d[x], s[x]);
    }
}

namespace {

#if defined(__SSE2__)
// Whether none of the four pixels at p has a bit of mask m.
inline bool four_without(const uint32_t* p, __m128i m) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// The first x in [x0, x1) whose pixel has a bit of mask, else x1; four
// pixels a step.
int first_with(const uint32_t* row, int x0, int x1, uint32_t mask) {
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi32(int(mask));
    while (x0 + 4 <= x1 && four_without(row + x0, m)) x0 += 4;
#endif
    while (x0 < x1 && !(row[x0] & mask)) x0++;
    return x0;
}

// One past the last x in [x0, x1) whose pixel has a bit of mask, else x0.
int end_with(const uint32_t* row, int x0, int x1, uint32_t mask) {
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi32(int(mask));
    while (x1 - 4 >= x0 && four_without(row + x1 - 4, m)) x1 -= 4;
#endif
    while (x1 > x0 && !(row[x1 - 1] & mask)) x1--;
    return x1;
}

}  // namespace

SoftBox soft_layer_box(const uint32_t* px, int w, int h) {
    SoftBox b{w, h, 0, 0};
    for (int y = 0; y < h; y++) {
        const uint32_t* row = px + size_t(y) * w;
        const int x0 = first_with(row, 0, w, 0xFF000000u);
        if (x0 == w) continue;
        const int x1 = end_with(row, x0, w, 0xFF000000u);
        b = SoftBox{std::min(b.x0, x0), std::min(b.y0, y), std::max(b.x1, x1), y + 1};
    }
    return b.x0 < b.x1 ? b : SoftBox{};
}

void soft_parts(const uint32_t* px, int w, SoftBox box, int gap, std::vector<SoftBox>* parts) {
    parts->clear();
    int empty = 0;  // empty rows since the last part's bottom
    for (int y = box.y0; y < box.y1; y++) {
        const uint32_t* row = px + size_t(y) * w;
        const int x0 = first_with(row, box.x0, box.x1, ~0u);
        if (x0 == box.x1) {
            empty++;
            continue;
        }
        const int x1 = end_with(row, x0, box.x1, ~0u);
        if (!parts->empty() && empty < gap) {
            SoftBox& p = parts->back();
            p = SoftBox{std::min(p.x0, x0), p.y0, std::max(p.x1, x1), y + 1};
        } else {
            parts->push_back(SoftBox{x0, y, x1, y + 1});
        }
        empty = 0;
    }
}

bool soft_part_maps_like_whole(int w, int h, int scale) {
    if (scale < 1 || w < 1 || h < 1) return false;
    // Output pixel j of a part at source offset s reads s + ((inc / 2 + inc j) >> 16),
    // of the whole s + ((inc / 2 + inc j - err s) >> 16): the same while
    // err s stays within inc / 2 for every s.
    const int64_t inc = (int64_t(1) << 16) / scale, err = (int64_t(1) << 16) - inc * scale;
    return err * (std::max(w, h) - 1) <= inc / 2;
}

int soft_is_software_rasteriser(const char* gl_renderer) {
    if (!gl_renderer) return 0;
    std::string s(gl_renderer);
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    static const char* const kNames[] = {"llvmpipe", "softpipe", "lavapipe", "swiftshader", "swrast",
                                         "software rasterizer", "basic render driver"};
    for (const char* n : kNames)
        if (s.find(n) != std::string::npos) return 1;
    return 0;
}
