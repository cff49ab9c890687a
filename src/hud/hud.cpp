// The classic and alt HUD looks, the toast and the skip hint, drawn from the
// gameplay layer's HudState with the vector batch.
#include "hud/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "hud/vg.h"

namespace {

// Colours shared by both looks.
constexpr uint32_t kGreen = 0x41E36D;       // classic frames and unlocked marks
constexpr uint32_t kRedOrange = 0xFF6A3D;   // classic locked marks
constexpr uint32_t kCyan = 0x62F0CF;        // alt instruments
constexpr uint32_t kAmber = 0xFFB347;       // alt warnings and ACT charges
constexpr uint32_t kAltRed = 0xFF5050;      // alt alarms
constexpr uint32_t kGold = 0xFFBF47;        // alt locked marks
constexpr uint32_t kPanel = 0x04121A;       // toast and skip hint background
constexpr uint32_t kPanelText = 0xD9E8EC;

constexpr const char* kSkipHint = "ENTER  SKIP";
constexpr float kPi = 3.14159265358979f;

const char* message_text(int message) {
    switch (message) {
    case HUD_MSG_OVERHEAT: return "LASER OVERHEAT";
    case HUD_MSG_READY: return "LASER READY";
    case HUD_MSG_CRITICAL: return "HULL CRITICAL";
    case HUD_MSG_WARNING: return "WARNING";
    default: return nullptr;
    }
}

void polyline(VgBatch* b, const float (*pts)[2], int n, uint32_t colour, float width) {
    vg_stroke(b, pts, n, 0, colour, width);
}

// ---- Target boxes ----

// Corner brackets of the box (x0, y0)-(x1, y1), arms long.
void brackets(VgBatch* b, float x0, float y0, float x1, float y1, float arm, uint32_t colour,
              float width) {
    const float corners[4][4] = {{x0, y0, 1, 1}, {x1, y0, -1, 1}, {x1, y1, -1, -1}, {x0, y1, 1, -1}};
    for (const auto& c : corners) {
        const float pts[3][2] = {{c[0], c[1] + c[3] * arm}, {c[0], c[1]}, {c[0] + c[2] * arm, c[1]}};
        polyline(b, pts, 3, colour, width);
    }
}

void target_boxes(VgBatch* b, const HudFrame& f, const HudState& s) {
    const int n = std::clamp(s.box_count, 0, HUD_MAX_BOXES);
    for (int i = 0; i < n; i++) {
        const HudBox& box = s.boxes[i];
        const float dx = f.box_offsets ? f.box_offsets[2 * i] : 0.0f;
        const float dy = f.box_offsets ? f.box_offsets[2 * i + 1] : 0.0f;
        float x0 = 4 * (box.left + dx), y0 = 4 * (box.top + dy);
        float x1 = 4 * (box.right + 1 + dx), y1 = 4 * (box.bottom + 1 + dy);
        if (f.look == HUD_LOOK_ALT) {
            const float grow = box.locked ? 2.0f : 6.0f;
            x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
            const uint32_t c = box.locked ? vg_rgba(kGold, 1) : vg_rgba(0x9BE8FF, 0.7f);
            brackets(b, x0, y0, x1, y1, 7, c, 1.8f);
        } else {
            brackets(b, x0, y0, x1, y1, 10, vg_rgba(box.locked ? kRedOrange : kGreen, 1), 2.5f);
        }
    }
}

// ---- Classic gauges ----

void classic_gauges(VgBatch* b, const HudState& s) {
    if (s.mode == 1 && s.laser) {
        const float frame[4][2] = {{44, 560}, {30, 560}, {30, 760}, {44, 760}};
        polyline(b, frame, 4, vg_rgba(kGreen, 1), 3);
        if (s.heat_show)
            for (int i = 0; i < 10; i++)
                vg_rrect(b, vg_rgba(s.colours[i < s.heat ? 1 : 2], 1), 36, 744 - 18.0f * float(i), 18, 7,
                         3.5f);
    }
    if (s.mode == 1 && s.act_max > 0)
        for (int i = 0; i < std::min(s.act_max, 12); i++)
            vg_rrect(b, vg_rgba(0xFFD23D, i < s.act_ammo ? 1.0f : 0.25f), 64 + 14.0f * float(i), 738, 8,
                     22, 4);
    const float frame[4][2] = {{1236, 400}, {1250, 400}, {1250, 760}, {1236, 760}};
    polyline(b, frame, 4, vg_rgba(kGreen, 1), 3);
    for (int i = 0; i < 20; i++) {
        const uint32_t c = i < s.hull_pct / 5 ? vg_rgba(s.colours[0], 1) : vg_rgba(0x1D2A55, 0.6f);
        vg_rrect(b, c, 1226, 744 - 17.6f * float(i), 18, 7, 3.5f);
    }
    vg_line(b, vg_rgba(kGreen, 1), 1000, 772, 1210, 772, 3);
    if (const char* text = message_text(s.message))
        vg_text(b, VG_FONT_DISPLAY, VG_ALIGN_CENTRE, vg_rgba(0xFF5A3D, 1), text, 30, 640, 120, 3);
}

// ---- Alt gauges ----

// One vertical instrument: frame at x (560..760), ticks from tick_x in
// direction dir, a fill of fraction f, the label and value aligned at text_x.
struct Gauge {
    float x, tick_x, dir;
    int align;
    float text_x;
    const char* label;
    const char* value;
    uint32_t colour;
    float f;
    bool fill;
};

// How much the alt look's small text grows in a window smaller than the
// 1280 x 800 design (4 output pixels per frame pixel), so that it keeps its
// design size in pixels there (at 960 x 600 the labels stay 12 pixels tall,
// not 9); at most 1.5 times, where the gauges have no more room.
float small_text_growth(const VgBatch* b) { return std::clamp(4.0f / b->scale, 1.0f, 1.5f); }

void alt_gauge(VgBatch* b, const Gauge& g) {
    vg_rrect_stroke(b, vg_rgba(kCyan, 0.6f), g.x, 560, 10, 200, 0, 1.2f);
    for (int i = 0; i <= 10; i++) {
        const float len = i % 5 == 0 ? 9.0f : 5.0f, y = 560 + 20.0f * float(i);
        vg_line(b, vg_rgba(kCyan, 0.5f), g.tick_x, y, g.tick_x + g.dir * len, y, 1);
    }
    const float f = std::clamp(g.f, 0.0f, 1.0f);
    if (g.fill && f > 0) vg_rect(b, vg_rgba(g.colour, 1), g.x + 2, 760 - 196 * f - 2, 6, 196 * f);
    // The value sits on the gauge, the label above it.
    const float k = small_text_growth(b);
    vg_text(b, VG_FONT_MONO, g.align, vg_rgba(kCyan, 0.8f), g.label, 12 * k, g.text_x, 552 - 18 * k, 2);
    vg_text(b, VG_FONT_MONO, g.align, vg_rgba(g.colour, 1), g.value, 17 * k, g.text_x, 552, 0);
}

uint32_t hull_colour(int pct) { return pct > 50 ? kCyan : pct > 20 ? kAmber : kAltRed; }

void alt_gauges(VgBatch* b, const HudState& s) {
    char value[16];
    if (s.mode == 1 && s.laser) {
        Gauge g{40, 54, 1, VG_ALIGN_LEFT, 40, "LASER", "LOCK", kAltRed, 1, s.heat_show != 0};
        if (!s.overheat) {
            std::snprintf(value, sizeof value, "%03d%%", s.heat * 10);
            g.value = value;
            g.colour = s.heat <= 7 ? kCyan : kAmber;
            g.f = float(s.heat) / 10;
        }
        alt_gauge(b, g);
    }
    std::snprintf(value, sizeof value, "%03d", s.hull_pct);
    alt_gauge(b, {1230, 1226, -1, VG_ALIGN_RIGHT, 1240, "HULL", value, hull_colour(s.hull_pct),
                  float(s.hull_pct) / 100, true});
    if (s.mode == 1 && s.act_max > 0) {
        vg_text(b, VG_FONT_MONO, VG_ALIGN_RIGHT, vg_rgba(kCyan, 0.8f), "ACT", 12 * small_text_growth(b), 1214, 784,
                2);
        for (int i = 0; i < std::min(s.act_max, 12); i++) {
            const float x = 1150 - 14.0f * float(i);
            const bool left = i < s.act_ammo;
            if (left) vg_rect(b, vg_rgba(kAmber, 1), x, 774, 9, 12);
            vg_rrect_stroke(b, vg_rgba(kAmber, left ? 1.0f : 0.5f), x, 774, 9, 12, 0, 1.2f);
        }
    }
    if (const char* text = message_text(s.message)) {
        const float t = vg_text_width(b, VG_FONT_DISPLAY, text, 18, 3) / 2 + 28;
        const float plate[4][2] = {{640 - t, 46}, {640 + t, 46}, {640 + t - 16, 78}, {640 - t + 16, 78}};
        vg_fill(b, plate, 4, vg_rgba(0x2A0707, 0.8f));
        vg_stroke(b, plate, 4, 1, vg_rgba(kAltRed, 1), 1.5f);
        vg_text(b, VG_FONT_DISPLAY, VG_ALIGN_CENTRE, vg_rgba(kAltRed, 1), text, 18, 640, 68, 3);
    }
}

// ---- Crosshair ----

// The point r units from (cx, cy) at angle a degrees, 0 up and clockwise.
void compass(float cx, float cy, float r, float a, float out[2]) {
    const float rad = a * kPi / 180.0f;
    out[0] = cx + r * std::sin(rad);
    out[1] = cy - r * std::cos(rad);
}

void crosshair(VgBatch* b, const HudFrame& f, const HudState& s) {
    const float cx = 4 * f.aim_x, cy = 4 * f.aim_y;
    const bool locked = s.cross_lock != 0;
    if (f.look == HUD_LOOK_ALT) {
        const uint32_t c = vg_rgba(locked ? kGold : kCyan, 1);
        for (float m : {0.0f, 90.0f, 180.0f, 270.0f}) {
            vg_arc(b, c, cx, cy, 16, 18 + m, 72 + m, 2);
            float p0[2], p1[2];
            compass(cx, cy, 20, m, p0);
            compass(cx, cy, 26, m, p1);
            vg_line(b, c, p0[0], p0[1], p1[0], p1[1], 2);
        }
        if (locked)
            vg_arc(b, c, cx, cy, 4, 0, 360, 2);
        else
            vg_circle(b, c, cx, cy, 1.8f);
        return;
    }
    vg_arc(b, vg_rgba(locked ? 0xFFB27A : 0x5FD7FF, 1), cx, cy, 15, 0, 360, 2);
    const uint32_t c = vg_rgba(locked ? kRedOrange : kGreen, 1);
    for (float a : {0.0f, 90.0f, 180.0f, 270.0f}) {
        const float rad = a * kPi / 180.0f, sn = std::sin(rad), cs = std::cos(rad);
        const float tri[3][2] = {{cx + 27 * sn, cy - 27 * cs},
                                 {cx + 20 * sn + 5 * cs, cy - 20 * cs + 5 * sn},
                                 {cx + 20 * sn - 5 * cs, cy - 20 * cs - 5 * sn}};
        vg_fill(b, tri, 3, c);
    }
    vg_circle(b, c, cx, cy, 1.8f);
}

// ---- The way out of view (free look) ----

// Half the width of the view in view units (2496 a turn): about 30 degrees.
// A way whose centre lies further to a side is off the picture.
constexpr int kViewHalfYaw = 208;

// A chevron at the left or right edge, at the height of the way (clamped to
// the picture), pointing to the way the view is pointed to while that lies
// out of view; nothing once a way is picked or while the camera turns to it.
void way_marker(VgBatch* b, bool alt, const LookRecord& r) {
    if (!r.active || r.default_window < 0 || r.turning || r.in_window) return;
    int dyaw = (r.window_yaw - r.yaw) % 2496;
    if (dyaw > 1248) dyaw -= 2496;
    if (dyaw < -1248) dyaw += 2496;
    if (std::abs(dyaw) <= kViewHalfYaw) return;
    const float dir = dyaw > 0 ? 1.0f : -1.0f;  // the way lies to the right
    const float x = dir > 0 ? 1236 : 44;
    const float y = 400 - std::clamp(float(r.window_pitch - r.pitch) * 2.0f, -300.0f, 300.0f);
    const uint32_t c = vg_rgba(alt ? kCyan : kGreen, 0.9f);
    for (float step : {0.0f, 18.0f}) {
        const float tip = x + dir * (14 - step);
        const float arm[3][2] = {{tip - dir * 16, y - 20}, {tip, y}, {tip - dir * 16, y + 20}};
        polyline(b, arm, 3, c, 4);
    }
    vg_text(b, VG_FONT_MONO, dir > 0 ? VG_ALIGN_RIGHT : VG_ALIGN_LEFT, c, "WAY", 16, x - dir * 26 + dir * 4, y + 44,
            2);
}

// ---- Overlays of every look ----

void toast(VgBatch* b, const char* text) {
    const float w = vg_text_width(b, VG_FONT_MONO, text, 16, 2);
    vg_rrect(b, vg_rgba(kPanel, 0.6f), 640 - w / 2 - 18, 150, w + 36, 34, 4);
    vg_text(b, VG_FONT_MONO, VG_ALIGN_CENTRE, vg_rgba(kPanelText, 0.9f), text, 16, 640, 173, 2);
}

void skip_hint(VgBatch* b) {
    const float w = vg_text_width(b, VG_FONT_MONO, kSkipHint, 15, 2);
    vg_rrect(b, vg_rgba(kPanel, 0.45f), 1240 - w - 16, 738, w + 32, 32, 4);
    vg_text(b, VG_FONT_MONO, VG_ALIGN_RIGHT, vg_rgba(kPanelText, 0.75f), kSkipHint, 15, 1240, 760, 2);
}

}  // namespace

void hud_draw(VgBatch* b, const HudFrame& f) {
    if (!b) return;
    if (const HudState* s = f.state; s && f.look != HUD_LOOK_PIXEL) {
        target_boxes(b, f, *s);
        if (s->mode != 0) {
            if (f.look == HUD_LOOK_ALT)
                alt_gauges(b, *s);
            else
                classic_gauges(b, *s);
        }
        if (f.look_record) way_marker(b, f.look == HUD_LOOK_ALT, *f.look_record);
        if (s->cross_show) crosshair(b, f, *s);
    }
    if (f.toast) toast(b, f.toast);
    if (f.skip_hint) skip_hint(b);
}

int hud_mode_from_name(const char* name) {
    if (!name) return -1;
    struct Name { const char* name; int look; };
    static constexpr Name kNames[] = {{"original", HUD_LOOK_PIXEL}, {"pixel", HUD_LOOK_PIXEL},
                                      {"classic", HUD_LOOK_CLASSIC}, {"alt", HUD_LOOK_ALT}};
    for (const Name& n : kNames)
        if (std::strcmp(name, n.name) == 0) return n.look;
    return -1;
}

const char* hud_mode_name(int look) {
    return look == HUD_LOOK_ALT ? "alt" : look == HUD_LOOK_PIXEL ? "original" : "classic";
}
