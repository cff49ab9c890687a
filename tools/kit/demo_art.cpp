/*
 * Paints the kit's demo pictures in software: scrolling underwater scenes with lettering,
 * cube-face panorama tiles, paletted sprites and the palette these index. The random-looking
 * detail comes from hashing a seed or a position, so equal inputs give equal pixels and a moment
 * can be drawn without the ones before it. demo_scene_init fills the tables that the scene
 * renderer only reads, so it must run first; a title is a rendered scene with text painted over
 * it. Panorama tiles need no scene: each texel is turned into a direction, which then passes
 * through layers of water, light, rock, floor and openings, later ones covering earlier ones.
 */
#include "kit/demo_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float PI = 3.14159265358979f;

// Keeps 24 bits, as many as a float holds exactly, so the result stays below 1: the largest is
// 0xffffff / 0x1000000.
float hash01(uint32_t x) { return (demo_hash32(x) & 0xffffff) / float(0x1000000); }

// Smooth value noise along one axis, 0..1.
float noise1(uint32_t seed, float x) {
    // Rounding down, not towards zero, keeps the curve continuous on the negative side: -0.25 lies
    // in cell -1 at fraction 0.75.
    float fl = std::floor(x);
    int i = int(fl);
    float f = x - fl;
    // This easing has zero slope at 0 and 1, so neighbouring cells join without a kink.
    f = f * f * (3 - 2 * f);
    float a = hash01(seed ^ uint32_t(i) * 0x9e3779b1u);
    float b = hash01(seed ^ uint32_t(i + 1) * 0x9e3779b1u);
    return a + (b - a) * f;
}

float fbm1(uint32_t seed, float x, int octaves, float rough) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise1(seed + uint32_t(o) * 7919u, x);
        norm += amp;
        amp *= rough;
        // A step slightly off 2 keeps the lattice points of the octaves from falling on each other
        // again and again.
        x *= 2.03f;
    }
    return sum / norm;
}

int ch(uint32_t c, int shift) { return int((c >> shift) & 0xff); }

// Clamps each channel before packing, so callers may pass sums outside 0..255 without one channel
// spilling into the next.
uint32_t rgb(int r, int g, int b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Blends from a at t = 0 to b at t = 1. The added 0.5 turns truncation into rounding: halfway from
// 0 to 255 gives 128.
uint32_t mix(uint32_t a, uint32_t b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto m = [&](int s) { return int(ch(a, s) + (ch(b, s) - ch(a, s)) * t + 0.5f); };
    return rgb(m(16), m(8), m(0));
}

// Adds light on top of a colour, where mix would replace part of it. Bright channels saturate at
// 255.
uint32_t add(uint32_t c, uint32_t light, float k) {
    return rgb(ch(c, 16) + int(ch(light, 16) * k), ch(c, 8) + int(ch(light, 8) * k),
               ch(c, 0) + int(ch(light, 0) * k));
}

// Multiplies brightness. A factor above 1 is allowed and saturates.
uint32_t scale(uint32_t c, float k) {
    return rgb(int(ch(c, 16) * k), int(ch(c, 8) * k), int(ch(c, 0) * k));
}

// Looks: water colours, light and terrain of each kind of place.
constexpr DemoLook kLooks[DEMO_LOOK_COUNT] = {
    // top       bottom    fog       rock      shaft     glow      shafts snow ridge rough caus fog speed sink kelp
    {0x2a8fa8, 0x07303f, 0x1c6478, 0x8a7a5a, 0xb8f0ff, 0x000000, 0.55f, 0.35f, 0.55f, 0.50f, 0.8f, 0.35f, 1.6f, 0.0f, 0.6f},
    {0x1f6f95, 0x020c18, 0x123e58, 0x4a4a52, 0x9fd8ff, 0x000000, 0.40f, 0.55f, 0.45f, 0.55f, 0.3f, 0.45f, 0.8f, 0.0045f, 0.0f},
    {0x2d8a8e, 0x0b2a30, 0x205e66, 0x9a5a48, 0xd0ffe8, 0x000000, 0.45f, 0.70f, 0.65f, 0.60f, 1.0f, 0.30f, 2.0f, 0.0f, 1.0f},
    {0x0b2f52, 0x01040b, 0x0a1e36, 0x2a3240, 0x6fa8e0, 0x000000, 0.15f, 0.45f, 0.85f, 0.70f, 0.1f, 0.60f, 2.4f, 0.0f, 0.0f},
    {0x134a4a, 0x0a1410, 0x183c38, 0x3a2e2a, 0x90d0c0, 0xff6a20, 0.20f, 0.80f, 0.70f, 0.65f, 0.2f, 0.55f, 1.8f, 0.0f, 0.0f},
    {0x3a3c8a, 0x0c0a24, 0x2a2a62, 0x5a5478, 0xc8c0ff, 0x30e0ff, 0.35f, 0.30f, 0.40f, 0.45f, 0.4f, 0.40f, 0.7f, 0.0f, 0.0f},
    {0x3ab0c8, 0x0a3048, 0x2a88a0, 0x6a7a6a, 0xf0ffff, 0x000000, 0.80f, 0.30f, 0.35f, 0.40f, 0.6f, 0.25f, 1.2f, -0.004f, 0.4f},
};

// 5x7 font: seven rows of five bits, bit 4 the leftmost column.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}}, {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}}, {'D', {0x1e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1e}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}}, {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},
    {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}}, {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}}, {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'Q', {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}}, {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},
    {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}}, {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}}, {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0a, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}},
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}}, {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Folds lower case to upper case. Null means the font lacks the character, and callers have to
// test for it.
const uint8_t* glyph_rows(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c) return g.rows;
    return nullptr;
}

// Drops pixels outside the frame, so text and snow can hang over an edge without clipping of their
// own.
void blend_px(uint32_t* frame, int x, int y, uint32_t c, float a) {
    if (x < 0 || y < 0 || x >= FRAME_W || y >= FRAME_H || a <= 0) return;
    uint32_t& p = frame[y * FRAME_W + x];
    p = mix(p, c, a);
}

// Camera path of a scene at tick t: horizontal travel and a gentle bob.
void camera_at(const DemoScene* s, float tf, float* cx, float* cy) {
    *cx = s->look.speed * tf + 18.0f * std::sin(tf * 0.011f + s->phase[0]);
    *cy = 6.0f * std::sin(tf * 0.027f + s->phase[1]);
}

}  // namespace

// Out-of-range ids are clamped to the first or last look.
const DemoLook& demo_look(int id) {
    return kLooks[std::clamp(id, 0, DEMO_LOOK_COUNT - 1)];
}

void demo_scene_camera(const DemoScene* s, long t, float* cx, float* cy) { camera_at(s, float(t), cx, cy); }

// Fills everything about a scene that does not change with time. Rendering reads the tables
// without checking that they are filled.
void demo_scene_init(DemoScene* s, int look_id, uint32_t seed) {
    s->look = demo_look(look_id);
    // The look id goes into the hash, so one seed gives a different terrain for each look.
    s->seed = demo_hash32(seed * 2654435761u + uint32_t(look_id) + 1);
    for (int i = 0; i < 8; ++i) s->phase[i] = hash01(s->seed + uint32_t(i) * 31u) * 2 * PI;
    // A snow value of 0.30 makes 210 + 40 = 250 flakes; the 40 keep some in the clearest water.
    int n = int(s->look.snow * 700) + 40;
    s->flakes.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        uint32_t h = s->seed ^ uint32_t(i) * 0x85ebca6bu;
        auto& f = s->flakes[size_t(i)];
        // Flakes live in a field of 400 x 240 that the renderer shifts by 40 and 20, so the left
        // and top borders, where they wrap, lie outside the frame.
        f.x = hash01(h + 1) * 400.0f;
        f.y = hash01(h + 2) * 240.0f;
        f.z = 0.15f + 0.85f * hash01(h + 3) * hash01(h + 4);  // most flakes far away
        f.drift = hash01(h + 5) * 2 * PI;
    }
    // Shaft profile: a few soft bands of random width around a 1024-pixel loop.
    s->shaft_table.assign(1024, 0.0f);
    for (int b = 0; b < 7; ++b) {
        float centre = hash01(s->seed + 100u + uint32_t(b)) * 1024.0f;
        float width = 10.0f + 40.0f * hash01(s->seed + 200u + uint32_t(b));
        float power = 0.4f + 0.6f * hash01(s->seed + 300u + uint32_t(b));
        for (int i = 0; i < 1024; ++i) {
            float d = std::fabs(float(i) - centre);
            // Distance is measured round the loop, so a band near one end continues at the other:
            // with its centre at 1000, position 10 is 34 away, not 990.
            d = std::min(d, 1024.0f - d);
            float v = 1.0f - d / width;
            // Squaring softens the band's edge. Overlapping bands add up, so a table value can
            // exceed 1.
            if (v > 0) s->shaft_table[size_t(i)] += power * v * v;
        }
    }
    s->vignette.resize(FRAME_W * FRAME_H);
    for (int y = 0; y < FRAME_H; ++y)
        for (int x = 0; x < FRAME_W; ++x) {
            // Darkening grows with distance from the middle. In the top left corner the squared
            // distance passes 1 and is capped, which leaves 0.45 of the light, stored as 114. The
            // table spares a power function per pixel and frame.
            float dx = (x - 159.5f) / 180.0f, dy = (y - 99.5f) / 130.0f;
            float v = 1.0f - 0.55f * std::pow(std::min(1.0f, dx * dx + dy * dy), 1.5f);
            s->vignette[size_t(y * FRAME_W + x)] = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255);
        }
}

void demo_scene_render(const DemoScene* s, long t, uint32_t* frame) { demo_scene_render_at(s, float(t), frame); }

// Paints back to front: water or ridge, kelp, snow, then the vignette over all. The first loop
// writes each pixel, so the frame need not be cleared. The tick may be fractional, for motion
// between ticks.
void demo_scene_render_at(const DemoScene* s, float tf, uint32_t* frame) {
    const DemoLook& L = s->look;
    float cam_x, cam_y;
    camera_at(s, tf, &cam_x, &cam_y);

    // Water colour per row; descents darken and ascents brighten over time.
    float sink = std::clamp(L.sink * tf, -0.6f, 0.75f);
    uint32_t grad[FRAME_H];
    for (int y = 0; y < FRAME_H; ++y) {
        // Shows a window of the water column that slides with sink. A sink rate of 0.0045 reaches
        // the limit of 0.75 after about 167 ticks. Values below 0, reached on an ascent, add light
        // to the top colour because mix has nothing above it.
        float p = (y + cam_y * 0.3f) / FRAME_H * 0.85f + sink;
        grad[y] = p < 0 ? add(L.top, L.shaft, std::min(0.5f, -p) * 0.6f) : mix(L.top, L.bottom, p);
    }
    // Light shafts swell slowly and weaken on a descent: at a sink of 0.75 the last factor is down
    // to 1 - 0.9 = 0.1.
    float shaft_pulse = L.shafts * (0.75f + 0.25f * std::sin(tf * 0.045f + s->phase[2])) *
                        std::clamp(1.0f - std::max(0.0f, sink) * 1.2f, 0.1f, 1.5f);

    // Three ridge layers, far to near: parallax, baseline row, fog.
    struct Layer { float z, base, amp, freq, fog; uint32_t colour; uint32_t seed; };
    Layer layers[3] = {
        {0.25f, 128, 60, 0.008f, 0.78f, 0, s->seed + 11},
        {0.55f, 160, 70, 0.012f, 0.50f, 0, s->seed + 23},
        {1.00f, 206, 85, 0.016f, 0.12f * (1 - L.fog_amount), 0, s->seed + 37},
    };
    for (Layer& ly : layers) {
        // The far layers take more of the fog colour, which gives the depth. The nearest has z = 1
        // and gets no extra fog here.
        ly.colour = mix(L.rock, L.fog, ly.fog + L.fog_amount * 0.3f * (1 - ly.z));
        ly.amp *= L.ridge;
    }
    int top[3][FRAME_W];
    // The crest heights are worked out once per column before the pixel loop, as each costs four
    // octaves of noise. The kelp reuses those of the nearest ridge.
    for (int li = 0; li < 3; ++li) {
        const Layer& ly = layers[li];
        for (int x = 0; x < FRAME_W; ++x) {
            // The scaled camera gives the parallax: at z = 0.25 a ridge scrolls a quarter as far
            // as the nearest one.
            float xw = x + cam_x * ly.z;
            float h = fbm1(ly.seed, xw * ly.freq, 4, 0.35f + 0.4f * L.rough);
            // Squaring flattens the valleys and keeps the peaks: 0.5 becomes 0.4, while 0.8
            // becomes about 1.02.
            h = h * h * 1.6f;
            // Rows count downward, so a taller ridge has a smaller value.
            top[li][x] = int(ly.base - ly.amp * h - cam_y * ly.z);
        }
    }

    float cs = L.caustics;
    for (int y = 0; y < FRAME_H; ++y) {
        // Shaft light dies out towards row 210; the clamp keeps the power function away from
        // negative numbers.
        float light_fade = std::pow(std::max(0.0f, 1.0f - y / 210.0f), 1.6f) * shaft_pulse;
        // A glow colour of 0 switches the effect off. The cube keeps it near the bottom: at half
        // height only 0.125 * 0.45 is left.
        float glow_k = L.glow ? std::pow(y / float(FRAME_H), 3.0f) * 0.45f : 0.0f;
        uint32_t* row = frame + y * FRAME_W;
        for (int x = 0; x < FRAME_W; ++x) {
            int li = -1;
            // Tests the nearest ridge first, so it hides those behind it. If no crest is above the
            // pixel, li stays -1 and open water is drawn.
            for (int k = 2; k >= 0; --k)
                if (y >= top[k][x]) { li = k; break; }
            uint32_t c;
            if (li < 0) {
                // The row term slants the shafts, and they drift with camera and time. The mask
                // wraps into the 1024-entry table for negative positions too: -1 becomes 1023.
                int u = int(x + y * 0.42f - cam_x * 0.12f + tf * 0.25f) & 1023;
                c = add(grad[y], L.shaft, s->shaft_table[size_t(u)] * light_fade * 0.35f);
            } else {
                const Layer& ly = layers[li];
                int depth = y - top[li][x];
                // Rock darkens below its crest until 70 rows down, where 0.45 of the colour
                // remains.
                float shade = 1.0f - std::min(1.0f, depth / 70.0f) * 0.55f;
                c = scale(ly.colour, shade);
                if (depth < 2) c = add(c, L.shaft, 0.18f * (1.2f - ly.fog));  // lit ridge edge
                if (li == 2) {
                    int xw = int(x + cam_x);
                    // The grain is hashed from world position in steps of two, so 2 x 2 specks
                    // travel with the ground instead of shimmering on the screen.
                    uint32_t h = demo_hash32(uint32_t(xw / 2) * 73856093u ^ uint32_t((y + int(cam_y)) / 2) * 19349663u ^ s->seed);
                    // Five bits shifted to -16..15, added equally to the channels, change the
                    // brightness but hardly the hue.
                    int speck = int(h & 31) - 16;
                    c = rgb(ch(c, 16) + speck, ch(c, 8) + speck, ch(c, 0) + speck);
                }
                if (li >= 1 && cs > 0) {
                    float xw = x + cam_x * ly.z;
                    // Caustics: bright threads where two warped wave fields cross zero.
                    float a = std::sin(xw * 0.11f + tf * 0.10f + 1.7f * std::sin(y * 0.07f + tf * 0.06f));
                    float b = std::sin(y * 0.15f - tf * 0.08f + 1.7f * std::sin(xw * 0.05f - tf * 0.05f));
                    // Positive only where the two waves nearly cancel, with a sum within 0.625 of
                    // zero. That leaves thin lines, and squaring sharpens them.
                    float v = 1.0f - std::fabs(a + b) * 1.6f;
                    if (v > 0) c = add(c, L.shaft, v * v * 0.5f * cs * ly.z * (1.0f - std::max(0.0f, sink)));
                }
            }
            // The sine makes the glow flicker along the row and over time.
            if (glow_k > 0) c = add(c, L.glow, glow_k * (0.8f + 0.2f * std::sin(tf * 0.2f + x * 0.05f)));
            row[x] = c;
        }
    }

    // Kelp rooted on the nearest ridge, swaying; it moves a little faster
    // than the ridge, as if nearer.
    if (L.kelp > 0) {
        // Kelp density sets the spacing: 1.0 gives 30 pixels and 0.6 gives 50. The caller's test
        // for a value above 0 guards this division.
        const float spacing = 30.0f / L.kelp, par = 1.15f;
        // Plants are numbered by world position, so each keeps its hash, and with it its shape,
        // while it scrolls. The margins also take in plants whose stem or blades reach into view
        // from the side.
        int first = int(std::floor((cam_x * par - 30) / spacing)), last = int((cam_x * par + 350) / spacing);
        uint32_t dark = mix(0x1c3a1a, L.fog, 0.35f), lit = mix(0x5a8a38, L.fog, 0.3f);
        auto put = [&](int x, int y, uint32_t c) {
            if (x >= 0 && x < FRAME_W && y >= 0 && y < FRAME_H) frame[y * FRAME_W + x] = c;
        };
        for (int i = first; i <= last; ++i) {
            uint32_t h = demo_hash32(uint32_t(i) * 0x27d4eb2du ^ s->seed);
            // Skips about one plant in five.
            if (hash01(h) > 0.8f) continue;  // gaps in the forest
            float base_x = i * spacing + hash01(h + 1) * spacing * 0.8f - cam_x * par;
            // A plant rooted beyond the edge borrows the crest height of the outermost column,
            // since none is computed farther out.
            int root_col = std::clamp(int(base_x), 0, FRAME_W - 1);
            float root_y = float(top[2][root_col]) + 10;
            float height = (45 + 80 * hash01(h + 2)) * (0.6f + 0.4f * L.kelp);
            float phase = i * 1.7f;
            for (int k = 0; k < int(height); ++k) {
                float u = k / height;
                // The square holds the root still and lets the tip swing by up to 14 pixels; the u
                // inside the sine bends the stem into a wave.
                float sway = std::sin(tf * 0.06f + phase + u * 2.5f) * 14.0f * u * u;
                int px = int(base_x + sway), py = int(root_y - k);
                int half = u < 0.6f ? 1 : 0;  // the stem tapers
                for (int w = -half; w <= half; ++w) put(px + w, py, w < 0 ? lit : dark);
                // One blade every 13 rows, at 6, 19, 32 and so on, on alternating sides. The
                // lowest fifth of the stem stays bare.
                if (k % 13 == 6 && u > 0.2f) {  // long blades streaming with the current
                    int dir = (k / 13) % 2 ? 1 : -1;
                    int len = 9 + int(hash01(h + uint32_t(k)) * 8);
                    for (int l = 1; l < len; ++l) {
                        float wave = std::sin(tf * 0.09f + phase + l * 0.5f) * 1.5f;
                        int bx = px + dir * l, by = py + int(l * 0.45f + wave);
                        put(bx, by, lit);
                        // The dark underside stops three pixels before the end, so the blade thins
                        // to a point.
                        if (l < len - 3) put(bx, by + 1, dark);
                    }
                }
            }
        }
    }

    // Marine snow drifting down, parallax by depth.
    uint32_t snow = mix(L.shaft, 0xffffff, 0.5f);
    for (const auto& f : s->flakes) {
        // Near flakes shift more with the camera. The remainder keeps the sign of its input, so a
        // negative one is moved up by the field width.
        float sx = std::fmod(f.x - cam_x * f.z * 1.1f + 3.0f * std::sin(tf * 0.05f + f.drift), 400.0f);
        if (sx < 0) sx += 400.0f;
        // Near flakes also fall faster, which agrees with their larger shift.
        float sy = std::fmod(f.y + tf * (0.12f + 0.4f * f.z) - cam_y * f.z, 240.0f);
        if (sy < 0) sy += 240.0f;
        int px = int(sx) - 40, py = int(sy) - 20;
        float a = 0.15f + 0.6f * f.z;
        blend_px(frame, px, py, snow, a);
        // Only the nearest flakes spread over 2 x 2 pixels, weaker to the right and below for a
        // soft spot.
        if (f.z > 0.8f) {
            blend_px(frame, px + 1, py, snow, a * 0.7f);
            blend_px(frame, px, py + 1, snow, a * 0.7f);
            blend_px(frame, px + 1, py + 1, snow, a * 0.5f);
        }
    }

    // Comes last so that kelp and snow darken towards the corners like the water.
    for (int i = 0; i < FRAME_W * FRAME_H; ++i) frame[i] = scale(frame[i], s->vignette[size_t(i)] / 255.0f);
}

// A character is five columns and a gap, and the last gap is dropped: three characters at scale 2
// take 36 - 2 = 34 pixels.
int demo_text_width(std::string_view text, int sc) {
    return text.empty() ? 0 : int(text.size()) * 6 * sc - sc;
}

// Here cx is the middle of the text and y its top row. Larger scales are drawn as blocks of sc x
// sc pixels.
void demo_draw_text(uint32_t* frame, std::string_view text, int cx, int y, int sc, uint32_t colour,
                    float alpha) {
    int x0 = cx - demo_text_width(text, sc) / 2;
    uint32_t light = mix(colour, 0xffffff, 0.55f), dark = scale(colour, 0.45f);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = glyph_rows(text[i]);
        // A character without a glyph still takes up its width, because positions follow from the
        // index.
        if (!rows) continue;
        int gx = x0 + int(i) * 6 * sc;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c) {
                if (!(rows[r] >> (4 - c) & 1)) continue;
                for (int yy = 0; yy < sc; ++yy)
                    for (int xx = 0; xx < sc; ++xx) {
                        int px = gx + c * sc + xx, py = y + r * sc + yy;
                        // Bevelled blocks: light top-left edge, dark bottom-right edge.
                        uint32_t col = colour;
                        // Below scale 3 a block has no inner pixel left between its light and dark
                        // edges, so small text stays plain.
                        if (sc >= 3) {
                            if (yy == 0 || xx == 0) col = light;
                            else if (yy == sc - 1 || xx == sc - 1) col = dark;
                        }
                        // The shadow falls right and down, on pixels that this loop reaches later,
                        // so where a letter continues, its own colour is painted over the shadow.
                        blend_px(frame, px + std::max(1, sc / 2), py + std::max(1, sc / 2), 0x000000, alpha * 0.5f);
                        blend_px(frame, px, py, col, alpha);
                    }
            }
    }
}

void demo_title_render(const DemoScene* s, long scene_t, long t, long total, std::string_view title,
                       std::string_view sub, int flags, uint32_t* frame) {
    demo_scene_render(s, scene_t, frame);
    // Fades in over the first 20 ticks and out over the last 12. The two flags suppress one end
    // each, so a title split over several runs does not dip at the joins.
    float fade_in = (flags & DEMO_TITLE_CONTINUED) ? 1.0f : std::clamp(t / 20.0f, 0.0f, 1.0f);
    float fade_out = (flags & DEMO_TITLE_CONTINUES) ? 1.0f : std::clamp((total - t) / 12.0f, 0.0f, 1.0f);
    float a = fade_in * fade_out;
    // Picks the largest scale from 2 to 6 that fits 300 pixels. Ten characters are 59 wide at
    // scale 1, which gives 5; an empty title counts as width 1.
    int sc = std::max(2, std::min(6, 300 / std::max(1, demo_text_width(title, 1))));
    // Centres the letters on row 70 at any scale.
    int y = 70 - sc * 7 / 2;
    demo_draw_text(frame, title, FRAME_W / 2, y, sc, 0x4fd8e8, a);
    // A highlight sweeping across the letters.
    int tw = demo_text_width(title, sc), x0 = FRAME_W / 2 - tw / 2;
    // The band moves 7 pixels per tick and starts over after the text width plus 120, so it begins
    // 60 pixels to the left of the letters and runs out 60 past them.
    int band = int(std::fmod(t * 7.0f, float(tw + 120))) - 60;
    for (int yy = y; yy < y + 7 * sc; ++yy)
        for (int xx = x0; xx < x0 + tw; ++xx) {
            // Half a pixel per row slants the band, which is 17 pixels wide.
            int d = (xx - x0) + (yy - y) / 2 - band;
            if (d < 0 || d > 16) continue;
            uint32_t& p = frame[yy * FRAME_W + xx];
            // Bright green and blue serve as the mask for the letters, so darker water in the same
            // box stays as it is. The weight peaks in the middle of the band, at d = 8.
            if ((p & 0xff) > 0xa0 && ((p >> 8) & 0xff) > 0xa0) p = mix(p, 0xffffff, 0.5f * a * (1 - std::fabs(d - 8) / 8.0f));
        }
    if (!sub.empty()) {
        // The subtitle starts 10 ticks after the title and is fully visible at 30, then leaves
        // with it.
        float sa = std::clamp((t - 10) / 20.0f, 0.0f, 1.0f) * fade_out;
        demo_draw_text(frame, sub, FRAME_W / 2, y + 7 * sc + 16, 2, 0xd8f0ff, sa);
    }
}

namespace {

// Smooth 2-D value noise, 0..1, repeating every `period` cells along x
// (0: no repeat), and a few octaves of it; each octave doubles the
// frequency, so a repeating sum stays seamless.
float noise2(uint32_t seed, float x, float y, int period = 0) {
    // As in noise1, rounding down keeps negative coordinates continuous. The cell's four hashed
    // corners are blended along x and then along y.
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    // The second remainder handles negative cells: with a period of 10, cell -1 becomes 9 and not
    // -1.
    auto wrap = [&](int i) { return period > 0 ? ((i % period) + period) % period : i; };
    auto at = [&](int i, int j) {
        return hash01(seed ^ (uint32_t(wrap(i)) * 0x9e3779b1u) ^ (uint32_t(j) * 0x85ebca77u));
    };
    float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

float fbm2(uint32_t seed, float x, float y, int octaves, int period = 0) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise2(seed + uint32_t(o) * 7919u, x, y, period);
        norm += amp;
        amp *= 0.5f;
        x *= 2;
        y *= 2;
        // The period must double along with x or the higher octaves would repeat too early. A
        // period of 0 stays 0.
        period *= 2;
    }
    return sum / norm;
}

// Noise round the chamber: a (radians) goes once round, so the pattern
// closes on itself at the seam behind yaw 0; `cells` lattice cells a turn.
float wall_noise(uint32_t seed, float a, float elev, int cells, int octaves) {
    // One turn spans exactly cells lattice cells, so the last cell meets cell 0. Elevation uses
    // the same factor, which keeps the grain equally large both ways.
    float k = float(cells) / (2 * PI);
    return fbm2(seed, a * k, elev * k, octaves, cells);
}

constexpr float VIEW_UNIT = 2496.0f / (2 * PI);  // view units per radian

// Angular offset of a direction from an opening, radians.
void opening_offset(const DemoOpening& o, float yaw, float elev, float* gy, float* ge) {
    float dy = yaw - float(o.yaw);
    // Takes the short way round: from an opening at 10 to a yaw of 2490 the plain difference 2480
    // becomes -16. The cosine below then narrows the yaw part, because circles of equal elevation
    // shrink towards the poles.
    if (dy > 1248) dy -= 2496;
    if (dy < -1248) dy += 2496;
    *gy = dy / VIEW_UNIT * std::cos(elev);
    *ge = elev - float(o.pitch) / VIEW_UNIT;
}

// Direction (yaw in view units 0..2496, elevation in radians, up positive)
// of a texel of the panorama.
void texel_direction(int face, float gx, float gy, float* yaw, float* elev) {
    float x, y, z;
    // Moves the origin to the middle of a face 4096 units wide. Each case then puts that plane
    // 2048 units from the centre of the cube.
    float g = gx - 2048.0f, h = 2048.0f - gy;
    switch (face) {
    case 0: x = g; y = h; z = 2048; break;
    case 1: x = -2048; y = h; z = g; break;
    case 2: x = -g; y = h; z = -2048; break;
    case 3: x = 2048; y = h; z = -g; break;
    case 4: x = g; y = -2048; z = h; break;
    default: x = g; y = 2048; z = -h; break;
    }
    *yaw = std::atan2(x, z) * VIEW_UNIT;
    // The arctangent covers half a turn either way; negative results move up by a full turn, so
    // -624 becomes 1872.
    if (*yaw < 0) *yaw += 2496;
    *elev = std::atan2(-y, std::sqrt(x * x + z * z));
}

}  // namespace

namespace {

// Gives the colour of a lit opening at an offset from its middle, or 0 where it sheds no light.
// From outside in there is a halo fading to nothing at 0.36, a bright ring from 0.24 to 0.30, and
// the label.
uint32_t light_at(const DemoOpening& o, float gy, float ge) {
    float r = std::sqrt(gy * gy + ge * ge);
    if (r < 0.30f && r > 0.24f) return add(0x181c28, o.glow, 0.95f);
    if (r < 0.36f && r >= 0.30f) return add(0x101420, o.glow, (0.36f - r) * 10);
    if (r <= 0.24f) {
        // The label: 5x7 font cells spanning the ring's inside.
        int fc = int((gy + 0.125f) / 0.05f), fr = int((0.175f - ge) / 0.05f);
        // Cells of 0.05 radians make a glyph 0.25 wide and 0.35 high around the middle. The
        // explicit lower bounds are needed because conversion truncates towards zero: an offset of
        // -0.15 would otherwise land in column 0.
        const uint8_t* rows = glyph_rows(o.label);
        if (rows && gy > -0.125f && ge < 0.175f && fc < 5 && fr < 7 && (rows[fr] >> (4 - fc) & 1)) return o.glow;
    }
    return 0;
}

}  // namespace

// Lets a caller ask for the light alone. It shares its code with the tiles, so both agree on the
// shape.
uint32_t demo_opening_light(const DemoOpening& o, float yaw, float elev) {
    float gy, ge;
    opening_offset(o, yaw, elev, &gy, &ge);
    return light_at(o, gy, ge);
}

// Paints one tile of a cube face. Openings are found before the walls, so the rock leaves them
// free, and painted last, so they cover what is around them.
void demo_panorama_tile(int n, const DemoPanorama& p, uint32_t seed, uint32_t* px) {
    const DemoLook& L = demo_look(p.look);
    // A face has 4 x 4 tiles: number 37 is face 2, row 1, column 1.
    int face = n / 16, q = n % 16, row = q / 4, col = q % 4;
    for (int v = 0; v < DEMO_TILE; ++v)
        for (int u = 0; u < DEMO_TILE; ++u) {
            float yaw, elev;
            // Dividing by 127 puts the first and last texels exactly on the tile's borders.
            // Neighbouring tiles then compute the same directions along a shared edge, which hides
            // the seam.
            texel_direction(face, 1024.0f * (col + u / 127.0f), 1024.0f * (row + v / 127.0f), &yaw, &elev);
            float a = yaw / VIEW_UNIT;  // radians round the chamber
            float ca = std::cos(a), sa = std::sin(a);
            // Open water above, darker below.
            float k = std::clamp(0.5f - elev / PI * 1.3f, 0.0f, 1.0f);
            uint32_t c = mix(L.top, L.bottom, k);
            // Light from above: a rippling bright opening straight up and
            // shafts falling from it.
            if (elev > 0.2f) {
                // A whole number of waves per turn, here 7, closes the pattern where yaw wraps.
                float ripple = 0.5f + 0.5f * std::sin(a * 7 + 3 * std::sin(elev * 9));
                c = add(c, L.shaft, (elev - 0.2f) * 0.5f * (0.6f + 0.4f * ripple));
            }
            if (elev > 1.15f) {
                // Projects the direction onto a flat plane, so the pattern is not pinched at the
                // zenith as it would be in yaw and elevation.
                float cx = std::cos(elev) * ca * 6, cy = std::cos(elev) * sa * 6;
                float caust = fbm2(seed + 41, cx + 10, cy + 10, 3);  // light through the ripples
                c = mix(c, 0xe8f8ff, std::clamp((elev - 1.15f) * 3, 0.0f, 1.0f) * (0.55f + 0.45f * caust));
            }
            // Rock walls round the chamber, their top edge ragged, lit from above.
            float wall_top = 0.55f + 0.35f * wall_noise(seed + 7, a, 0, 10, 4);
            // The floor line stays between -0.32 and -0.24 and the wall top between 0.55 and 0.90,
            // so the wall height used as a divisor below stays positive.
            float floor_line = -0.32f + 0.08f * wall_noise(seed + 9, a, 0, 16, 3);
            bool opening = false;
            for (int i = 0; i < p.count; ++i) {
                float gy, ge;
                opening_offset(p.openings[i], yaw, elev, &gy, &ge);
                if (gy * gy + ge * ge < 0.36f * 0.36f) opening = true;
            }
            if (elev < wall_top && elev > floor_line && !opening) {
                // Rock lit from above: the slope of the noise upward makes
                // ledges bright on top and shadowed underneath.
                float grain = wall_noise(seed + 3, a, elev, 20, 4);
                float up = wall_noise(seed + 3, a, elev + 0.015f, 20, 4);
                // The difference between two samples close above each other is the upward slope.
                // It moves the brightness factor between 0.6 and 1.2.
                float ledge = std::clamp((up - grain) * 18.0f, -1.0f, 1.0f);
                float tone = wall_noise(seed + 17, a, elev, 12, 3);
                float strata = 0.5f + 0.5f * std::sin(elev * 40 + grain * 7);
                float lit = std::clamp(0.35f + (elev - floor_line) / (wall_top - floor_line) * 0.6f, 0.0f, 1.0f);
                uint32_t rock = mix(scale(L.rock, 0.6f), mix(L.rock, 0x8a7e70, 0.35f), tone);
                rock = mix(rock, scale(rock, 0.7f), strata * 0.5f);
                c = scale(rock, (0.5f + 0.6f * lit) * (0.9f + 0.3f * ledge));
                if (wall_top - elev < 0.04f) c = add(c, L.shaft, 0.3f);  // lit rim
            }
            // The sea floor: sand ripples under caustic light.
            if (elev <= floor_line) {
                // Cosine over sine is where the view ray meets a flat floor one unit below, so the
                // sand shrinks with distance. At an elevation of -0.32 that is about 3 units. The
                // lower limit keeps the divisor away from zero.
                float d = std::cos(elev) / std::max(0.05f, -std::sin(elev));  // distance along the floor
                float fx = d * ca * 4, fy = d * sa * 4;
                float sand = fbm2(seed + 11, fx, fy, 4);
                float ripples = 0.5f + 0.5f * std::sin(fx * 5 + sand * 4);
                uint32_t base = mix(0x6a6048, 0x8a7c5a, sand);
                // Distant sand fades towards the deep water colour by at most 0.6: 3 units give
                // 0.36.
                c = mix(scale(base, 0.55f + 0.25f * ripples), L.bottom, std::clamp(d * 0.12f, 0.0f, 0.6f));
                // Caustics: thin bright lines where the noise crosses its middle.
                float caust = 1 - std::fabs(2 * fbm2(seed + 13, fx * 1.3f, fy * 1.3f, 2) - 1);
                // The high power leaves only the crests: 0.9 falls to about 0.28 and 0.5 to almost
                // nothing.
                c = add(c, L.shaft, std::pow(caust, 12.0f) * 0.35f);
            }
            // The station's observation ring: a band of hull with lit windows.
            if (p.station && elev > -0.12f && elev < 0.02f && !opening) {
                // 2496 / 52 is exactly 48, so the windows are evenly spaced right across the wrap.
                bool window = std::fmod(yaw, 52.0f) < 18 && elev > -0.08f && elev < -0.02f;
                c = window ? 0xffd890 : rgb(40 + int(elev * 200), 44, 64);
            }
            // Openings: tunnels into the rock, dark inside, with a ring.
            for (int i = 0; i < p.count; ++i) {
                float gy, ge;
                opening_offset(p.openings[i], yaw, elev, &gy, &ge);
                float r = std::sqrt(gy * gy + ge * ge);
                if (r >= 0.36f) continue;
                float depth = std::clamp(r / 0.30f, 0.0f, 1.0f);
                // Nearly black in the middle and lighter towards the rim, with the square keeping
                // most of the tunnel dark.
                c = mix(0x03060c, mix(L.bottom, L.rock, 0.3f), depth * depth);
                if (r > 0.24f && r < 0.30f) c = rgb(58, 60, 72);  // the gate's frame, unlit
                if (p.lit_openings) {
                    uint32_t light = light_at(p.openings[i], gy, ge);
                    // Zero means unlit, so the tunnel or frame painted just before stays visible.
                    if (light) c = light;
                }
            }
            // Rows bottom-up within the tile: v = 0 is the tile's bottom row.
            px[(127 - v) * DEMO_TILE + u] = c;
        }
}

// The factor 8 stretches 512 texels to the 4096 units of a face, so 256 is its middle.
void demo_face_direction(int face, float x, float y, float* yaw, float* elev) {
    // Face texels 0..512 with y from the bottom edge; the cube's grid runs
    // 4 tiles of 1024 world units across a face.
    texel_direction(face, x * 8.0f, y * 8.0f, yaw, elev);
}

// Three parts fill all 256 entries: 16 greys in steps of 17, a 6 x 6 x 6 colour cube from 16 to
// 231 and 24 water tones from 232.
void demo_palette(uint8_t pal[768]) {
    for (int i = 0; i < 16; ++i) pal[i * 3] = pal[i * 3 + 1] = pal[i * 3 + 2] = uint8_t(i * 17);
    for (int i = 0; i < 216; ++i) {
        // Reads i as three base-6 digits: 35 is 0, 5, 5, the brightest cyan.
        int r = i / 36, g = (i / 6) % 6, b = i % 6;
        pal[(16 + i) * 3] = uint8_t(r * 51);
        pal[(16 + i) * 3 + 1] = uint8_t(g * 51);
        pal[(16 + i) * 3 + 2] = uint8_t(b * 51);
    }
    for (int i = 0; i < 24; ++i) {  // water ramp, dark to light blue-green
        pal[(232 + i) * 3] = uint8_t(i * 6);
        pal[(232 + i) * 3 + 1] = uint8_t(20 + i * 9);
        pal[(232 + i) * 3 + 2] = uint8_t(40 + i * 9);
    }
}

// Searches the palette with green weighted most and blue least. The lowest index wins a tie, and
// the largest distance, 9 * 255 * 255, stays below the starting value.
uint8_t demo_nearest(const uint8_t pal[768], uint32_t c) {
    int r = ch(c, 16), g = ch(c, 8), b = ch(c, 0), best = 1, bestd = 1 << 30;
    for (int i = 1; i < 256; ++i) {  // 0 stays reserved for transparency in pictures
        int dr = pal[i * 3] - r, dg = pal[i * 3 + 1] - g, db = pal[i * 3 + 2] - b;
        int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestd) { bestd = d; best = i; }
    }
    return uint8_t(best);
}

namespace {

// Cube index of a colour whose channels are 0..5 steps of 51.
uint8_t cube(int r, int g, int b) {
    // Mirrors the layout made by demo_palette, so the two must change together: 5, 0, 0 gives 16 +
    // 180 = 196. Clamping lets shading run past the ends.
    return uint8_t(16 + 36 * std::clamp(r, 0, 5) + 6 * std::clamp(g, 0, 5) + std::clamp(b, 0, 5));
}

// A picture of palette indices in which 0 means nothing drawn. Writes outside are dropped and
// reads outside give 0, so shapes and the outline need no edge checks.
struct Canvas {
    DemoPicture p;
    Canvas(int w, int h) { p.w = w; p.h = h; p.px.assign(size_t(w * h), 0); }
    void set(int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < p.w && y < p.h) p.px[size_t(y * p.w + x)] = v;
    }
    uint8_t get(int x, int y) const {
        return (x >= 0 && y >= 0 && x < p.w && y < p.h) ? p.px[size_t(y * p.w + x)] : 0;
    }
    // Dark outline around every drawn pixel, so pictures read over any water.
    void outline(uint8_t v) {
        // Works on a copy, since outline pixels written in place would count as drawn and grow
        // outlines themselves.
        std::vector<uint8_t> out = p.px;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (!get(x, y) && (get(x - 1, y) || get(x + 1, y) || get(x, y - 1) || get(x, y + 1)))
                    out[size_t(y * p.w + x)] = v;
        p.px = out;
    }
};

// Draws the fish facing left, an ellipse with a tail that covers part of it.
DemoPicture fish(int w, int h, long tick, bool flip) {
    Canvas cv(w, h);
    float bw = w * 0.72f, cx = w * 0.40f, cy = h * 0.5f, ry = h * 0.40f, rx = bw * 0.5f;
    float wag = std::sin(tick * 0.9f) * h * 0.15f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f) {
                bool belly = dy > 0.25f;
                // Cuts the body into upright bands and lightens one in three; bands are at least 2
                // pixels wide so that small fish keep them.
                bool stripe = int((x + 0.5f) / std::max(2.0f, w * 0.12f)) % 3 == 1;
                cv.set(x, y, belly ? cube(5, 5, 2) : stripe ? cube(5, 5, 4) : cube(5, 2 + (dy < -0.4f), 0));
            }
            // Tail: a triangle behind the body that wags.
            float tx = (x + 0.5f - (cx + rx * 0.85f)) / (w - (cx + rx * 0.85f));
            if (tx >= 0 && tx <= 1) {
                // The swing grows with the distance from the body, so the tail stays attached
                // while its end wags.
                float mid = cy + wag * tx, half = h * 0.08f + tx * h * 0.38f;
                if (std::fabs(y + 0.5f - mid) <= half) cv.set(x, y, cube(5, 1, 0));
            }
        }
    int ex = int(cx - rx * 0.55f), ey = int(cy - ry * 0.25f);
    cv.set(ex, ey, cube(0, 0, 0));
    // Below 16 pixels in width the eye is a single dot, with no room for a highlight.
    if (w >= 16) { cv.set(ex + 1, ey, cube(0, 0, 0)); cv.set(ex - 1, ey - 1, cube(5, 5, 5)); }
    // The outline comes before mirroring, so a flipped fish is the exact mirror image of the
    // unflipped one.
    cv.outline(cube(1, 0, 0));
    if (flip)
        for (int y = 0; y < h; ++y) std::reverse(cv.p.px.begin() + y * w, cv.p.px.begin() + (y + 1) * w);
    return cv.p;
}

DemoPicture mine(int w, int h, long tick) {
    Canvas cv(w, h);
    float cx = w * 0.5f, cy = h * 0.5f, r = std::min(w, h) * 0.33f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d = std::sqrt(dx * dx + dy * dy);
            if (d <= r) {
                // Falls from the top left of the ball to the bottom right; the clamp keeps the red
                // step within 0..4.
                float lit = (-dx - dy) / (r * 1.5f);  // light from the top left
                int v = std::clamp(int(2 + lit * 2.5f), 0, 4);
                cv.set(x, y, cube(v, v / 2, v / 2));
            } else {
                // Eight spikes.
                float ang = std::atan2(dy, dx) * 8 / (2 * PI);
                // The angle is scaled so that each eighth of a turn is a whole number; pixels
                // within 0.12 of one, about 5 degrees, belong to a spike.
                float off = std::fabs(ang - std::round(ang));
                if (off < 0.12f && d <= std::min(w, h) * 0.5f) cv.set(x, y, cube(2, 2, 2));
            }
        }
    // Four ticks on, four ticks off.
    bool blink = (tick / 4) % 2 == 0;
    int lx = int(cx), ly = int(cy - r * 0.5f);
    cv.set(lx, ly, blink ? cube(5, 0, 0) : cube(2, 0, 0));
    cv.set(lx - 1, ly, blink ? cube(5, 3, 3) : cube(2, 0, 0));
    cv.outline(cube(0, 0, 0));
    return cv.p;
}

// Draws hull, thrusters and eye in that order, so the eye lies on top of the hull.
DemoPicture drone(int w, int h, long tick) {
    Canvas cv(w, h);
    int mx = std::max(2, w / 6), my = std::max(1, h / 5);
    for (int y = my; y < h - my; ++y)
        for (int x = mx; x < w - mx; ++x) {
            // Leaving out the four corner pixels rounds the hull.
            bool corner = (y == my || y == h - my - 1) && (x == mx || x == w - mx - 1);
            if (corner) continue;
            int v = y < h / 2 ? 3 : 2;
            cv.set(x, y, cube(v - 1, v, v + 1));
        }
    // Side thrusters whose blades flicker.
    for (int y = h / 2 - my; y <= h / 2 + my; ++y) {
        // Rows swap brightness on each tick, and the right side shows the opposite of the left,
        // which reads as turning blades.
        bool on = ((y + tick) & 1) == 0;
        for (int x = 0; x < mx; ++x) cv.set(x, y, on ? cube(4, 4, 4) : cube(1, 1, 2));
        for (int x = w - mx; x < w; ++x) cv.set(x, y, on ? cube(1, 1, 2) : cube(4, 4, 4));
    }
    // A pulsing eye.
    float pulse = 0.5f + 0.5f * std::sin(tick * 0.7f);
    float cx = w * 0.5f, cy = h * 0.5f, r = std::max(1.5f, std::min(w, h) * 0.18f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d = std::sqrt(dx * dx + dy * dy);
            if (d <= r) cv.set(x, y, d < r * 0.5f ? cube(5, 5, 3 + int(pulse * 2)) : cube(5, int(2 + pulse * 2), 0));
        }
    cv.outline(cube(0, 0, 1));
    return cv.p;
}

// The hunter: a dark armoured submarine with a red searchlight eye and fins.
DemoPicture hunter(int w, int h, long tick) {
    Canvas cv(w, h);
    float cx = w * 0.5f, cy = h * 0.55f, rx = w * 0.46f, ry = h * 0.30f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f) {
                int v = dy < -0.3f ? 2 : 1;
                // Divides the width into eighths and tints every other one, except near the top
                // and bottom of the hull.
                bool plate = (int(x * 8 / std::max(1, w)) & 1) && std::fabs(dy) < 0.8f;
                cv.set(x, y, plate ? cube(v, v, v + 1) : cube(v + 1, v, v));
            }
            // Conning tower and fins.
            if (std::fabs(x + 0.5f - cx) < w * 0.10f && y + 0.5f > h * 0.08f && y + 0.5f < cy) cv.set(x, y, cube(2, 1, 1));
            // The fins start at 0.70 of the half width and taper to nothing at the picture's edge;
            // the absolute value draws both at once.
            float fx = std::fabs(x + 0.5f - cx) / (w * 0.5f);
            if (fx > 0.70f && fx < 1.0f && std::fabs(y + 0.5f - cy) < (1.0f - fx) * h * 0.9f) cv.set(x, y, cube(1, 1, 2));
        }
    // A row of portholes and the eye.
    for (int i = -2; i <= 2; ++i) cv.set(int(cx + i * rx * 0.3f), int(cy), (tick / 3 + i) % 4 ? cube(4, 4, 2) : cube(2, 2, 1));
    float pulse = 0.5f + 0.5f * std::sin(tick * 0.5f);
    // The eye keeps a radius of at least 1.5 pixels, so small sprites still show it.
    float er = std::max(1.5f, std::min(w, h) * 0.09f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = x + 0.5f - (cx - rx * 0.72f), dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= er * er) cv.set(x, y, cube(5, int(pulse * 3), int(pulse * 2)));
        }
    cv.outline(cube(0, 0, 0));
    return cv.p;
}

}  // namespace

// Raises both sides to at least 4 pixels. Kinds not listed become a fish, the one creature that
// uses flip.
DemoPicture demo_creature(int kind, int w, int h, long tick, bool flip) {
    w = std::max(w, 4);
    h = std::max(h, 4);
    switch (kind) {
    case DEMO_MINE: return mine(w, h, tick);
    case DEMO_DRONE: return drone(w, h, tick);
    case DEMO_HUNTER: return hunter(w, h, tick);
    default: return fish(w, h, tick, flip);
    }
}

DemoPicture demo_blast(int frame, int frames, int d) {
    Canvas cv(d, d);
    // Counts from 1 so the first frame already shows something and the last reaches 1: frame 0 of
    // 8 gives 0.125.
    float k = (frame + 1.0f) / std::max(1, frames);
    // The square root makes the ball grow fast and then slow down: a quarter of the way through it
    // has 0.675 of its final radius.
    float r = d * 0.5f * (0.35f + 0.65f * std::sqrt(k));
    float c = d * 0.5f;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            float dx = x + 0.5f - c, dy = y + 0.5f - c, dist = std::sqrt(dx * dx + dy * dy) / r;
            // The limit varies by pixel between 0.85 and 1.15 of the radius, and with the frame
            // number in the hash the edge changes as it burns.
            float ragged = 0.85f + 0.3f * hash01(uint32_t(x * 31 + y * 17 + frame * 7));
            if (dist > ragged) continue;
            // Hottest in the middle and cooling as k grows, so later frames move from white and
            // yellow to red and grey.
            float heat = (1.0f - dist) * (1.2f - k);
            // Holes begin at k = 0.6 and take about 60 percent of the pixels by the last frame.
            if (k > 0.6f && hash01(uint32_t(x * 13 + y * 29 + frame)) < (k - 0.6f) * 1.5f) continue;  // breaks up
            uint8_t v = heat > 0.7f ? cube(5, 5, 4) : heat > 0.45f ? cube(5, 4, 1) : heat > 0.25f ? cube(5, 2, 0)
                      : heat > 0.1f ? cube(3, 1, 0) : cube(1, 1, 1);
            cv.set(x, y, v);
        }
    return cv.p;
}

// Mixes the bits by shifts and odd multiplications. Each step can be undone, so different inputs
// give different results, and 0 stays 0. The terrain, snow and textures here depend on it, so
// another constant would change them all.
uint32_t demo_hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
