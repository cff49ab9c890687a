/*
 * Paints the launcher's 640 x 480 screen in code and turns it into numbered bitmap resources,
 * which demo_launcher_write() packs with pe_write() and saves to disk. The picture starts as one
 * rendered frame of the demo scene, and background() lays the title, panels and resting controls
 * over it. For a changed look of a control, a copy of that screen is drawn over and cut to a
 * rectangle, so the piece matches its surroundings when laid at the same place. Drawing and
 * cutting therefore share screen coordinates and the same rectangle constants. Colours are
 * 0xRRGGBB throughout, and blending depends on what was painted before, so the order of drawing
 * matters.
 */
#include "kit/demo_launcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kit/demo_art.h"
#include "launcher/menu_text.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr uint32_t kKey = 0x000080;     // transparent in the launcher's bitmaps
constexpr uint32_t kCyan = 0x52FFCE;
constexpr uint32_t kDeep = 0x081820;
constexpr uint32_t kLabel = 0xB8E8F0;
constexpr uint32_t kDim = 0x5A7A84;
constexpr uint32_t kField = 0xCFE3EA;  // text fields under the launcher's blue text

// Right and bottom edges are exclusive: x + w is the first column outside.
struct Rect {
    int x, y, w, h;
};

// Pixels run row by row from the top left. at() does no range check, so callers either test in()
// first or keep their loops inside the picture.
struct Pic {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    Pic() = default;
    Pic(int w_, int h_, uint32_t fill) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
    uint32_t& at(int x, int y) { return px[size_t(y) * w + x]; }
    bool in(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

int ch(uint32_t c, int s) { return int((c >> s) & 255); }
// Clamping each channel keeps an overshoot from spilling into the neighbouring channel once the
// three are shifted together.
uint32_t rgb(int r, int g, int b) {
    auto cl = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return cl(r) << 16 | cl(g) << 8 | cl(b);
}
// Moves each channel on its own from a (t = 0) to b (t = 1), rounding to nearest. Halfway from
// 0x1E5A6A to 0x0C2A36, red goes 30 to 12 and gives 21, green gives 66 and blue 80: 0x154250. Bits
// above the low 24 are dropped.
uint32_t mix(uint32_t a, uint32_t b, float t) {
    auto m = [&](int s) { return int(std::lround(ch(a, s) + (ch(b, s) - ch(a, s)) * t)); };
    return rgb(m(16), m(8), m(0));
}
// Scales towards black for k below 1. The products are truncated, not rounded as in mix().
uint32_t shade(uint32_t c, float k) { return rgb(int(ch(c, 16) * k), int(ch(c, 8) * k), int(ch(c, 0) * k)); }

// Pixels outside the picture are skipped and a is clamped, so shapes built on blend() may overlap
// the border without checks of their own.
void blend(Pic& p, int x, int y, uint32_t c, float a) {
    if (p.in(x, y)) p.at(x, y) = mix(p.at(x, y), c, std::clamp(a, 0.0f, 1.0f));
}
void fill(Pic& p, Rect r, uint32_t c, float a = 1.0f) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) blend(p, x, y, c, a);
}
// A one-pixel outline of r.
void frame(Pic& p, Rect r, uint32_t c, float a = 1.0f) {
    for (int x = r.x; x < r.x + r.w; ++x) {
        blend(p, x, r.y, c, a);
        blend(p, x, r.y + r.h - 1, c, a);
    }
    // The rows above already hold the corners, so the columns start one pixel in. Blending a
    // corner twice would make it stronger than the rest of the line: at a = 0.8 it would reach
    // 0.96.
    for (int y = r.y + 1; y < r.y + r.h - 1; ++y) {
        blend(p, r.x, y, c, a);
        blend(p, r.x + r.w - 1, y, c, a);
    }
}
// A negative d grows the rectangle; hatch() uses -3 for a halo around a button.
Rect inset(Rect r, int d) { return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// Text in the launcher's 5 x 8 font with a soft shadow.
void text(Pic& p, int x, int y, std::string_view s, uint32_t c, int scale) {
    // The copy guarantees a terminating zero, which a string_view does not have to provide.
    std::string str(s);
    const int lw = int(str.size()) * 6 * scale, lh = 8 * scale;
    Pic layer(lw, lh, 0);
    // The layer starts at zero and the ink carries set top bits, so any nonzero pixel is ink, even
    // for black text.
    menu_draw_text(layer.px.data(), lw, lh, 0, 0, str.c_str(), 0xFF000000u | c, scale);
    // The whole shadow goes down before the first letter pixel. Drawn together, the shadow of one
    // pixel would darken letter pixels already placed to its right and below.
    for (int yy = 0; yy < lh; ++yy)
        for (int xx = 0; xx < lw; ++xx)
            if (layer.at(xx, yy)) blend(p, x + xx + 1, y + yy + 1, 0x000000, 0.6f);
    // Letters are written at full strength through at(), not blend(), so the range test has to be
    // made here.
    for (int yy = 0; yy < lh; ++yy)
        for (int xx = 0; xx < lw; ++xx)
            if (layer.at(xx, yy) && p.in(x + xx, y + yy)) p.at(x + xx, y + yy) = c;
}
// A character cell is 6 columns wide, and the gap after the last one is not counted. "EXIT" at
// scale 3 is 4 * 18 - 3 = 69 pixels. An empty string gives -scale, which does no harm as there is
// nothing to draw.
int text_w(std::string_view s, int scale) { return int(s.size()) * 6 * scale - scale; }
// Centres on a letter height of 7 rows, not the 8 of the cell. "EXIT" at scale 3 in kExit lands at
// x = 121 + (153 - 69) / 2 = 163 and y = 293 + (159 - 21) / 2 = 362.
void text_c(Pic& p, Rect r, std::string_view s, uint32_t c, int scale) {
    text(p, r.x + (r.w - text_w(s, scale)) / 2, r.y + (r.h - 7 * scale) / 2, s, c, scale);
}

// The looks of a control.
enum Look { NORMAL, HOVER, PRESSED, SELECTED, DISABLED };

// A bevelled glass button with a label.
void button(Pic& p, Rect r, std::string_view label, Look look, int scale = 2) {
    // These are the NORMAL colours; the switch replaces them for the other looks.
    uint32_t top = 0x1E5A6A, bottom = 0x0C2A36, edge = 0x3FA8B8, ink = kLabel;
    // At 1.0 the face hides whatever lies beneath. This matters because looks are drawn over a
    // screen that may already show the resting button: a lower value would let its old label
    // through.
    const float glass = 1.0f;
    switch (look) {
    case HOVER: top = 0x2C8098, bottom = 0x124050, edge = kCyan, ink = 0xFFFFFF; break;
    case PRESSED: top = 0x0A2430, bottom = 0x1A5060, edge = kCyan, ink = kCyan; break;
    case SELECTED: top = 0x2A9080, bottom = 0x0E4A44, edge = kCyan, ink = 0xFFFFFF; break;
    case DISABLED: top = 0x2A3438, bottom = 0x1A2226, edge = 0x48545A, ink = kDim; break;
    default: break;
    }
    // max() keeps a button one row high from dividing by zero.
    for (int y = 0; y < r.h; ++y) {
        uint32_t c = mix(top, bottom, float(y) / std::max(1, r.h - 1));
        for (int x = 0; x < r.w; ++x) blend(p, r.x + x, r.y + y, c, glass);
    }
    // A glint along the top half.
    for (int y = 1; y < r.h / 2; ++y)
        for (int x = 2; x < r.w - 2; ++x) blend(p, r.x + x, r.y + y, 0xFFFFFF, 0.06f * (1.0f - float(y) / (r.h / 2)));
    frame(p, r, edge);
    // The inner line is dark for a pressed button and a lightened edge colour otherwise.
    frame(p, inset(r, 1), look == PRESSED ? 0x000000 : mix(edge, 0xFFFFFF, 0.3f), 0.35f);
    Rect tr = r;
    // The label moves one pixel down and right with the press, while the outline stays, so the
    // cut-out rectangle is the same for all looks.
    if (look == PRESSED) tr.y += 1, tr.x += 1;
    text_c(p, tr, label, ink, scale);
}

// A glassy panel with a cyan rim and an optional heading.
void panel(Pic& p, Rect r, std::string_view heading = {}, float a = 0.72f) {
    // The parameter a sets the strength of this fill alone; the rims have fixed strengths.
    // Anything to stand on a panel must be drawn after it, or the fill would cover it.
    fill(p, r, kDeep, a);
    frame(p, r, kCyan, 0.8f);
    frame(p, inset(r, 2), kCyan, 0.25f);
    for (int x = r.x + 3; x < r.x + r.w - 3; ++x) blend(p, x, r.y + 3, 0xFFFFFF, 0.12f);
    if (!heading.empty()) text(p, r.x + 8, r.y + 6, heading, kCyan, 1);
}

// A round button (radio) of the given state: 0 out, 1 half in, 2 in.
void radio(Pic& p, Rect r, std::string_view label, int state) {
    // The 0.5 puts the centre between pixel positions where the side is even. A 68 x 69 button
    // gets a radius of 34 - 3 = 31, and the margin of 3 leaves room for the glow.
    float cx = r.x + r.w / 2.0f - 0.5f, cy = r.y + r.h / 2.0f - 0.5f, rad = std::min(r.w, r.h) / 2.0f - 3;
    uint32_t lit = state == 2 ? 0x3CE0B0 : state == 1 ? 0x2A9C8C : 0x1E6070;
    uint32_t dark = state == 2 ? 0x0C5040 : state == 1 ? 0x0E3A40 : 0x0A2230;
    float light_dir = state == 0 ? -1.0f : 1.0f;  // pressed in: lit from below
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            if (d > rad + 1) continue;
            // Full strength up to rad, then a fade to nothing over one more pixel, which smooths
            // the round edge.
            float edge = std::clamp(rad + 1 - d, 0.0f, 1.0f);
            // On the disc dx + dy reaches about 1.41 * rad either way, so dividing by 2.8 * rad
            // spreads the gradient over nearly the whole range 0 to 1 along the diagonal.
            float t = std::clamp(0.5f + light_dir * (dx + dy) / (2.8f * rad), 0.0f, 1.0f);
            uint32_t c = mix(lit, dark, t);
            if (d > rad - 3) c = mix(c, kCyan, state == 2 ? 0.7f : 0.35f);
            blend(p, x, y, c, edge);
        }
    if (state == 2)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                // The glow fades from 0.35 at the rim to nothing 4 pixels out. The loops stop at
                // r, so the part that would reach further is cut off and nothing lands outside the
                // rectangle that is later cut out.
                float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
                if (d > rad && d < rad + 4) blend(p, x, y, kCyan, 0.35f * (1 - (d - rad) / 4));
            }
    Rect tr = r;
    // The label sinks with the button: state 1 moves it 1 down and 0 across (1 / 2 is 0 in
    // integers), state 2 moves it 2 down and 1 across.
    if (state > 0) tr.y += state, tr.x += state / 2;
    text_c(p, tr, label, state == 2 ? 0xFFFFFF : kLabel, 2);
}

// The slider's fill wedge: full when k = h.
void volume_wedge(Pic& p, Rect r, bool filled) {
    for (int y = 0; y < r.h; ++y) {
        // The wedge is as wide as r in the top row and narrows to 4 pixels in the bottom one. For
        // the 26 x 61 kBar, row 0 gives 4 + 22 * 60 / 60 = 26, row 30 gives 15 and row 60 gives 4.
        int wdt = 4 + (r.w - 4) * (r.h - 1 - y) / std::max(1, r.h - 1);
        for (int x = 0; x < r.w; ++x) {
            bool on = x < wdt;
            if (!on) continue;
            if (filled) {
                uint32_t c = mix(0x52FFCE, 0x1A8CB0, float(y) / r.h);
                blend(p, r.x + x, r.y + y, c, 0.95f);
            } else {
                blend(p, r.x + x, r.y + y, 0x0A1C24, 0.7f);
                // Outlines the empty wedge along its slanted side, left side, top and bottom.
                if (x == wdt - 1 || x == 0 || y == 0 || y == r.h - 1) blend(p, r.x + x, r.y + y, 0x3FA8B8, 0.7f);
            }
        }
    }
}

// The exit hatch: a panel rising from the EXIT button, of height h with its
// bottom at y 452; full (h = 197) shows the question and both answers.
constexpr Rect kExit = {121, 293, 153, 159};
// At this height the top is at y = 452 - 197 = 255, above the EXIT button's own top at 293. The
// 452 is the bottom of kExit, 293 + 159.
constexpr int kHatchFull = 197;
void hatch(Pic& p, int h, Look stay, Look leave) {
    Rect r = {kExit.x, 452 - h, kExit.w, h};
    fill(p, r, 0x06141C, 0.92f);
    for (int y = r.y + 6; y < r.y + r.h; y += 8)
        for (int x = r.x + 2; x < r.x + r.w - 2; ++x) blend(p, x, y, 0x2A6070, 0.25f);
    frame(p, r, kCyan);
    frame(p, inset(r, 2), kCyan, 0.3f);
    // Below 177 rows the hatch stays blank. The question and the answers stand at fixed screen
    // positions and do not slide with h.
    if (h < kHatchFull - 20) return;
    button(p, {155, 261, 74, 23}, "STAY", stay, 1);
    text_c(p, {r.x, 294, r.w, 12}, "LEAVE THE", kLabel, 1);
    text_c(p, {r.x, 310, r.w, 12}, "LAUNCHER?", kLabel, 1);
    Rect lv = {151, 343, 90, 70};
    button(p, lv, "LEAVE", leave, 2);
    if (leave == HOVER) frame(p, inset(lv, -3), kCyan, 0.5f);
}

// The START button: a wide porthole.
constexpr Rect kStart = {369, 303, 151, 142};
void start_button(Pic& p, bool pressed) {
    float cx = kStart.x + kStart.w / 2.0f, cy = kStart.y + kStart.h / 2.0f;
    float rx = kStart.w / 2.0f - 2, ry = kStart.h / 2.0f - 2;
    for (int y = kStart.y; y < kStart.y + kStart.h; ++y)
        for (int x = kStart.x; x < kStart.x + kStart.w; ++x) {
            // Distances are scaled by the two radii, so d is 1 on the ellipse whatever its
            // proportions. Above 0.86 lies the metal ring, below it the glass.
            float dx = (x - cx) / rx, dy = (y - cy) / ry, d = std::sqrt(dx * dx + dy * dy);
            if (d > 1.0f) continue;
            uint32_t c;
            if (d > 0.86f) {
                c = mix(0x9AB8C0, 0x3A5058, std::clamp(0.5f + (dx + dy) * 0.5f, 0.0f, 1.0f));
                if (pressed) c = shade(c, 0.8f);
            } else {
                float t = std::clamp(0.5f + (pressed ? 1 : -1) * (dx + dy) * 0.45f, 0.0f, 1.0f);
                c = pressed ? mix(0x14806C, 0x06382E, t) : mix(0x1E7088, 0x082C3C, t);
                if (pressed) c = mix(c, kCyan, 0.25f * (1 - d));
            }
            // (1 - d) * rx is roughly the distance to the edge in pixels, so just the outermost
            // pixel is softened.
            blend(p, x, y, c, std::clamp((1.0f - d) * rx, 0.0f, 1.0f));
        }
    Rect tr = inset(kStart, 0);
    if (pressed) tr.y += 2;
    text_c(p, tr, "START", pressed ? 0xFFFFFF : kLabel, 3);
}

// The underwater scene of the demo behind everything, scaled to 640 x 480.
Pic water(uint32_t seed) {
    DemoScene s;
    demo_scene_init(&s, DEMO_LOOK_HUB, seed);
    std::vector<uint32_t> src(size_t(FRAME_W) * FRAME_H);
    // The frame number is fixed, so the backdrop varies with the seed alone.
    demo_scene_render(&s, 40, src.data());
    Pic p(W, H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Maps pixel centre to pixel centre, so the enlarged or reduced picture does not shift
            // by half a pixel. Positions that fall outside the source are clamped below and repeat
            // its border.
            float fx = (x + 0.5f) * FRAME_W / W - 0.5f, fy = (y + 0.5f) * FRAME_H / H - 0.5f;
            int x0 = std::clamp(int(std::floor(fx)), 0, FRAME_W - 1), y0 = std::clamp(int(std::floor(fy)), 0, FRAME_H - 1);
            int x1 = std::min(x0 + 1, FRAME_W - 1), y1 = std::min(y0 + 1, FRAME_H - 1);
            float tx = std::clamp(fx - x0, 0.0f, 1.0f), ty = std::clamp(fy - y0, 0.0f, 1.0f);
            uint32_t a = mix(src[y0 * FRAME_W + x0], src[y0 * FRAME_W + x1], tx);
            uint32_t b = mix(src[y1 * FRAME_W + x0], src[y1 * FRAME_W + x1], tx);
            p.at(x, y) = shade(mix(a, b, ty), 0.8f);
        }
    return p;
}

// Radio button rectangles: GRAPHIC QUALITY (row 0) and DIFFICULTY (row 1).
Rect radio_rect(int row, int i) { return {291 + 72 * i, row == 0 ? 138 : 227, 68, 69}; }
const char* const kNumerals[] = {"I", "II", "III"};

// Screen rectangles used both to draw a control and to cut out its looks. Moving one moves both,
// but the panels and captions around it carry their own numbers in background().
constexpr Rect kMouse = {133, 138, 123, 39}, kJoystick = {133, 177, 123, 37};
constexpr Rect kJoyButton = {139, 214, 113, 31}, kFlip = {133, 246, 34, 36};
constexpr Rect kAdd = {185, 41, 93, 23}, kDelete = {279, 41, 94, 23};
constexpr Rect kHelp = {412, 41, 103, 23}, kCredits = {412, 65, 103, 23};
constexpr Rect kArrow = {352, 65, 19, 22};
constexpr Rect kBar = {287, 351, 26, 61};
// The dialog buttons are given in screen coordinates too and must stay inside this rectangle. OK
// starts at x = 207 and CANCEL ends at 434, the same span as the name field.
constexpr Rect kDialog = {183, 182, 273, 110};
constexpr Rect kOk = {207, 257, 102, 22}, kCancel = {332, 257, 102, 22};

void arrow(Pic& p, bool pressed) {
    button(p, kArrow, "", pressed ? PRESSED : NORMAL);
    int cx = kArrow.x + kArrow.w / 2, cy = kArrow.y + 9 + (pressed ? 1 : 0);
    // A triangle pointing down: the rows are 9, 7, 5, 3 and 1 pixels wide.
    for (int k = 0; k < 5; ++k)
        for (int x = cx - 4 + k; x <= cx + 4 - k; ++x) blend(p, x, cy + k, pressed ? kCyan : kLabel, 1.0f);
}

void flip_box(Pic& p, bool on, bool pressed) {
    Rect b = {kFlip.x + 5, kFlip.y + 6, 24, 24};
    fill(p, b, pressed ? 0x143C48 : 0x06141C, 0.95f);
    frame(p, b, pressed ? 0xFFFFFF : kCyan);
    if (on)
        for (int k = 0; k < 14; ++k) {
            // The two strokes of a cross: over the 14 columns y1 runs from 5 to 18 below the box
            // top and y2 from 18 back to 5. The inner loop makes each stroke two pixels thick.
            int x = b.x + 5 + k, y1 = b.y + 5 + k, y2 = b.y + 18 - k;
            for (int t = 0; t < 2; ++t) {
                blend(p, x, y1 + t, kCyan, 1.0f);
                blend(p, x, y2 + t, kCyan, 1.0f);
            }
        }
}

// Everything that does not change: water, panels, headings and every
// control in its resting look.
Pic background(uint32_t seed) {
    // Painted from back to front, as each panel tints what is already there.
    Pic p = water(seed);
    // Title bar.
    fill(p, {0, 0, W, 34}, 0x020A10, 0.55f);
    for (int x = 0; x < W; ++x) blend(p, x, 34, kCyan, 0.5f);
    text(p, 16, 6, "BRINEFALL", kCyan, 3);
    text(p, 190, 14, "deep water launcher", kLabel, 1);
    // Pilot panel.
    panel(p, {116, 38, 408, 56});
    text(p, 128, 47, "PILOT", kLabel, 1);
    button(p, kAdd, "ADD", NORMAL);
    button(p, kDelete, "DELETE", NORMAL);
    button(p, kHelp, "HELP", NORMAL);
    button(p, kCredits, "CREDITS", NORMAL);
    // The pilot's name is written in blue: a pale field keeps it readable.
    fill(p, {126, 65, 226, 22}, kField);
    frame(p, {126, 65, 226, 22}, 0x3FA8B8);
    // The name field ends at x = 126 + 226 = 352, exactly where the arrow begins.
    arrow(p, false);
    // Controls panel.
    panel(p, {123, 110, 143, 180}, "CONTROLS");
    button(p, kJoystick, "JOYSTICK", NORMAL);
    button(p, kJoyButton, "BUTTONS", DISABLED, 1);
    text(p, 172, 259, "FLIP", kLabel, 1);
    text(p, 172, 269, "DIRECTION", kLabel, 1);
    // Quality and difficulty panel.
    panel(p, {281, 110, 233, 193}, "GRAPHIC QUALITY");
    text(p, 289, 213, "DIFFICULTY", kCyan, 1);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 3; ++i) radio(p, radio_rect(row, i), kNumerals[i], 0);
    // Volume.
    panel(p, {281, 312, 84, 120}, "VOLUME");
    volume_wedge(p, kBar, false);
    fill(p, {336, 346, 8, 72}, 0x02080C, 0.9f);
    frame(p, {336, 346, 8, 72}, 0x3FA8B8);
    // EXIT and START.
    button(p, kExit, "EXIT", NORMAL, 3);
    start_button(p, false);
    // Footer.
    text(p, 16, 466, "Demo data made by the Brinefall kit", kDim, 1);
    return p;
}

// r must lie wholly inside p, since at() checks nothing. The const_cast is there because at() has
// no const form; p is only read.
Pic crop(const Pic& p, Rect r) {
    Pic out(r.w, r.h, 0);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) out.at(x, y) = const_cast<Pic&>(p).at(r.x + x, r.y + y);
    return out;
}

// Credits: the panel behind the page and the strip of names that scrolls
// through its window (key colour around the letters).
Pic credits_panel() {
    Pic p(386, 342, kDeep);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) p.at(x, y) = mix(0x0A2430, 0x03080C, float(y) / p.h);
    frame(p, {0, 0, p.w, p.h}, kCyan);
    frame(p, {2, 2, p.w - 4, p.h - 4}, kCyan, 0.3f);
    text_c(p, {0, 12, p.w, 24}, "CREDITS", kCyan, 3);
    static const char* const lines[] = {"A small game made entirely by the", "Brinefall data kit: every picture,",
                                        "every sound and every branch of it", "is generated, nothing is copied.",
                                        "", "Click or press Enter to close"};
    int y = 56;
    for (const char* l : lines) {
        // The first letter picks the colour, so a new line starting with a capital C would turn
        // cyan as well. For the empty line l[0] is the terminating zero, and the line just takes
        // up its 16 rows.
        text_c(p, {0, y, p.w, 10}, l, l[0] == 'C' ? kCyan : kLabel, 1);
        y += 16;
    }
    // The window the strip rises through (rows 226..341 = screen 293..408).
    fill(p, {8, 224, p.w - 16, 116}, 0x000000, 0.6f);
    frame(p, {8, 224, p.w - 16, 116}, 0x3FA8B8, 0.6f);
    // A fish swimming across the top half, from the demo's own pictures.
    uint8_t pal[768];
    demo_palette(pal);
    DemoPicture fish = demo_creature(DEMO_FISH, 96, 48, 3, false);
    for (int fy = 0; fy < fish.h; ++fy)
        for (int fx = 0; fx < fish.w; ++fx) {
            uint8_t i = fish.px[size_t(fy) * fish.w + fx];
            // Palette index 0 is the transparent background of the creature. The offset 145
            // centres it: (386 - 96) / 2.
            if (i) p.at(145 + fx, 150 + fy) = rgb(pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]);
        }
    return p;
}

Pic credits_strip() {
    struct Line {
        const char* text;
        int kind;  // 0 title, 1 heading, 2 name
    };
    static const Line lines[] = {{"BRINEFALL", 0}, {"", 2},
                                 {"Engine", 1}, {"the Brinefall developers", 2}, {"", 2},
                                 {"Video", 1}, {"procedural scenes in Cinepak", 2}, {"", 2},
                                 {"Sound", 1}, {"synthesised by the kit", 2}, {"", 2},
                                 {"Launcher art", 1}, {"drawn by the kit", 2}, {"", 2},
                                 {"Thanks for playing", 1}};
    // Fifteen lines of 16 rows plus 4 spare rows above and below make 248. The height follows the
    // table, so lines can be added freely.
    Pic p(386, 16 * int(std::size(lines)) + 8, kKey);
    int y = 4;
    for (const Line& l : lines) {
        int scale = l.kind == 0 ? 2 : 1;
        // Drawn straight onto the strip and not with text(), whose shadow would blend with the key
        // colour and leave dark blue pixels that are no longer the key.
        menu_draw_text(p.px.data(), p.w, p.h, (p.w - text_w(l.text, scale)) / 2, y, l.text,
                       l.kind == 2 ? 0xF7F7F7 : kCyan, scale);
        y += 16;
    }
    return p;
}

// Small pictures loaded but not drawn by the launcher: a fish icon.
Pic icon(int kind, int size) {
    uint8_t pal[768];
    demo_palette(pal);
    // The loops below index with size and not with the picture's own width, so they rely on
    // getting a square of exactly size x size. Index 0 leaves the key colour in place.
    DemoPicture d = demo_creature(kind, size, size, 0, false);
    Pic p(size, size, kKey);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t i = d.px[size_t(y) * size + x];
            if (i) p.at(x, y) = rgb(pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]);
        }
    return p;
}

// A picture of the launcher may not hold the key colour by accident.
Pic unkeyed(Pic p) {
    // One step of blue is invisible to the eye but no longer equals the key. The credits strip and
    // the icons must not pass through here, as their key pixels are meant to stay.
    for (uint32_t& c : p.px)
        if ((c & 0xFFFFFF) == kKey) c = 0x000081;
    return p;
}

}  // namespace

std::vector<PeResource> demo_launcher_bitmaps(uint32_t seed) {
    const Pic bg = background(seed);
    std::vector<PeResource> out;
    auto add = [&](int id, const Pic& p) { out.push_back({2, uint32_t(id), "", dib_24(p.w, p.h, p.px.data())}); };
    // A look of one control: the screen with that control drawn over, cut out.
    auto look = [&](int id, Rect r, auto draw) {
        // Every look starts from a fresh copy of the screen, so nothing drawn for one shows in the
        // next. draw works in screen coordinates, and whatever it paints outside r is lost in the
        // cut.
        Pic c = bg;
        draw(c);
        add(id, unkeyed(crop(c, r)));
    };

    add(105, bg);
    add(104, credits_panel());
    add(110, credits_strip());
    add(111, icon(DEMO_FISH, 32));
    add(112, icon(DEMO_MINE, 32));
    add(153, icon(DEMO_DRONE, 32));

    look(155, kArrow, [](Pic& p) { arrow(p, false); });
    look(124, kArrow, [](Pic& p) { arrow(p, true); });
    look(118, kAdd, [](Pic& p) { button(p, kAdd, "ADD", HOVER); });
    look(152, kAdd, [](Pic& p) { button(p, kAdd, "ADD", DISABLED); });
    look(120, kDelete, [](Pic& p) { button(p, kDelete, "DELETE", HOVER); });
    look(154, kDelete, [](Pic& p) { button(p, kDelete, "DELETE", DISABLED); });
    look(129, kHelp, [](Pic& p) { button(p, kHelp, "HELP", HOVER); });
    look(117, kCredits, [](Pic& p) { button(p, kCredits, "CREDITS", HOVER); });

    look(131, kMouse, [](Pic& p) { button(p, kMouse, "MOUSE", SELECTED); });
    look(157, kMouse, [](Pic& p) { button(p, kMouse, "MOUSE", NORMAL); });
    look(151, kMouse, [](Pic& p) {
        // Hovered in either mode: a glowing rim only, the inside stays.
        frame(p, kMouse, 0xFFFFFF);
        frame(p, inset(kMouse, 1), kCyan);
        frame(p, inset(kMouse, 2), kCyan, 0.5f);
    });
    look(130, kJoystick, [](Pic& p) { button(p, kJoystick, "JOYSTICK", SELECTED); });
    look(150, kJoystick, [](Pic& p) { button(p, kJoystick, "JOYSTICK", HOVER); });
    look(182, kJoystick, [](Pic& p) { button(p, kJoystick, "NO JOYSTICK", DISABLED, 1); });
    look(119, kJoyButton, [](Pic& p) { button(p, kJoyButton, "BUTTONS", NORMAL, 1); });
    {
        // This look is both drawn and cut one row lower than kJoyButton, so its picture belongs at
        // y = 215 and not 214.
        Rect down = {kJoyButton.x, kJoyButton.y + 1, kJoyButton.w, kJoyButton.h};
        look(141, down, [&](Pic& p) { button(p, down, "BUTTONS", HOVER, 1); });
    }
    look(145, kFlip, [](Pic& p) { flip_box(p, false, false); });
    look(146, kFlip, [](Pic& p) { flip_box(p, true, false); });
    look(125, kFlip, [](Pic& p) { flip_box(p, false, true); });

    for (int i = 0; i < 3; ++i) {
        for (int row = 0; row < 2; ++row) {
            Rect r = radio_rect(row, i);
            // First ids of the half and fully pressed looks; the column is added to them.
            // DIFFICULTY III fully pressed is 142 + 2 = 144.
            int half = row == 0 ? 126 : 121, full = row == 0 ? 147 : 142;
            look(half + i, r, [&](Pic& p) { radio(p, r, kNumerals[i], 1); });
            look(full + i, r, [&](Pic& p) { radio(p, r, kNumerals[i], 2); });
        }
    }

    look(158, kBar, [](Pic& p) { volume_wedge(p, kBar, true); });
    {
        // The knob is a picture of its own and not a cut from the screen, so no piece of the
        // background comes with it.
        Pic knob(40, 14, kKey);
        Rect k = {0, 0, 40, 14};
        button(knob, k, "", SELECTED);
        // Six grip lines, at x = 8, 12, 16, 20, 24 and 28.
        for (int x = 8; x < 32; x += 4) fill(knob, {x, 4, 1, 6}, kCyan, 0.8f);
        add(159, unkeyed(knob));
    }

    look(166, kStart, [](Pic& p) { start_button(p, true); });
    look(132, kExit, [](Pic& p) { button(p, kExit, "EXIT", HOVER, 3); });
    look(133, kExit, [](Pic& p) { button(p, kExit, "EXIT", PRESSED, 3); });
    const int heights[] = {40, 80, 120, 185, kHatchFull};  // 134 .. 138; 137 the overshoot
    for (int k = 0; k < 5; ++k) {
        int h = heights[k];
        // The bottom stays at 452 while the top rises: 134 is 40 rows starting at y = 412, 138 is
        // 197 rows starting at y = 255.
        look(134 + k, {kExit.x, 452 - h, kExit.w, h}, [h](Pic& p) { hatch(p, h, NORMAL, NORMAL); });
    }
    look(139, {155, 261, 74, 23}, [](Pic& p) { hatch(p, kHatchFull, HOVER, NORMAL); });
    // Cut wider than the LEAVE button itself, because its hover look adds a halo 3 pixels outside
    // it.
    look(140, {121, 328, 153, 100}, [](Pic& p) { hatch(p, kHatchFull, NORMAL, HOVER); });

    // Dialogs: panels, then their buttons cut from a screen with the panel.
    auto dialog = [&](Pic& p, bool field) {
        panel(p, kDialog, {}, 0.92f);
        text_c(p, {kDialog.x, 190, kDialog.w, 10}, field ? "PILOT NAME" : "", kCyan, 1);
        if (field) {
            fill(p, {207, 220, 227, 20}, kField);
            frame(p, {207, 220, 227, 20}, 0x3FA8B8);
        }
    };
    look(172, kDialog, [&](Pic& p) { dialog(p, true); });
    look(179, kDialog, [&](Pic& p) { dialog(p, false); });
    // Both dialogs use the same two rectangles. The field flag must name the panel the button
    // belongs to: true for 172 with OK and CANCEL, false for 179 with YES and NO.
    const struct { int id; Rect r; const char* label; Look l; bool field; } buttons[] = {
        {173, kOk, "OK", NORMAL, true},      {174, kOk, "OK", HOVER, true},
        {170, kCancel, "CANCEL", NORMAL, true}, {171, kCancel, "CANCEL", HOVER, true},
        {177, kOk, "YES", NORMAL, false},    {178, kOk, "YES", HOVER, false},
        {175, kCancel, "NO", NORMAL, false}, {176, kCancel, "NO", HOVER, false},
    };
    for (const auto& b : buttons)
        look(b.id, b.r, [&](Pic& p) {
            dialog(p, b.field);
            button(p, b.r, b.label, b.l);
        });
    // A PE resource directory lists its numeric ids in ascending order, while the calls above
    // follow the layout of the screen. No id occurs twice, so the order of equal elements, which
    // std::sort leaves open, does not matter.
    std::sort(out.begin(), out.end(), [](const PeResource& a, const PeResource& b) { return a.id < b.id; });
    return out;
}

// Returns 0, or -1 with *error set when error is not null. A failed write can leave an incomplete
// file behind.
int demo_launcher_write(const std::string& path, uint32_t seed, std::string* error) {
    std::vector<uint8_t> bytes = pe_write(demo_launcher_bitmaps(seed));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite() has reported success. The file is closed after a short write too.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok && error) *error = "cannot write " + path;
    return ok ? 0 : -1;
}
