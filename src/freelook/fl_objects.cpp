// Objects in the panorama: up to three rectangles on cube faces per sprite,
// projected through the current view into a screen box for aiming and hits.
#include <algorithm>
#include <cmath>

#include "data/sprites.h"
#include "freelook/freelook.h"
#include "freelook/freelook_internal.h"

namespace {

// A point of face c in face texel coordinates (0 .. 512, y from the bottom
// edge) on the cube of half-size 256.
void face_point(int face, double x, double y, double p[3]) {
    // Each case fixes one axis at +256 or -256; the face's middle, x = y = 256, lands on that
    // axis, at (0, 0, 256) for face 0.
    switch (face) {
    case 0: p[0] = x - 256; p[1] = 256 - y; p[2] = 256; break;
    case 1: p[0] = -256; p[1] = 256 - y; p[2] = x - 256; break;
    case 2: p[0] = 256 - x; p[1] = 256 - y; p[2] = -256; break;
    case 3: p[0] = 256; p[1] = 256 - y; p[2] = 256 - x; break;
    case 4: p[0] = x - 256; p[1] = -256; p[2] = 256 - y; break;
    default: p[0] = x - 256; p[1] = 256; p[2] = y - 256; break;
    }
}

void object_box(const double m[9], double f, const Sprite& s, int16_t box[4]) {
    bool seen = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int rect = 0;
    for (int c = 0; c < 6 && rect < 3; c++) {
        // Bits 0 to 5 of extra select faces, and rect moves on only for a set bit, so the
        // rectangles are packed: bits 1 and 5 use params 0-3 and 4-7. The limit of three keeps
        // within the twelve values.
        if (!(s.extra >> c & 1)) continue;
        const int16_t* r = s.params + 4 * rect++;
        const double corners[4][2] = {{(double)r[0], (double)r[1]}, {(double)r[2], (double)r[1]},
                                      {(double)r[2], (double)r[3]}, {(double)r[0], (double)r[3]}};
        for (const auto& k : corners) {
            double p[3];
            face_point(c, k[0], k[1], p);
            double x = m[0] * p[0] + m[1] * p[1] + m[2] * p[2];
            double y = m[3] * p[0] + m[4] * p[1] + m[5] * p[2];
            double z = m[6] * p[0] + m[7] * p[1] + m[8] * p[2];
            // A corner behind the camera or nearly level with it has no usable projection, so the
            // box covers the remaining corners.
            if (z < 1) continue;
            // (160, 100) is the view's centre: x = 64 at z = 256 with f = 160 gives column 200.
            int32_t sx = 160 + fl_round(x / z * f), sy = 100 + fl_round(y / z * f);
            if (!seen) {
                left = right = sx;
                top = bottom = sy;
                seen = true;
            } else {
                left = std::min(left, sx);
                right = std::max(right, sx);
                top = std::min(top, sy);
                bottom = std::max(bottom, sy);
            }
        }
    }
    box[0] = box[1] = box[2] = box[3] = 0;
    if (!seen || left > 318 || right < 1 || top > 198 || bottom < 1) return;
    top = std::max(top, 0);
    bottom = std::min(bottom, 199);
    if (left >= 1 || right <= 318) {
        left = std::max(left, 0);
        right = std::min(right, 319);
    } else if (top < 1 && bottom > 198) {
        return;  // the object fills the whole view: no box to aim at
    } else {
        // Wider than the view but with its top or bottom edge inside: -20 to 400 becomes 0 to 319.
        left = 0;
        right = 319;
    }
    box[0] = (int16_t)left;
    box[1] = (int16_t)top;
    box[2] = (int16_t)right;
    box[3] = (int16_t)bottom;
}

}  // namespace

void fl_object_box(const FreeLook* fl, const Sprite* sprite, int16_t box[4]) {
    double m[9];
    view_matrix(fl, m);
    object_box(m, 160.0 / std::tan(fl_half_fov(fl->fov)), *sprite, box);
}

void fl_fixup_objects(const FreeLook* fl, SpriteLayer* layer) {
    if (!layer) return;
    double m[9];
    view_matrix(fl, m);
    // Scales a ray at half the field of view to 160 pixels from the centre, the screen's side
    // edge.
    double f = 160.0 / std::tan(fl_half_fov(fl->fov));
    int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    for (int i = 0; i < n; i++) {
        Sprite& s = layer->sprites[i];
        // Overwrites the stored box, with zeros when the sprite is out of view; kind 8 keeps its
        // own.
        if (s.kind != SPRITE_KIND_EXTRA) object_box(m, f, s, s.box);
    }
}
