// Keeping the pixels under a drawing, span by span.
#include "data/frame_keep.h"

#include <algorithm>
#include <cstring>

namespace {

// Columns a to b - 1 of row y go to the same place in dst. An empty or reversed range copies
// nothing, which frame_keep_span relies on when a side does not grow.
void copy_px(uint32_t* dst, const uint32_t* src, int y, int a, int b) {
    if (a < b) std::memcpy(dst + y * FRAME_W + a, src + y * FRAME_W + a, sizeof(uint32_t) * size_t(b - a));
}

}  // namespace

void frame_keep_init(FrameKeep* k, uint32_t* pixels) {
    k->pixels = pixels;
    for (int y = 0; y < FRAME_H; y++) {
        // An empty row has its start at the far right and its end at 0, so it reads as empty in
        // every x0 >= x1 test.
        k->x0[y] = FRAME_W;
        k->x1[y] = 0;
    }
    k->y0 = FRAME_H;
    k->y1 = 0;
}

void frame_keep_reset(FrameKeep* k) {
    // Only rows y0 to y1 - 1 can hold spans, so the others are still empty. This needs
    // frame_keep_init to have run once.
    for (int y = k->y0; y < k->y1; y++) {
        k->x0[y] = FRAME_W;
        k->x1[y] = 0;
    }
    k->y0 = FRAME_H;
    k->y1 = 0;
}

void frame_keep_span(FrameKeep* k, const uint32_t* frame, int y, int a, int b) {
    if (y < 0 || y >= FRAME_H) return;
    a = std::max(a, 0);
    b = std::min(b, FRAME_W);
    if (a >= b) return;
    const int x0 = k->x0[y], x1 = k->x1[y];
    if (x0 >= x1) {
        copy_px(k->pixels, frame, y, a, b);
        k->x0[y] = int16_t(a);
        k->x1[y] = int16_t(b);
    } else {
        // The pixels between the old span and the new one are unchanged.
        const int na = std::min(a, x0), nb = std::max(b, x1);
        // Pixels already kept are not copied again, since frame may be drawn over there by now.
        // With 100 to 149 kept and a = 200, b = 220, this copy is empty and the next takes 150 to
        // 219.
        copy_px(k->pixels, frame, y, na, x0);
        copy_px(k->pixels, frame, y, x1, nb);
        k->x0[y] = int16_t(na);
        k->x1[y] = int16_t(nb);
    }
    k->y0 = std::min(k->y0, y);
    k->y1 = std::max(k->y1, y + 1);
}

void frame_keep_rect(FrameKeep* k, const uint32_t* frame, int left, int top, int right, int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, FRAME_H); y++) frame_keep_span(k, frame, y, left, right);
}

void frame_keep_all(FrameKeep* k, const uint32_t* frame) { frame_keep_rect(k, frame, 0, 0, FRAME_W, FRAME_H); }

void frame_keep_restore(const FrameKeep* k, uint32_t* dst) {
    for (int y = k->y0; y < k->y1; y++) copy_px(dst, k->pixels, y, k->x0[y], k->x1[y]);
}

void frame_keep_fill_around(FrameKeep* k, const uint32_t* frame) {
    for (int y = 0; y < FRAME_H; y++) {
        if (k->x0[y] >= k->x1[y]) {
            copy_px(k->pixels, frame, y, 0, FRAME_W);
            continue;
        }
        // The spans hold the earlier pixels, so only the two sides are taken from frame.
        copy_px(k->pixels, frame, y, 0, k->x0[y]);
        copy_px(k->pixels, frame, y, k->x1[y], FRAME_W);
    }
}
