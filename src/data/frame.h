// The video frame every module draws on: 320 x 200 pixels of 32 bits, rows
// top to bottom without gaps. Red is in bits 16-23, green in 8-15, blue in
// 0-7; bits 24-31 are ignored in video and scene frames and are the alpha
// (0 transparent, 255 opaque) of overlay and HUD pictures.
#pragma once

constexpr int FRAME_W = 320;
constexpr int FRAME_H = 200;
constexpr int FRAME_PIXELS = FRAME_W * FRAME_H;
