// HudState records that the HUD look tests and the benchmark draw.
#pragma once
#include "game/game.h"

namespace kit {

// Hull colour, heat lit, heat unlit, palette colour 251.
constexpr uint32_t kHullColour = 0xFCFC54, kHeatLit = 0xFF5555, kHeatUnlit = 0x545454;

// A combat HUD with every gauge: hull 54 %, heat 8 of 10, 3 of 5 ACT
// charges, the LASER READY message, an unlocked crosshair and `boxes`
// target boxes (the first one locked) spread over the frame.
inline HudState busy_state(int boxes = 2) {
    HudState s{};
    s.mode = 1;
    s.hull_pct = 54;
    s.laser = 1;
    s.heat = 8;
    s.heat_show = 1;
    s.act_ammo = 3;
    s.act_max = 5;
    s.message = HUD_MSG_READY;
    s.cross_show = 1;
    s.box_count = boxes;
    for (int i = 0; i < boxes && i < HUD_MAX_BOXES; i++) {
        int x = 30 + (i % 8) * 34, y = 30 + (i / 8) * 60;
        s.boxes[i] = {x, y, x + 23, y + 17, i == 0, i + 1};
    }
    s.colours[0] = kHullColour;
    s.colours[1] = kHeatLit;
    s.colours[2] = kHeatUnlit;
    s.colours[3] = 0xA8A8A8;
    return s;
}

}  // namespace kit
