// The HUD looks. "original" (also "pixel") is drawn into the 320 x 200 frame
// by the gameplay layer; "classic" (a sharp rendition of the same layout) and
// "alt" (instrument gauges) are drawn here as vector shapes and text from the
// gameplay layer's HudState, once per displayed frame. Every look also gets
// the two overlays drawn here: the play loop's toast and the skip hint.
// Coordinates are HUD design units (1280 x 800 for the frame, see hud/vg.h).
#pragma once

struct HudState;
struct LookRecord;
struct VgBatch;

enum { HUD_LOOK_PIXEL = 0, HUD_LOOK_CLASSIC = 1, HUD_LOOK_ALT = 2 };

// What the frame composer hands over for one displayed frame (all borrowed
// for the call).
struct HudFrame {
    int look;                  // HUD_LOOK_*
    const HudState* state;     // the gameplay layer's record, or null (no gameplay, pixel look)
    float aim_x, aim_y;        // crosshair in frame pixels
    const float* box_offsets;  // (dx, dy) frame pixels per target box, or null
    int skip_hint;             // non-zero: show "ENTER  SKIP"
    const char* toast;         // a short message, or null
    // The free-look view's record (game_look), or null: in the vector looks
    // a chevron at the picture's left or right edge points to the way the
    // view is pointed to (its default window) while that lies out of view.
    const LookRecord* look_record = nullptr;
};

// Appends the HUD of one displayed frame to the batch (after vg_begin). The
// gauges, boxes, message and crosshair are drawn only with a state in a
// vector look.
void hud_draw(VgBatch* batch, const HudFrame& frame);

// The look for a name: "original" and "pixel" 0, "classic" 1, "alt" 2; -1
// for null or any other text (letter case counts).
int hud_mode_from_name(const char* name);
// "alt" for 2, "original" for 0, "classic" for any other value.
const char* hud_mode_name(int look);
