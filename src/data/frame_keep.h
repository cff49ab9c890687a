// The pixels of a frame as they were before something was drawn over them,
// kept span by span so that they can be put back, or the earlier picture
// made, for the price of the area drawn on rather than of the frame.
//
// Row y's kept pixels x0[y] .. x1[y] - 1 wait in `pixels` at their own
// place. Whoever draws keeps the area first (frame_keep_span and friends),
// so every pixel changed since the last reset lies in its row's span; a span
// that widens takes the pixels it gains from the frame as they still are.
// The record never owns `pixels`, and one record serves one frame at a time.
#pragma once
#include <cstdint>

#include "data/frame.h"

struct FrameKeep {
    uint32_t* pixels = nullptr;  // FRAME_PIXELS, the owner's
    int16_t x0[FRAME_H], x1[FRAME_H];
    int y0, y1;  // the rows with spans
};

// An empty record keeping into pixels.
void frame_keep_init(FrameKeep* k, uint32_t* pixels);
// Nothing kept (the pixels stay where they are).
void frame_keep_reset(FrameKeep* k);
inline bool frame_keep_empty(const FrameKeep* k) { return k->y0 >= k->y1; }
// Keeps frame's pixels a .. b - 1 of row y (clipped to the frame) that are
// not kept yet.
void frame_keep_span(FrameKeep* k, const uint32_t* frame, int y, int a, int b);
// The same for rows top .. bottom - 1.
void frame_keep_rect(FrameKeep* k, const uint32_t* frame, int left, int top, int right, int bottom);
// Keeps the whole frame.
void frame_keep_all(FrameKeep* k, const uint32_t* frame);
// Puts the kept pixels into dst: the frame itself, or a copy of it.
void frame_keep_restore(const FrameKeep* k, uint32_t* dst);
// Copies frame's pixels outside the spans into `pixels`, which then hold
// the whole earlier picture (the record keeps its spans).
void frame_keep_fill_around(FrameKeep* k, const uint32_t* frame);
