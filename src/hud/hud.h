// The HUD looks: "original" (the pixel HUD the gameplay layer draws into the
// frame), and the vector looks "classic" and "alt", drawn with the vector
// rasteriser once per displayed frame from the gameplay layer's HudState.
#pragma once

struct HudState;
struct VgBatch;

// What the frame composer hands to hud_draw on each present.
struct HudFrame {
    int look;                  // 0 original (pixel), 1 classic, 2 alt
    const HudState* state;     // the gameplay layer's record, or null
    float aim_x, aim_y;        // crosshair in frame pixels
    const float* box_offsets;  // (dx, dy) per target box, or null
    int skip_hint;             // non-zero: show the skip hint
    const char* toast;         // text or null
};

// Appends the HUD of one displayed frame to the batch (after vg_begin).
void hud_draw(VgBatch* batch, const HudFrame& frame);
// The look for a name: "original" and "pixel" 0, "classic" 1, "alt" 2; -1
// for null or any other text (letter case counts).
int hud_mode_from_name(const char* name);
// "alt" for 2, "original" for 0, "classic" for any other value.
const char* hud_mode_name(int look);
