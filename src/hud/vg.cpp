// The vector batch and its shapes: fills with a one-output-pixel fringe,
// strokes with soft sides, and the outlines of circles, arcs and rounded
// rectangles tessellated at about one segment per 3 output pixels.
#include "hud/vg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hud/vg_internal.h"

namespace {

// Size of the stack arrays that hold an outline. vg_fill and vg_stroke draw nothing for longer
// point lists, so a shape is never cut short.
constexpr int kMaxPoints = 512;
constexpr int kFirstVertexCap = 1024;
constexpr int kFirstIndexCap = 2048;
constexpr float kUnit = 0.25f;     // frame pixels per design unit
constexpr float kTiny = 1e-6f;
constexpr float kMiterLimit = 0.25f;  // a miter is at most 4 times longer
constexpr float kPi = 3.14159265358979f;

struct V2 {
    float x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float k) { return {a.x * k, a.y * k}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float length(V2 a) { return std::sqrt(dot(a, a)); }

// Doubles the capacity, starting from first, until need fits, so repeated small shapes seldom
// reallocate. On failure *data and *cap keep their old values and the block stays usable.
template <class T>
bool grow(T** data, int* cap, int need, int first) {
    if (need <= *cap) return true;
    int c = *cap > 0 ? *cap : first;
    while (c < need) {
        // Checked before doubling, so c stops at 2^30 and cannot overflow int.
        if (c > (1 << 29)) return false;
        c *= 2;
    }
    // The result goes to p first: a failed realloc returns null but leaves the old block
    // allocated, and *data must still own it.
    T* p = static_cast<T*>(std::realloc(*data, sizeof(T) * size_t(c)));
    if (!p) return false;
    *data = p;
    *cap = c;
    return true;
}

// Unit normal (d.y, -d.x) / L of the segment a -> b; (0, 0) when it has no length.
V2 normal(V2 a, V2 b) {
    V2 d = b - a;
    float L = length(d);
    return L < kTiny ? V2{0, 0} : V2{d.y / L, -d.x / L};
}

// The offset direction at a corner between two edge normals: the bisector
// lengthened to a miter (at most 4 times), or the first normal where the
// two cancel out.
V2 miter(V2 prev, V2 cur) {
    V2 m = prev + cur;
    float L = length(m);
    if (L < kTiny) return prev;
    V2 b = m * (1.0f / L);
    // The dot product is the cosine of half the turn. For edge normals (0, -1) and (1, 0) it is
    // 0.707, so the offset becomes (1, -1), 1.41 long, and both edges keep their full distance.
    // The lower bound stops spikes at sharp corners.
    return b * (1.0f / std::max(kMiterLimit, dot(prev, b)));
}

uint32_t with_alpha(uint32_t colour, uint32_t a) { return (colour & 0xFFFFFFu) | a << 24; }

// Writes without a capacity check, as tri does: vg_reserve must have succeeded for the whole shape
// first.
void put(VgBatch* b, V2 p, uint32_t colour) {
    b->vertices[b->vertex_count++] = {p.x, p.y, colour, VG_SOLID_U, VG_SOLID_V};
}

void tri(VgBatch* b, int i, int j, int k) {
    int* t = b->indices + b->index_count;
    t[0] = i;
    t[1] = j;
    t[2] = k;
    b->index_count += 3;
}

// Design-unit points to frame pixels.
void to_frame(const VgBatch* b, const float pts[][2], int n, V2* out) {
    for (int i = 0; i < n; i++) out[i] = {pts[i][0] * b->unit, pts[i][1] * b->unit};
}

// Points around (cx, cy) at radius r from a0 by step degrees, count of them.
int ring(float (*out)[2], int count, float cx, float cy, float r, float a0, float step) {
    // Angle 0 points right and, with y growing downwards, positive steps run clockwise on the
    // screen.
    for (int i = 0; i < count; i++) {
        float a = (a0 + step * float(i)) * (kPi / 180.0f);
        out[i][0] = cx + r * std::cos(a);
        out[i][1] = cy + r * std::sin(a);
    }
    return count;
}

// Segments for an arc of sweep degrees at radius r: about one per 3 output pixels.
int arc_segments(const VgBatch* b, float r, float sweep) {
    // The arc's length in output pixels over 3, plus 2. Radius 16 over 54 degrees at scale 4 is
    // about 15.1 pixels long and gets 5 + 2 = 7 segments. The upper limit of 128 is what vg_arc's
    // 129 points rely on.
    int m = int(r * kUnit * vg_scale(b) * kPi * sweep / 180.0f / 3.0f) + 2;
    return std::clamp(m, 2, 128);
}

// The outline of a rounded rectangle; 0 when it would exceed kMaxPoints.
int rrect_outline(const VgBatch* b, float x, float y, float w, float h, float r,
                  float (*out)[2]) {
    // At most half the shorter side, so opposite corners cannot overlap; a radius of zero or less
    // gives the four plain corners.
    r = std::min(r, std::min(w / 2, h / 2));
    if (r <= 0) {
        const float c[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        for (int i = 0; i < 4; i++) out[i][0] = c[i][0], out[i][1] = c[i][1];
        return 4;
    }
    int m = arc_segments(b, r, 90.0f);
    if (4 * (m + 1) > kMaxPoints) return 0;
    // Centre and start angle of each corner, clockwise from the top right. In this order the end
    // of one quarter circle joins the start of the next, which forms the straight sides.
    const float corners[4][3] = {{x + w - r, y + r, -90}, {x + w - r, y + h - r, 0},
                                 {x + r, y + h - r, 90}, {x + r, y + r, 180}};
    int n = 0;
    for (const auto& c : corners) n += ring(out + n, m + 1, c[0], c[1], r, c[2], 90.0f / float(m));
    return n;
}

}  // namespace

float vg_scale(const VgBatch* b) { return b->scale > 0.01f ? b->scale : 1.0f; }

// nv and ni are amounts to add to the current counts, which stay unchanged here. Either array may
// move, so pointers into them do not outlast this call.
bool vg_reserve(VgBatch* b, int nv, int ni) {
    return grow(&b->vertices, &b->vertex_capacity, b->vertex_count + nv, kFirstVertexCap) &&
           grow(&b->indices, &b->index_capacity, b->index_count + ni, kFirstIndexCap);
}

// Combines the colour's own alpha, the batch opacity and extra, rounded to 0..255: alpha 255 at
// opacity 1 and extra 0.25 gives 64.
uint32_t vg_alpha(const VgBatch* b, uint32_t colour, float extra) {
    float a = float(colour >> 24) / 255.0f * b->opacity * extra;
    if (a > 1) return 255;
    if (a < 0) return 0;
    return uint32_t(std::floor(a * 255.0f + 0.5f));
}

// Empties the batch but keeps its arrays for the next frame. pixel is the size of one output pixel
// in frame pixels, 0.25 at scale 4.
void vg_begin(VgBatch* b, float scale) {
    if (!b) return;
    b->vertex_count = 0;
    b->index_count = 0;
    b->unit = kUnit;
    b->opacity = 1;
    if (scale > 0.01f) {
        b->scale = scale;
        b->pixel = 1.0f / scale;
    } else {
        b->scale = b->pixel = 1;
    }
}

void vg_free(VgBatch* b) {
    if (!b) return;
    std::free(b->vertices);
    std::free(b->indices);
    *b = VgBatch{};
}

uint32_t vg_rgba(uint32_t rgb, float a) {
    uint32_t alpha = a <= 0 ? 0 : a >= 1 ? 255 : uint32_t(std::floor(a * 255.0f + 0.5f));
    return (rgb & 0xFFFFFFu) | alpha << 24;
}

// The interior is a fan from the first point, so the outline should be convex; either winding
// works. It takes 2n vertices and 9n - 6 indices, within the reserved amount.
void vg_fill(VgBatch* b, const float pts[][2], int n, uint32_t colour) {
    if (!b || !pts || n < 3 || n > kMaxPoints || !vg_reserve(b, 2 * n, 9 * n)) return;
    V2 p[kMaxPoints], nrm[kMaxPoints];
    to_frame(b, pts, n, p);
    // s is twice the signed area, positive for a clockwise outline on the screen. Its sign decides
    // whether the normals must be flipped to point outwards.
    float s = 0;
    for (int i = 0; i < n; i++) {
        const V2 &a = p[i], &c = p[(i + 1) % n];
        s += a.x * c.y - c.x * a.y;
    }
    for (int i = 0; i < n; i++) {
        V2 o = normal(p[i], p[(i + 1) % n]);
        nrm[i] = s > 0 ? o : o * -1.0f;
    }
    const uint32_t solid = with_alpha(colour, vg_alpha(b, colour, 1.0f));
    const uint32_t fringe = with_alpha(colour, 0);
    // The solid edge moves in and the transparent edge out by half an output pixel each, so the
    // fade is centred on the true outline.
    const float h = b->pixel / 2;
    const int base = b->vertex_count;
    for (int i = 0; i < n; i++) {
        V2 d = miter(nrm[(i + n - 1) % n], nrm[i]);
        put(b, p[i] - d * h, solid);
        put(b, p[i] + d * h, fringe);
    }
    // Even offsets from base are solid vertices, odd ones the fringe.
    for (int k = 1; k <= n - 2; k++) tri(b, base, base + 2 * k, base + 2 * k + 2);
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        tri(b, base + 2 * i, base + 2 * i + 1, base + 2 * j + 1);
        tri(b, base + 2 * i, base + 2 * j + 1, base + 2 * j);
    }
}

void vg_stroke(VgBatch* b, const float pts[][2], int n, int closed, uint32_t colour, float width) {
    if (!b || !pts || n < 2 || n > kMaxPoints || !vg_reserve(b, 4 * n, 18 * n)) return;
    V2 p[kMaxPoints], seg[kMaxPoints];
    to_frame(b, pts, n, p);
    const int nseg = closed ? n : n - 1;
    for (int i = 0; i < nseg; i++) seg[i] = normal(p[i], p[(i + 1) % n]);

    const float w = width * b->unit, px = b->pixel;
    // Lines thinner than an output pixel are drawn one pixel wide and fainter.
    const uint32_t solid = with_alpha(colour, vg_alpha(b, colour, w < px ? w / px : 1.0f));
    const uint32_t clear = with_alpha(colour, 0);
    // Width 3 at scale 4 is w = 0.75 and px = 0.25: solid to 0.25 from the centre line, fading out
    // at 0.5, so the middle of the fade lies at w / 2.
    const float inner = std::max(w / 2 - px / 2, 0.0f);
    const float outer = std::max(w / 2, px / 2) + px / 2;

    const int base = b->vertex_count;
    for (int i = 0; i < n; i++) {
        V2 d, c = p[i];
        if (closed || (i > 0 && i < n - 1)) {
            // For a closed line the modulo pairs point 0 with the last segment; inside an open
            // line it picks the segments before and after the point.
            d = miter(seg[(i + nseg - 1) % nseg], seg[i % nseg]);
        } else {
            // An open end: the normal of its only segment, the centre half an
            // output pixel beyond the end point.
            d = i == 0 ? seg[0] : seg[n - 2];
            // The normal turned back by 90 degrees, which is the direction of travel.
            V2 along{-d.y, d.x};
            c = i == 0 ? c - along * (px / 2) : c + along * (px / 2);
        }
        put(b, c - d * outer, clear);
        put(b, c - d * inner, solid);
        put(b, c + d * inner, solid);
        put(b, c + d * outer, clear);
    }
    // Three bands join each pair of neighbouring points: fade, solid core, fade. In a closed line
    // the last segment wraps round to the first point's vertices.
    for (int j = 0; j < nseg; j++) {
        const int w0 = base + 4 * j, a0 = base + 4 * ((j + 1) % n);
        for (int s = 0; s < 3; s++) {
            tri(b, w0 + s, w0 + s + 1, a0 + s + 1);
            tri(b, w0 + s, a0 + s + 1, a0 + s);
        }
    }
}

void vg_line(VgBatch* b, uint32_t colour, float x0, float y0, float x1, float y1, float width) {
    const float pts[2][2] = {{x0, y0}, {x1, y1}};
    vg_stroke(b, pts, 2, 0, colour, width);
}

void vg_rect(VgBatch* b, uint32_t colour, float x, float y, float w, float h) {
    const float pts[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    vg_fill(b, pts, 4, colour);
}

void vg_rrect(VgBatch* b, uint32_t colour, float x, float y, float w, float h, float r) {
    if (!b) return;
    float pts[kMaxPoints][2];
    if (int n = rrect_outline(b, x, y, w, h, r, pts)) vg_fill(b, pts, n, colour);
}

void vg_rrect_stroke(VgBatch* b, uint32_t colour, float x, float y, float w, float h, float r,
                     float width) {
    if (!b) return;
    float pts[kMaxPoints][2];
    if (int n = rrect_outline(b, x, y, w, h, r, pts)) vg_stroke(b, pts, n, 1, colour, width);
}

void vg_circle(VgBatch* b, uint32_t colour, float cx, float cy, float r) {
    if (!b) return;
    int g = int(r * kUnit * vg_scale(b) * 2.0f * kPi / 3.0f);
    // Small dots still get 8 points: radius 1.8 at scale 4 gives g = 3. The cap matches the size
    // of pts.
    int count = g < 6 ? 8 : std::min(g + 2, 128);
    float pts[128][2];
    ring(pts, count, cx, cy, r, 0.0f, 360.0f / float(count));
    vg_fill(b, pts, count, colour);
}

void vg_arc(VgBatch* b, uint32_t colour, float cx, float cy, float r, float a0, float a1,
            float width) {
    if (!b) return;
    float sweep = std::fabs(a1 - a0);
    int m = arc_segments(b, r, sweep);
    float pts[129][2];
    // A full turn becomes a closed line whose first point is not repeated, since a repeat would
    // add a segment without length or normal.
    if (sweep >= 359.99f) {
        int count = std::max(m, 8);
        ring(pts, count, cx, cy, r, a0, (a1 - a0) / float(count));
        vg_stroke(b, pts, count, 1, colour, width);
    } else {
        // An open arc needs both end points, hence m + 1. The signed step lets a1 lie below a0.
        ring(pts, m + 1, cx, cy, r, a0, (a1 - a0) / float(m));
        vg_stroke(b, pts, m + 1, 0, colour, width);
    }
}
