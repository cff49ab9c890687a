// The free-look renderer: the six faces of a cube of half-size 2048 around
// the camera, each a 4x4 grid of quads carrying one 128x128 tile, drawn as
// two triangles per quad with perspective-correct texture mapping. Screen
// positions are held in 1/16 pixel; u and v are divided out once per block
// of 8 pixels and stepped in 16.16 fixed point inside the block.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "data/sprites.h"
#include "freelook/freelook.h"
#include "freelook/freelook_internal.h"

namespace {

constexpr int W = FRAME_W;
constexpr int H = FRAME_H;
constexpr int SUB = 16;  // sub-pixel steps per pixel
constexpr int GRID = 25;  // grid points per face

struct Vertex {
    int32_t sx, sy;  // 1/16 pixel
    float z;         // camera depth; -1 behind the camera
    int status;      // 0 behind (z' < 1), 1 in front, 2 inside the 90-degree cone ahead
};

// Per-triangle attributes: w = 1/z', a = u/z', b = v/z'.
struct Attr {
    float w, a, b;
};

struct Setup {
    Attr ddx, ddy, ddx8;
    int32_t bias_u, bias_v;
    const uint32_t* tex;  // the tile's 128x128 pixels, bottom row (v = 0) last
};

struct Edge {
    int first, count;  // first scanline and scanline count
    int x;             // whole pixel of the current scanline
    int step;          // integer x step per scanline
    int64_t err, err_step, den;
    Attr at;     // attributes at (x, scanline)
    Attr inc;    // per scanline: d/dy + step * d/dx
    Attr extra;  // added when the error term overflows: d/dx
    // For re-deriving the edge at another scanline.
    int64_t x0, y0, dx, dy;
    Attr at0;  // attributes at the start vertex
};

// World position of grid point (c, r) of a face.
void grid_point(int face, int c, int r, double p[3]) {
    double g = 1024.0 * c - 2048.0, h = 2048.0 - 1024.0 * r;
    switch (face) {
    case 0: p[0] = g; p[1] = h; p[2] = 2048; break;
    case 1: p[0] = -2048; p[1] = h; p[2] = g; break;
    case 2: p[0] = -g; p[1] = h; p[2] = -2048; break;
    case 3: p[0] = 2048; p[1] = h; p[2] = -g; break;
    case 4: p[0] = g; p[1] = -2048; p[2] = h; break;
    default: p[0] = g; p[1] = 2048; p[2] = -h; break;
    }
}

void project_all(const FreeLook* fl, Vertex* v) {
    double m[9];
    view_matrix(fl, m);
    double f = 2560.0 / std::tan(fl_half_fov(fl->fov));
    for (int face = 0; face < 6; face++)
        for (int k = 0; k < GRID; k++) {
            double p[3];
            grid_point(face, k % 5, k / 5, p);
            double x = m[0] * p[0] + m[1] * p[1] + m[2] * p[2];
            double y = m[3] * p[0] + m[4] * p[1] + m[5] * p[2];
            double z = m[6] * p[0] + m[7] * p[1] + m[8] * p[2];
            Vertex& o = v[face * GRID + k];
            if (z < 1) {
                o = Vertex{-1, -1, -1.0f, 0};
                continue;
            }
            o.sx = fl_round(x / z * f) + 2560;
            o.sy = fl_round(y / z * f) + 1600;
            o.z = (float)z;
            o.status = std::fabs(x) <= z && std::fabs(y) <= z ? 2 : 1;
        }
}

Attr add(Attr p, Attr q) { return {p.w + q.w, p.a + q.a, p.b + q.b}; }
Attr mul(Attr p, float k) { return {p.w * k, p.a * k, p.b * k}; }
Attr madd(Attr p, Attr q, float k) { return {p.w + q.w * k, p.a + q.a * k, p.b + q.b * k}; }

int64_t floor_div(int64_t n, int64_t d) {  // d > 0
    int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

// Puts the edge on scanline `row`: x is the ceiling of the exact crossing,
// err = x * den - numerator (0 <= err < den), attributes from the start vertex.
void edge_seek(Edge* e, const Setup& s, int row) {
    int64_t num = e->x0 * e->dy + ((int64_t)SUB * row - e->y0) * e->dx;
    int64_t x = ceil_div(num, e->den);
    e->x = (int)x;
    e->err = x * e->den - num;
    e->at = madd(madd(e->at0, s.ddy, (float)row - (float)e->y0 / SUB), s.ddx, (float)x - (float)e->x0 / SUB);
}

// An edge from (x0, y0) to (x1, y1) in 1/16 pixel, y0 <= y1.
void edge_init(Edge* e, const Setup& s, int32_t x0, int32_t y0, Attr at0, int32_t x1, int32_t y1) {
    e->first = (int)ceil_div(y0, SUB);
    e->count = (int)ceil_div(y1, SUB) - e->first;
    if (e->count <= 0) {
        e->count = 0;
        return;
    }
    e->x0 = x0;
    e->y0 = y0;
    e->dx = (int64_t)x1 - x0;
    e->dy = (int64_t)y1 - y0;
    e->at0 = at0;
    e->den = SUB * e->dy;
    // Per scanline the numerator grows by 16 * dx: floor division keeps the
    // error term non-negative for slopes of either sign.
    int64_t per = SUB * e->dx;
    int64_t step = floor_div(per, e->den);
    e->step = (int)step;
    e->err_step = per - step * e->den;
    e->inc = madd(s.ddy, s.ddx, (float)step);
    e->extra = s.ddx;
    edge_seek(e, s, e->first);
}

void edge_advance(Edge* e) {
    e->x += e->step;
    e->at = add(e->at, e->inc);
    e->err -= e->err_step;
    if (e->err < 0) {
        e->err += e->den;
        e->x += 1;
        e->at = add(e->at, e->extra);
    }
}

// Limits the edge to scanlines 0 .. H - 1.
void edge_clip(Edge* e, const Setup& s) {
    if (e->count <= 0) return;
    if (e->first + e->count <= 0 || e->first >= H) {
        e->count = 0;
        return;
    }
    if (e->first < 0) {
        e->count += e->first;
        e->first = 0;
        edge_seek(e, s, 0);
    }
    if (e->first + e->count > H) e->count = H - e->first;
}

int32_t to_fixed(float t) {
    // Texture coordinates far outside the tile only matter for their clamp.
    t = t < 1024.0f ? t : 1024.0f;  // NaN also becomes 1024
    t = t > -1024.0f ? t : -1024.0f;
    return (int32_t)(t * 65536.0f);
}

inline uint32_t texel(const uint32_t* tex, int32_t u, int32_t v) {
    int tu = std::clamp(u >> 16, 0, 127), tv = std::clamp(v >> 16, 0, 127);
    return tex[(127 - tv) * 128 + tu];
}

constexpr int32_t FIX_MAX = (128 << 16) - 1;
// Spans whose ends lie this far inside the tile need no clamp per pixel.
constexpr int32_t FIX_MARGIN = 256;

// u and v in 16.16 with their biases, from one reciprocal of w.
inline void fixed_uv(const Setup& s, const Attr& at, int32_t* u, int32_t* v) {
    float q = 1.0f / at.w;
    *u = to_fixed(at.a * q) + s.bias_u;
    *v = to_fixed(at.b * q) + s.bias_v;
}

bool well_inside(int32_t t) { return t >= FIX_MARGIN && t <= FIX_MAX - FIX_MARGIN; }

// n pixels from (u, v) stepping by (du, dv) in 16.16.
template <bool Clamp>
inline void block(uint32_t* out, int n, int32_t u, int32_t v, int32_t du, int32_t dv, const uint32_t* tex) {
    const uint32_t* top = tex + 127 * 128;
    for (int i = 0; i < n; i++) {
        out[i] = Clamp ? texel(tex, u, v) : top[(u >> 16) - (v >> 16) * 128];
        u += du;
        v += dv;
    }
}

#if defined(__x86_64__)
// Eight pixels of a block at once: the same 16.16 steps as block() (pixel i
// at u + i * du, v + i * dv), the texel coordinates clamped to the tile
// (which changes nothing where they lie inside it) and the texels gathered.
__attribute__((target("avx2"))) void block8_avx2(uint32_t* out, int32_t u, int32_t v, int32_t du, int32_t dv,
                                                 const uint32_t* tex) {
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i us = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(step, _mm256_set1_epi32(du)));
    const __m256i vs = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(step, _mm256_set1_epi32(dv)));
    const __m256i lo = _mm256_setzero_si256(), hi = _mm256_set1_epi32(127);
    const __m256i tu = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(us, 16), lo), hi);
    const __m256i tv = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(vs, 16), lo), hi);
    // texel (tu, tv) is tex[(127 - tv) * 128 + tu]
    const __m256i at = _mm256_sub_epi32(tu, _mm256_slli_epi32(tv, 7));
    const __m256i px = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tex + 127 * 128), at, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
}

bool cpu_gathers() { return __builtin_cpu_supports("avx2"); }
#else
bool cpu_gathers() { return false; }
#endif

bool g_gather8 = cpu_gathers();

#if defined(__x86_64__)
// span_blocks below with its whole blocks gathered: all the blocks' start
// coordinates first, then the gathers back to back (which keeps the gathers
// from waiting on each block's division).
template <bool Clamp>
__attribute__((target("avx2"))) void span_gather(uint32_t* row, const Setup& s, int x, int xr, Attr at, int32_t u,
                                                 int32_t v, int32_t ue, int32_t ve) {
    int32_t us[W / 8 + 2], vs[W / 8 + 2];
    int nb = 0;
    us[0] = u;
    vs[0] = v;
    for (int left = xr - x; left > 8; left -= 8) {
        at = add(at, s.ddx8);
        fixed_uv(s, at, &us[nb + 1], &vs[nb + 1]);
        nb++;
    }
    for (int k = 0; k < nb; k++, x += 8)
        block8_avx2(row + x, us[k], vs[k], (us[k + 1] - us[k]) / 8, (vs[k + 1] - vs[k]) / 8, s.tex);
    u = us[nb];
    v = vs[nb];
    int n = xr - x;
    int32_t du = n > 1 ? (ue - u) / (n - 1) : 0, dv = n > 1 ? (ve - v) / (n - 1) : 0;
    if (n == 8)
        block8_avx2(row + x, u, v, du, dv, s.tex);
    else
        block<Clamp>(row + x, n, u, v, du, dv, s.tex);
}
#endif

// Blocks of 8 pixels from x to xr: u and v are divided out exactly at each
// block's start and stepped by an eighth of the difference inside it; the
// last block (1 .. 8 pixels) ends on the exact values at the last pixel.
template <bool Clamp>
void span_blocks(uint32_t* row, const Setup& s, int x, int xr, Attr at, int32_t u, int32_t v, int32_t ue, int32_t ve) {
#if defined(__x86_64__)
    if (g_gather8) {
        span_gather<Clamp>(row, s, x, xr, at, u, v, ue, ve);
        return;
    }
#endif
    while (xr - x > 8) {
        at = add(at, s.ddx8);
        int32_t u1, v1;
        fixed_uv(s, at, &u1, &v1);
        block<Clamp>(row + x, 8, u, v, (u1 - u) / 8, (v1 - v) / 8, s.tex);
        u = u1;
        v = v1;
        x += 8;
    }
    int n = xr - x;
    int32_t du = n > 1 ? (ue - u) / (n - 1) : 0, dv = n > 1 ? (ve - v) / (n - 1) : 0;
    block<Clamp>(row + x, n, u, v, du, dv, s.tex);
}

// Pixels [xl, xr) of one scanline; left attributes at xl, right at xr.
// Along a scanline u and v change monotonically, so when both ends of the
// span lie well inside the tile every pixel between them does too.
void clipped_span(uint32_t* row, const Setup& s, int xl, Attr left, int xr, Attr right) {
    if (xl < 0) {
        left = madd(left, s.ddx, (float)-xl);
        xl = 0;
    }
    if (xr > W) {
        right = madd(right, s.ddx, (float)(W - xr));
        xr = W;
    }
    if (xl >= xr) return;
    Attr last = madd(right, s.ddx, -1.0f);  // the span's last pixel
    int32_t u, v, ue, ve;
    fixed_uv(s, left, &u, &v);
    fixed_uv(s, last, &ue, &ve);
    if (well_inside(u) && well_inside(v) && well_inside(ue) && well_inside(ve))
        span_blocks<false>(row, s, xl, xr, left, u, v, ue, ve);
    else
        span_blocks<true>(row, s, xl, xr, left, u, v, ue, ve);
}

int32_t bias_for(float d_dx, float d_dy) {
    if (d_dx > 0) return 32768;
    if (d_dx < 0) return 32767;
    return d_dy >= 0 ? 32768 : 32767;
}

struct TriVert {
    int32_t sx, sy;
    Attr at;
};

// Draws rows [e_short.first, +count) between the long edge and a short edge.
void draw_half(uint32_t* frame, const Setup& s, Edge* lng, Edge* shrt, bool short_left) {
    if (shrt->count <= 0 || lng->count <= 0) return;
    int row = shrt->first;
    // The long edge covers every row of both halves; bring it to this half.
    if (row != lng->first) edge_seek(lng, s, row);
    for (int i = 0; i < shrt->count; i++, row++) {
        const Edge& l = short_left ? *shrt : *lng;
        const Edge& r = short_left ? *lng : *shrt;
        clipped_span(frame + (size_t)row * W, s, l.x, l.at, r.x, r.at);
        edge_advance(shrt);
        edge_advance(lng);
    }
    lng->first = row;
}

void rasterise(uint32_t* frame, const TriVert in[3], const uint32_t* tex) {
    float x[3], y[3];
    for (int i = 0; i < 3; i++) {
        x[i] = (float)in[i].sx / SUB;
        y[i] = (float)in[i].sy / SUB;
    }
    float den = (y[2] - y[1]) * (x[0] - x[2]) + (y[0] - y[2]) * (x[1] - x[2]);
    if (den == 0) return;
    Setup s;
    auto grad = [&](float q0, float q1, float q2, float* ddx, float* ddy) {
        *ddx = ((q0 - q2) * (y[2] - y[1]) + (q1 - q2) * (y[0] - y[2])) / den;
        *ddy = ((q0 - q2) * (x[1] - x[2]) - (q1 - q2) * (x[0] - x[2])) / den;
    };
    grad(in[0].at.w, in[1].at.w, in[2].at.w, &s.ddx.w, &s.ddy.w);
    grad(in[0].at.a, in[1].at.a, in[2].at.a, &s.ddx.a, &s.ddy.a);
    grad(in[0].at.b, in[1].at.b, in[2].at.b, &s.ddx.b, &s.ddy.b);
    s.ddx8 = mul(s.ddx, 8.0f);
    const Attr& a0 = in[0].at;
    s.bias_u = bias_for(s.ddx.a * a0.w - a0.a * s.ddx.w, s.ddy.a * a0.w - a0.a * s.ddy.w);
    s.bias_v = bias_for(s.ddx.b * a0.w - a0.b * s.ddx.w, s.ddy.b * a0.w - a0.b * s.ddy.w);
    s.tex = tex;

    const TriVert* v[3] = {&in[0], &in[1], &in[2]};
    if (v[1]->sy < v[0]->sy) std::swap(v[0], v[1]);
    if (v[2]->sy < v[1]->sy) std::swap(v[1], v[2]);
    if (v[1]->sy < v[0]->sy) std::swap(v[0], v[1]);
    const TriVert &t = *v[0], &m = *v[1], &b = *v[2];
    int64_t side = ((int64_t)m.sx - t.sx) * ((int64_t)b.sy - t.sy) - ((int64_t)b.sx - t.sx) * ((int64_t)m.sy - t.sy);
    if (side == 0) return;
    bool mid_left = side < 0;
    Edge lng, upper, lower;
    edge_init(&lng, s, t.sx, t.sy, t.at, b.sx, b.sy);
    edge_init(&upper, s, t.sx, t.sy, t.at, m.sx, m.sy);
    edge_init(&lower, s, m.sx, m.sy, m.at, b.sx, b.sy);
    edge_clip(&lng, s);
    edge_clip(&upper, s);
    edge_clip(&lower, s);
    draw_half(frame, s, &lng, &upper, mid_left);
    draw_half(frame, s, &lng, &lower, mid_left);
}

bool in_guard(const Vertex& v) { return v.sx >= -10240 && v.sx <= 15360 && v.sy >= -10240 && v.sy <= 10240; }

// The corners of the two triangles of a quad (offsets from its corner grid
// point k = 5 * row + column) and their texture coordinates.
constexpr int TRI_K[2][3] = {{0, 6, 1}, {0, 5, 6}};
constexpr float TRI_UV[2][3][2] = {{{0, 0}, {127, 127}, {127, 0}}, {{0, 0}, {0, 127}, {127, 127}}};

void draw_triangle(uint32_t* frame, const Vertex* vs, int k, int tri, const uint32_t* tex) {
    const Vertex* p[3];
    bool ahead = false;
    for (int i = 0; i < 3; i++) {
        p[i] = &vs[k + TRI_K[tri][i]];
        // A corner behind the camera has no screen position to draw with.
        if (p[i]->status == 0) return;
        ahead |= p[i]->status == 2;
    }
    if (!ahead) return;
    for (const Vertex* q : p)
        if (!in_guard(*q)) return;
    if ((p[0]->sy < 0 && p[1]->sy < 0 && p[2]->sy < 0) || (p[0]->sy > H * SUB && p[1]->sy > H * SUB && p[2]->sy > H * SUB) ||
        (p[0]->sx < 0 && p[1]->sx < 0 && p[2]->sx < 0) || (p[0]->sx > W * SUB && p[1]->sx > W * SUB && p[2]->sx > W * SUB))
        return;
    TriVert tv[3];
    for (int i = 0; i < 3; i++) {
        float w = 1.0f / p[i]->z;
        tv[i] = TriVert{p[i]->sx, p[i]->sy, Attr{w, TRI_UV[tri][i][0] * w, TRI_UV[tri][i][1] * w}};
    }
    rasterise(frame, tv, tex);
}

// Grows save_buf to hold `need` pixels: first to 65536 (or the smallest
// doubling of it that holds the need), later by doubling.
bool save_reserve(FreeLook* fl, size_t need) {
    if (need <= fl->save_cap) return true;
    size_t cap = fl->save_cap ? fl->save_cap : 65536;
    while (cap < need) cap *= 2;
    void* p = std::realloc(fl->save_buf, cap * sizeof(uint32_t));
    if (!p) return false;
    fl->save_buf = (uint32_t*)p;
    fl->save_cap = cap;
    return true;
}

}  // namespace

void view_matrix(const FreeLook* fl, double m[9]) {
    // Negated as doubles: a scripted pose may hold any word, -2^31 included.
    double a = -(fl->yaw * FL_UNIT_RAD), b = -(fl->pitch * FL_UNIT_RAD), c = -(fl->roll * FL_UNIT_RAD);
    double sy = std::sin(a), cy = std::cos(a), sp = std::sin(b), cp = std::cos(b), sr = std::sin(c), cr = std::cos(c);
    m[0] = cy * cr - sy * sp * sr;
    m[1] = -cp * sr;
    m[2] = sy * cr + cy * sp * sr;
    m[3] = cy * sr + sy * sp * cr;
    m[4] = cp * cr;
    m[5] = sy * sr - cy * sp * cr;
    m[6] = -sy * cp;
    m[7] = sp;
    m[8] = cy * cp;
}

int fl_set_gather(int on) {
    const int was = g_gather8;
    g_gather8 = on && cpu_gathers();
    return was;
}

void fl_render(const FreeLook* fl, uint32_t* frame) {
    std::memset(frame, 0, sizeof(uint32_t) * W * H);
    if (!fl->tiles) return;
    Vertex vs[6 * GRID];
    project_all(fl, vs);
    for (int face = 0; face < 6; face++)
        for (int q = 0; q < 16; q++) {
            int k = 5 * (q / 4) + q % 4;
            int tile = 16 * face + q;
            const uint32_t* tex = fl->tiles + (size_t)(FL_TILES - 1 - tile) * 128 * FL_TEX_W;
            for (int tri = 0; tri < 2; tri++) draw_triangle(frame, vs + face * GRID, k, tri, tex);
        }
}

namespace {

// In the hub the gates of levels not reached yet stay dark: the permanent
// sprites stop at the first of them.
bool gate_dark(const FreeLook* fl, const Sprite& s) { return fl->hub && s.id > 1 && s.id >= 2 * fl->highest_level; }

}  // namespace

bool fl_paints_panorama(const FreeLook* fl, const SpriteLayer* layer) {
    const int n = layer ? std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER) : 0;
    for (int i = 0; i < n; i++)
        if (layer->sprites[i].kind & 1) return !gate_dark(fl, layer->sprites[i]);
    return false;
}

void fl_frame(FreeLook* fl, const SpriteColours* colours, const SpriteLayer* layer, uint32_t* frame, int pass) {
    const int n = layer ? std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER) : 0;
    if (layer && pass != 2 && fl->tiles) {
        for (int i = 0; i < n; i++) {
            const Sprite& s = layer->sprites[i];
            if (!(s.kind & 1)) continue;
            if (gate_dark(fl, s)) break;
            sprite_draw(colours, &s, fl->tiles, FL_TEX_W, FL_TEX_H);
        }
    }
    if (pass == 0) return;
    if (!layer || !fl->tiles) {
        fl_render(fl, frame);
        return;
    }
    // Transient sprites: keep the texture rows they can touch and put them
    // back after drawing, so the texture is never copied whole.
    struct Saved {
        int top, rows;
        size_t at;
    };
    Saved saved[SPRITE_MAX_PER_LAYER];
    int nsaved = 0;
    size_t used = 0;
    for (int i = 0; i < n; i++) {
        const Sprite& s = layer->sprites[i];
        if ((s.kind & 3) != 2 || !s.data) continue;
        int lo = std::max<int>(s.y, 0), hi = std::min<int>((int)s.y + s.height, FL_TEX_H);
        if (lo >= hi) continue;
        size_t px = (size_t)(hi - lo) * FL_TEX_W;
        if (!save_reserve(fl, used + px)) break;
        int top = FL_TEX_H - hi;
        std::memcpy(fl->save_buf + used, fl->tiles + (size_t)top * FL_TEX_W, px * sizeof(uint32_t));
        saved[nsaved++] = Saved{top, hi - lo, used};
        used += px;
        sprite_draw(colours, &s, fl->tiles, FL_TEX_W, FL_TEX_H);
    }
    fl_render(fl, frame);
    for (int i = 0; i < n; i++)
        if (layer->sprites[i].kind & 4) sprite_draw(colours, &layer->sprites[i], frame, W, H);
    while (nsaved > 0) {
        const Saved& r = saved[--nsaved];
        std::memcpy(fl->tiles + (size_t)r.top * FL_TEX_W, fl->save_buf + r.at, (size_t)r.rows * FL_TEX_W * sizeof(uint32_t));
    }
}
