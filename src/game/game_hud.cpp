// What the gameplay layer draws: flying shots and ACT projectiles, enemy
// fire streaks, target marks, crosshair, gauges and the HUD picture in the
// pixel look (or the HudState for the vector looks), flash and shake, and
// the layers and snapshots that let the play loop redraw the moving effects
// between ticks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/random.h"
#include "game/game_internal.h"

namespace {

uint32_t palette(const Game* g, int index) {
    return g->colours ? g->colours->colours[index & 255] : 0xFF000000u | uint32_t(index & 255) * 0x010101u;
}

uint32_t* overlay(Game* g) { return g->overlay_layer ? g->overlay_layer : g->overlay_scratch.data(); }

// Where the drawing routines below record the pixels they may touch (null:
// nowhere). Drawing onto null pixels only records: a dry run that finds the
// area before anything is drawn. Main thread only, like the whole layer.
RowSpans* g_touch = nullptr;

void put(uint32_t* px, int x, int y, uint32_t c) {
    if (x < 0 || x >= GAME_W || y < 0 || y >= GAME_H) return;
    if (g_touch) g_touch->add(x, y, x + 1, y + 1);
    if (px) px[y * GAME_W + x] = c;
}

// Records the pixels a picture covers, row by row, walking its run-length
// encoding as the drawing does (data row r lands on frame row row0 + dir * r).
void touch_picture(const Sprite& s, int row0, int dir) {
    if (!s.data || s.size == 0 || s.width <= 0 || s.height <= 0) return;
    const int8_t* p = reinterpret_cast<const int8_t*>(s.data);
    const size_t n = size_t(s.size);
    size_t i = 0;
    int r = 0, col = 0;
    while (i < n && r < s.height) {
        int k = p[i++];
        if (k < 0) {
            int len = int(std::min<size_t>(size_t(-k), n - i));
            g_touch->add_row(row0 + dir * r, s.x + col, s.x + col + len);
            col += len;
            i += size_t(len);
        } else if (k > 0) {
            col += k;
        } else {
            if (n - i < 2) break;
            r += int(uint8_t(p[i])) << 8 | uint8_t(p[i + 1]);
            i += 2;
            col = 0;
        }
    }
}

void draw_pic(const Game* g, const Sprite& s, uint32_t* px) {
    if (g_touch) touch_picture(s, GAME_H - 1 - s.y, -1);
    if (g->colours && px) sprite_draw(g->colours, &s, px, GAME_W, GAME_H);
}

void draw_pic_flip(const Game* g, const Sprite& s, uint32_t* px, int top) {
    if (g_touch) touch_picture(s, top, 1);
    if (g->colours && px) sprite_draw_flip(g->colours, &s, px, GAME_W, GAME_H, top);
}

// Runs f with the drawing recorded into r.
template <class F>
void touching(RowSpans* r, F f) {
    RowSpans* saved = g_touch;
    g_touch = r;
    f();
    g_touch = saved;
}

void copy_spans(uint32_t* dst, const uint32_t* src, const RowSpans& r) {
    for (int y = r.y0; y < r.y1; y++)
        if (r.x0[y] < r.x1[y])
            std::memcpy(dst + y * GAME_W + r.x0[y], src + y * GAME_W + r.x0[y], sizeof(uint32_t) * size_t(r.x1[y] - r.x0[y]));
}

void clear_spans(uint32_t* px, const RowSpans& r) {
    for (int y = r.y0; y < r.y1; y++)
        if (r.x0[y] < r.x1[y]) std::memset(px + y * GAME_W + r.x0[y], 0, sizeof(uint32_t) * size_t(r.x1[y] - r.x0[y]));
}

// Makes the scene base from its picture and the effects' pixels.
void make_scene_base(const Game* g) {
    if (!g->scene_base_src) return;
    std::memcpy(g->scene_base.data(), g->scene_base_src, sizeof(uint32_t) * GAME_PIXELS);
    const RowSpans& fx = g->fx_spans;
    for (int y = fx.y0; y < fx.y1; y++)
        for (int x = fx.x0[y]; x < fx.x1[y]; x++) {
            size_t i = size_t(y * GAME_W + x);
            if (g->changed[i] && g->scene_base[i] == g->after_fx[i]) g->scene_base[i] = g->before_fx[i];
        }
    g->scene_base_src = nullptr;
}

// The colour in the middle of a picture's longest literal run.
uint32_t run_colour(const Game* g, const Sprite& s, uint32_t fallback) {
    if (!s.data || s.size == 0) return fallback;
    const int8_t* p = reinterpret_cast<const int8_t*>(s.data);
    size_t n = size_t(s.size), i = 0;
    int best = 0, value = -1;
    while (i < n) {
        int k = p[i++];
        if (k < 0) {
            int len = int(std::min<size_t>(size_t(-k), n - i));
            if (len > best) {
                best = len;
                value = uint8_t(p[i + size_t(len / 2)]);
            }
            i += size_t(-k);
        } else if (k == 0) {
            i += 2;
        }
    }
    return value < 0 ? fallback : palette(g, value);
}

// A gauge segment: 8 x 4 pixels without its corners.
void segment(uint32_t* px, int left, int top, uint32_t c) {
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 8; col++) {
            if ((r == 0 || r == 3) && (col == 0 || col == 7)) continue;
            put(px, left + col, top + r, c);
        }
}

// Placement step q at a fractional stage.
double step_at(const std::vector<int>& q, double stage) {
    if (q.empty()) return 0;
    stage = std::clamp(stage, 0.0, double(q.size() - 1));
    int i = int(stage);
    double f = stage - i;
    if (i + 1 >= int(q.size())) return q.back();
    return q[size_t(i)] + (q[size_t(i + 1)] - q[size_t(i)]) * f;
}

int nearest_picture(const PictureGroup* G, double stage) {
    return std::clamp(int(std::lround(stage)), 0, std::max(G->count - 1, 0));
}

void draw_shot_stage(Game* g, const PictureGroup* G, int K, int x, int y, int shot_x, double stage, uint32_t* px) {
    if (!G || G->count <= 0 || G->steps.empty()) return;
    int weapon = g->seg.weapon;
    double ox[2] = {0, 320}, oy[2] = {180, 180};
    int guns = 2, thick = weapon == 2;
    if (weapon >= 3 && weapon <= 5) {
        guns = 1;
        thick = 1;
        ox[0] = (8.0 * shot_x - 1280) / 10 + 160;
        oy[0] = 199 + G->sprites[0].height / 2;
    }
    const std::vector<int>& q = G->steps;
    for (int gun = 0; gun < guns; gun++) {
        if (!G->lines) {
            double den = K - 1 < int(q.size()) ? q[size_t(K - 1)] : 0;
            double f = den > 0 ? step_at(q, stage) / den : 1;
            Sprite sp = G->sprites[nearest_picture(G, stage)];
            double cx = ox[gun] + (x - ox[gun]) * f, cy = oy[gun] + (y - oy[gun]) * f;
            sp.x = int16_t(std::lround(cx) - sp.width / 2);
            draw_pic_flip(g, sp, px, int(std::lround(cy)) - sp.height / 2);
        } else {
            double den = K < int(q.size()) ? q[size_t(K)] : 0;
            if (den <= 0) continue;
            double f0 = step_at(q, stage) / den, f1 = step_at(q, stage + 1) / den;
            uint32_t c = run_colour(g, G->sprites[nearest_picture(G, stage)], 0xFFFFE080u);
            draw_line(px, int(std::lround(ox[gun] + (x - ox[gun]) * f0)), int(std::lround(oy[gun] + (y - oy[gun]) * f0)),
                      int(std::lround(ox[gun] + (x - ox[gun]) * f1)), int(std::lround(oy[gun] + (y - oy[gun]) * f1)), c,
                      thick);
        }
    }
}

void draw_act_stage(Game* g, const PictureGroup* G, int x, int y, uint32_t* px, double stage) {
    if (!G || G->count <= 0) return;
    int n = std::min(G->count, 29);
    double gexp = double((1 << (n + 1)) - 1);
    double s = step_at(G->steps, stage);
    Sprite sp = G->sprites[nearest_picture(G, stage)];
    sp.x = int16_t(std::lround(160 + (x - 160) * s / gexp) - sp.width / 2);
    sp.y = int16_t(sp.y + std::lround((100 - y) * s / gexp));
    draw_pic(g, sp, px);
}

// The shots of the ring drawn at their stages (frac added between ticks).
void draw_shots(Game* g, uint32_t* px, int hist, int index, const ShotSlot* ring, double frac) {
    const PictureGroup* W = game_group(g, PK_WEAPON, g->seg.weapon_group);
    if (!W || W->count <= 0) return;
    int K = std::min(W->count, GAME_RING);
    for (int i = 1; i <= K; i++) {
        if (!(hist & (1 << (K - i)))) continue;
        const ShotSlot& s = ring[((index - i + 1) % K + K) % K];
        draw_shot_stage(g, W, K, s.x, s.y, s.x, i - 1 + frac, px);
    }
}

void draw_act(Game* g, uint32_t* px, int bits, const ShotSlot& shot, double frac) {
    const PictureGroup* act = game_group(g, PK_WEAPON, 1);
    if (!act || act->count <= 0) return;
    for (int b = 30; b >= 0; b--)
        if (bits & (1 << b)) draw_act_stage(g, act, shot.x, shot.y, px, act->count - 1 - b + frac);
}

// Liang-Barsky clipping of a segment to the frame.
bool clip_segment(double& x0, double& y0, double& x1, double& y1) {
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    double p[4] = {-dx, dx, -dy, dy}, q[4] = {x0, 319 - x0, y0, 199 - y0};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double r = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    double ax = x0 + dx * t0, ay = y0 + dy * t0, bx = x0 + dx * t1, by = y0 + dy * t1;
    x0 = ax;
    y0 = ay;
    x1 = bx;
    y1 = by;
    return true;
}

void draw_streak_part(Game* g, const EnemyShot& e, const View* view, uint32_t colour, uint32_t* px, double t0,
                      double t1) {
    int thick = g->seg.weapon == 3;
    if (!e.solid) {
        double x0 = e.from[0] + (e.to[0] - e.from[0]) * t0, y0 = e.from[1] + (e.to[1] - e.from[1]) * t0;
        double x1 = e.from[0] + (e.to[0] - e.from[0]) * t1, y1 = e.from[1] + (e.to[1] - e.from[1]) * t1;
        draw_line(px, int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)), colour,
                  thick);
        return;
    }
    if (!view) return;
    double a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = e.p0[i] + (e.p1[i] - e.p0[i]) * t0;
        b[i] = e.p0[i] + (e.p1[i] - e.p0[i]) * t1;
    }
    auto depth = [&](const double p[3]) {
        return (p[0] - view->pos[0]) * view->fwd[0] + (p[1] - view->pos[1]) * view->fwd[1] +
               (p[2] - view->pos[2]) * view->fwd[2];
    };
    double da = depth(a), db = depth(b);
    if (da < 1 && db < 1) return;
    if (da < 1 || db < 1) {
        double u = (1 - da) / (db - da);
        double m[3];
        for (int i = 0; i < 3; i++) m[i] = a[i] + (b[i] - a[i]) * u;
        if (da < 1) std::memcpy(a, m, sizeof m);
        else std::memcpy(b, m, sizeof m);
    }
    double x0, y0, x1, y1;
    view_project(view, a, &x0, &y0);
    view_project(view, b, &x1, &y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    if (!clip_segment(x0, y0, x1, y1)) return;
    draw_line(px, int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)), colour, thick);
}

constexpr double kPhase[3][2] = {{0.0, 0.1}, {0.4, 0.5}, {0.6, 1.0}};

void view_for(const Game* g, const Camera& c, View* v) { view_make(g, v, c.pos, c.at, c.roll); }

void draw_streaks(Game* g, uint32_t* px, double frac, bool from_snapshot) {
    uint32_t colour = streak_colour(g);
    View view;
    bool have_view;
    EnemyShot* shots;
    if (from_snapshot) {
        have_view = g->ssnap.solid_view;
        if (have_view) {
            Camera c;
            for (int i = 0; i < 3; i++) {
                c.pos[i] = g->ssnap.cam0.pos[i] + (g->ssnap.cam1.pos[i] - g->ssnap.cam0.pos[i]) * frac;
                c.at[i] = g->ssnap.cam0.at[i] + (g->ssnap.cam1.at[i] - g->ssnap.cam0.at[i]) * frac;
            }
            c.roll = g->ssnap.cam0.roll + (g->ssnap.cam1.roll - g->ssnap.cam0.roll) * frac;
            view_for(g, c, &view);
        }
        shots = g->ssnap.shots;
    } else {
        have_view = g->cam_valid && g->seg_type == SEGMENT_COMBAT;
        if (have_view) view_for(g, g->cam, &view);
        shots = g->enemy_shots;
    }
    for (int i = 0; i < GAME_ENEMY_SHOTS; i++) {
        const EnemyShot& e = shots[i];
        if (e.ticks <= 0) continue;
        int ph = std::clamp(e.phase, 0, 2);
        double t0 = kPhase[ph][0], t1 = kPhase[ph][1];
        if (from_snapshot) {
            bool last = e.ticks == 1 || ph == 2;
            double n0 = last ? 1.0 : kPhase[ph + 1][0], n1 = last ? 1.0 : kPhase[ph + 1][1];
            t0 += (n0 - t0) * frac;
            t1 += (n1 - t1) * frac;
        }
        draw_streak_part(g, e, have_view ? &view : nullptr, colour, px, t0, t1);
    }
}

// Moves every pixel towards red 255, green 224, blue 176 by level/256.
void tint(uint32_t* px, int level) {
    uint32_t lr[256], lg[256], lb[256];
    for (int c = 0; c < 256; c++) {
        lr[c] = uint32_t(c + (255 - c) * level / 256) << 16;
        lg[c] = uint32_t(c + (224 - std::min(c, 224)) * level / 256) << 8;
        lb[c] = uint32_t(c + (176 - std::min(c, 176)) * level / 256);
    }
    for (int i = 0; i < GAME_PIXELS; i++) {
        uint32_t c = px[i];
        px[i] = (c & 0xFF000000u) | lr[c >> 16 & 255] | lg[c >> 8 & 255] | lb[c & 255];
    }
}

// Moves the picture right by dx and down by dy; uncovered pixels are black.
void shift(uint32_t* px, int dx, int dy, std::vector<uint32_t>& tmp) {
    std::copy(px, px + GAME_PIXELS, tmp.begin());
    int from = std::max(0, dx), to = std::min(GAME_W, GAME_W + dx);
    for (int y = 0; y < GAME_H; y++) {
        uint32_t* row = px + y * GAME_W;
        int sy = y - dy;
        if (sy < 0 || sy >= GAME_H || from >= to) {
            std::fill(row, row + GAME_W, 0xFF000000u);
            continue;
        }
        std::fill(row, row + from, 0xFF000000u);
        std::memcpy(row + from, tmp.data() + sy * GAME_W + from - dx, sizeof(uint32_t) * size_t(to - from));
        std::fill(row + to, row + GAME_W, 0xFF000000u);
    }
}

void corner_marks(uint32_t* px, const int b[4], uint32_t c) {
    const int xs[2] = {b[0], b[2]}, ys[2] = {b[1], b[3]};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            int x = xs[i], y = ys[j], sx = i == 0 ? 1 : -1, sy = j == 0 ? 1 : -1;
            put(px, x, y, c);
            put(px, x + sx, y, c);
            put(px, x + 2 * sx, y, c);
            put(px, x, y + sy, c);
            put(px, x, y + 2 * sy, c);
        }
}

void kind8_pictures(Game* g, const SpriteLayer* layer, uint32_t* frame) {
    if (!layer) return;
    int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    if (g->config.hud == 0) {
        for (int i = 0; i < n; i++)
            if (layer->sprites[i].kind == SPRITE_KIND_EXTRA) draw_pic(g, layer->sprites[i], frame);
        return;
    }
    int l = GAME_W, r = 0, t = GAME_H, b = 0;
    bool any = false;
    for (int i = 0; i < n; i++) {
        const Sprite& s = layer->sprites[i];
        if (s.kind != SPRITE_KIND_EXTRA || !s.data) continue;
        any = true;
        l = std::min(l, int(s.x));
        r = std::max(r, s.x + s.width);
        t = std::min(t, 200 - s.y - s.height);
        b = std::max(b, 200 - s.y);
    }
    if (!any) return;
    l = std::clamp(l, 0, GAME_W);
    r = std::clamp(r, 0, GAME_W);
    t = std::clamp(t, 0, GAME_H);
    b = std::clamp(b, 0, GAME_H);
    if (l >= r || t >= b) return;
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++) {
            g->hud_image[size_t(y * GAME_W + x)] = 0;
            g->hud_image_white[size_t(y * GAME_W + x)] = 0x00FFFFFFu;
        }
    for (int i = 0; i < n; i++) {
        const Sprite& s = layer->sprites[i];
        if (s.kind != SPRITE_KIND_EXTRA) continue;
        draw_pic(g, s, g->hud_image.data());
        draw_pic(g, s, g->hud_image_white.data());
    }
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++) {
            size_t i = size_t(y * GAME_W + x);
            g->hud_image[i] = g->hud_image[i] == g->hud_image_white[i] ? (g->hud_image[i] | 0xFF000000u) : 0;
        }
    HudState& h = g->hud_state;
    h.image = g->hud_image.data();
    h.image_box[0] = l;
    h.image_box[1] = t;
    h.image_box[2] = r;
    h.image_box[3] = b;
    h.image_on = 1;
    h.image_gen = ++g->image_gen;
}

// One tick of the message blink cycle; true when the message shows.
bool message_tick(HudMsg& m) {
    if (m.kind == 0 || m.duration == 0) return false;
    bool show = false;
    if (m.on_left == 0 && m.off_left == 0) {
        m.on_left = m.on;
        m.off_left = m.off;
        m.shown = 1;
    }
    if (m.shown) {
        if (m.on_left > 0) {
            show = true;
            if (--m.on_left == 0) {
                m.shown = 0;
                m.on_left = m.on;
                m.off_left = m.off;
            }
        }
    } else {
        if (m.off_left > 0) m.off_left--;
        if (m.off_left == 0) {
            m.shown = 1;
            m.on_left = m.on;
            m.off_left = m.off;
        }
    }
    if (--m.duration == 0) m.on_left = m.off_left = 0;
    return show;
}

void hud_picture(Game* g) {
    const GameSegment& sg = g->seg;
    const PictureGroup* G = game_group(g, PK_HUD, sg.live_input - 1);
    HudState& h = g->hud_state;
    bool pixel = g->config.hud == 0;
    uint32_t* px = g->hud_picture_layer.data();
    int pct = g->hull < -99 ? 0 : std::clamp(g->hull / 100, 0, 100);
    if (sg.hud_variant != 1) {
        h.mode = 1;
        int hc = g->hull >= 8100 ? 252 : g->hull >= 5100 ? 250 : g->hull >= 2100 ? 251 : 249;
        if (hc == 249) game_set_message(g, HUD_MSG_CRITICAL, 60, 5, 5);
        h.hull_pct = pct;
        h.colours[0] = palette(g, hc) & 0xFFFFFF;
        h.colours[1] = palette(g, 249) & 0xFFFFFF;
        h.colours[2] = palette(g, 4) & 0xFFFFFF;
        h.colours[3] = palette(g, 251) & 0xFFFFFF;
        h.act_ammo = g->act_ammo;
        h.act_max = std::max(g->act_ammo, g->act_start);
        if (sg.weapon == 0) {
            bool lockout = g->laser_reserve < 0;
            bool blink = lockout || g->laser_reserve == 0;
            h.laser = 1;
            h.heat = std::clamp(lockout ? -g->laser_reserve / 12 : 10 - g->laser_reserve / 24, 0, 10);
            h.heat_show = !blink || (g->tick & 4) != 0;
            h.overheat = blink;
            if (pixel && h.heat_show) {
                draw_bar(px, h.heat, palette(g, 249), 12);
                draw_bar(px, 10 - h.heat, palette(g, 4), 12 + 8 * h.heat);
            }
        }
        if (pixel) {
            int segs = std::clamp(g->hull / 500, 0, 20);
            for (int k = 0; k < segs; k++) segment(px, 303, 184 - 8 * k, palette(g, hc));
        }
        if (G && G->count > 0 && pixel) {
            Sprite s = G->sprites[0];
            s.x = 0;
            s.y = 0;
            draw_pic(g, s, px);
        }
        if (G && G->count >= 2) {
            if (pixel && g->act_display > 0 && g->act_display < G->count) draw_pic(g, G->sprites[g->act_display], px);
            bool shown = message_tick(g->msg);
            if (shown && g->msg.kind < G->count) {
                if (pixel) draw_pic(g, G->sprites[g->msg.kind], px);
                h.message = g->msg.kind;
            }
        }
    } else if (G && G->count > 0) {
        h.mode = 2;
        h.hull_pct = pct;
        if (!pixel) return;
        Sprite s = G->sprites[0];
        s.x = 0;
        s.y = 0;
        draw_pic(g, s, px);
        if (G->count > 1) {
            int p = g->hull / 100;
            int u = (100 - p) * 120 / 100, k = g->hull < 3000 ? 1 : 0;
            if (G->count > 11 + k) {
                Sprite a = G->sprites[11 + k];
                a.x = int16_t(-u);
                a.y = 0;
                draw_pic(g, a, px);
            }
            if (G->count > 13 + k) {
                Sprite b = G->sprites[13 + k];
                b.x = int16_t(u);
                b.y = 0;
                draw_pic(g, b, px);
            }
        }
    }
}

void crosshair(Game* g, bool lock, int allowed) {
    const GameSegment& sg = g->seg;
    int num = sg.fire_allowed;
    bool hotspot = sg.look_frames != 0 && g->seg_tick >= sg.look_frames && sg.hotspot_cross != 0;
    if (hotspot) {
        num = sg.hotspot_cross;
        lock = g->look.over_window != 0;
    }
    g->hud_state.cross_hotspot = hotspot;
    if (num == 0 || !allowed) return;
    if (g->config.hud != 0) {
        g->hud_state.cross_show = num;
        g->hud_state.cross_lock = lock;
        return;
    }
    const PictureGroup* G = game_group(g, PK_CROSSHAIR, num - 1);
    if (!G || G->count <= 0) return;
    int h = G->count;
    if (h >= 2) g->cross_frame = g->cross_frame + 1 < h / 2 ? g->cross_frame + 1 : 0;
    int idx = g->cross_frame + (lock ? h / 2 : 0);
    if (idx >= h) return;
    g->crosshair = G->sprites[idx];
    g->crosshair_ok = 1;
    g->crosshair.x = int16_t(g->aim[0] - g->crosshair.width / 2);
    g->crosshair.y = int16_t(200 - g->aim[1] - g->crosshair.height / 2);
    draw_pic(g, g->crosshair, g->cross_layer.data());
}

}  // namespace

void draw_line(uint32_t* px, int x0, int y0, int x1, int y1, uint32_t colour, int thick) {
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    for (int n = 0; n < 2000; n++) {
        put(px, x0, y0, colour);
        if (thick) {
            put(px, x0 + 1, y0, colour);
            put(px, x0, y0 + 1, colour);
        }
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void draw_bar(uint32_t* px, int count, uint32_t colour, int position) {
    for (int k = 0; k < count; k++) segment(px, 8, 199 - position - 8 * k - 3, colour);
}

uint32_t streak_colour(const Game* g) {
    const PictureGroup* G = game_group(g, PK_STREAK, 0);
    if (!G || G->count <= 0) return 0xFFFF8040u;
    return run_colour(g, G->sprites[G->count - 1], 0xFFFFE080u) | 0xFF000000u;
}

void game_alloc_buffers(Game* g) {
    for (auto* v : {&g->hud_picture_layer, &g->cross_layer, &g->before_fx, &g->after_fx, &g->scene_base, &g->hud_image,
                    &g->hud_image_white, &g->overlay_scratch})
        v->assign(GAME_PIXELS, 0);
    g->changed.assign(GAME_PIXELS, 0);
}

void hud_frame_begin(Game* g, int draw, uint32_t* frame) {
    g->ssnap.valid = 0;
    g->fx_ok = 0;
    g->scene_base_ok = 0;
    g->scene_base_src = nullptr;
    g->layers_ready = 0;
    if (draw && frame) {
        g->crosshair_ok = 0;
        g->hud_state = HudState{};
    }
}

namespace {

// Starts the tick's layers: the scene layer is the frame so far, the
// overlays are cleared (only where something was drawn into them).
void init_layers(Game* g, const uint32_t* frame) {
    g->layers_ready = 1;
    if (g->scene_layer) std::memcpy(g->scene_layer, frame, sizeof(uint32_t) * GAME_PIXELS);
    uint32_t* ov = overlay(g);
    if (ov != g->overlay_last) std::fill(ov, ov + GAME_PIXELS, 0u);
    else clear_spans(ov, g->overlay_dirty);
    g->overlay_last = ov;
    g->overlay_dirty.reset();
    clear_spans(g->hud_picture_layer.data(), g->hud_dirty);
    g->hud_dirty.reset();
    clear_spans(g->cross_layer.data(), g->cross_dirty);
    g->cross_dirty.reset();
}

}  // namespace

void hud_draw(Game* g, SpriteLayer* layer, int cross_allowed, uint32_t* frame) {
    bool pixel = g->config.hud == 0;
    if (frame) {
        // The moving effects: a dry run finds their area, whose pixels are
        // kept from before the drawing.
        RowSpans& fx = g->fx_spans;
        fx.reset();
        touching(&fx, [&] {
            draw_act(g, nullptr, g->act_bits, g->act_shot, 0);
            draw_shots(g, nullptr, g->shot_hist, g->ring_index, g->ring, 0);
            draw_streaks(g, nullptr, 0, false);
        });
        if (g->scene_layer) copy_spans(g->before_fx.data(), frame, fx);
        draw_act(g, frame, g->act_bits, g->act_shot, 0);
        draw_shots(g, frame, g->shot_hist, g->ring_index, g->ring, 0);
        StreakSnapshot& ss = g->ssnap;
        ss.valid = 1;
        ss.solid_view = g->cam_valid && g->seg_type == SEGMENT_COMBAT;
        if (ss.solid_view) {
            ss.cam0 = g->cam;
            for (int i = 0; i < 3; i++) {
                ss.cam1.pos[i] = (g->cam.pos[i] + g->cam_pred.pos[i]) / 2;
                ss.cam1.at[i] = (g->cam.at[i] + g->cam_pred.at[i]) / 2;
            }
            ss.cam1.roll = (g->cam.roll + g->cam_pred.roll) / 2;
        }
        std::copy(std::begin(g->enemy_shots), std::end(g->enemy_shots), ss.shots);
        draw_streaks(g, frame, 0, false);
        for (EnemyShot& e : g->enemy_shots)
            if (e.ticks > 0) {
                e.ticks--;
                e.phase = (e.phase + 1) % 3;
            }
        g->fx_ok = 1;
        if (g->scene_layer) {
            for (int y = fx.y0; y < fx.y1; y++)
                for (int x = fx.x0[y]; x < fx.x1[y]; x++) {
                    size_t i = size_t(y * GAME_W + x);
                    g->changed[i] = frame[i] != g->before_fx[i];
                }
            copy_spans(g->after_fx.data(), frame, fx);
        }
        kind8_pictures(g, layer, frame);
        if (!g->layers_ready) init_layers(g, frame);
        if (g->scene_layer) {
            // The scene base: the scene layer with the effects' pixels put
            // back where the scene still shows them (made when asked for).
            g->scene_base_src = g->scene_layer;
            g->scene_base_ok = 1;
        }
    }
    // Targeting.
    bool lock = false;
    int look_frames = g->seg.look_frames;
    if (layer && (look_frames == 0 || g->seg_tick < look_frames)) {
        int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
        for (int i = 0; i < n; i++) {
            const Sprite& s = layer->sprites[i];
            if (!game_filtered(g, &s) || !targetable(g, &s, 0)) continue;
            if (s.box[0] == 0 && s.box[1] == 0 && s.box[2] == 0 && s.box[3] == 0) continue;
            const ActorType* t = game_actor_type(g, s.id);
            bool inside = g->aim[0] >= s.box[0] && g->aim[0] <= s.box[2] && g->aim[1] >= s.box[1] && g->aim[1] <= s.box[3];
            bool show = (t->box_flags & 0x40) && frame;
            if (inside) lock = true;
            if (!show) continue;
            int b[4];
            game_widen_box(t, &s, b);
            if (!pixel) {
                HudState& h = g->hud_state;
                if (h.box_count < HUD_MAX_BOXES) h.boxes[h.box_count++] = HudBox{b[0], b[1], b[2], b[3], inside, s.id};
            } else {
                touching(&g->overlay_dirty, [&] { corner_marks(overlay(g), b, palette(g, 251)); });
            }
        }
    }
    hull_step(g);
    if (std::strcmp(g->archive_name, "LEVEL11") == 0) {
        if (g->seg_index == 3 || g->seg_index == 4) {
            if (g->msg.kind == 0) game_set_message(g, HUD_MSG_WARNING, 960, 5, 5);
        } else if (g->msg.kind == HUD_MSG_WARNING) {
            g->msg = HudMsg{};
        }
    }
    if (!frame) return;
    touching(&g->cross_dirty, [&] { crosshair(g, lock, cross_allowed); });
    if (g->seg.live_input) touching(&g->hud_dirty, [&] { hud_picture(g); });
    // Composition: the overlay, the crosshair and the HUD pictures go into
    // the frame; the HUD pictures also into the overlay.
    g->overlay_dirty.add(g->hud_dirty);
    uint32_t* ov = overlay(g);
    const uint32_t* cl = g->cross_layer.data();
    const uint32_t* hp = g->hud_picture_layer.data();
    int ya = std::min(g->overlay_dirty.y0, g->cross_dirty.y0), yb = std::max(g->overlay_dirty.y1, g->cross_dirty.y1);
    for (int y = ya; y < yb; y++) {
        int xa = std::min(g->overlay_dirty.x0[y], g->cross_dirty.x0[y]);
        int xb = std::max(g->overlay_dirty.x1[y], g->cross_dirty.x1[y]);
        for (int x = xa; x < xb; x++) {
            int i = y * GAME_W + x;
            uint32_t o = ov[i], c = cl[i], h = hp[i], f = frame[i];
            f = (o >> 24) ? o : f;
            f = (c >> 24) ? c : f;
            f = (h >> 24) ? h : f;
            ov[i] = (h >> 24) ? h : o;
            frame[i] = f;
        }
    }
}

void hud_layers_plain(Game* g, uint32_t* frame) {
    if (!g->layers_ready) init_layers(g, frame);
    g->fx_spans.reset();
    g->scene_base_src = g->scene_layer ? g->scene_layer : frame;
    g->scene_base_ok = 1;
}

void hud_tick_effects(Game* g, uint32_t* frame) {
    g->flash_level = 0;
    g->shake_dx = g->shake_dy = 0;
    // The whole picture is about to change: make the scene base first.
    if (g->flash > 0 || g->shake != 0) make_scene_base(g);
    if (g->flash > 0) {
        int level = std::min(g->flash, 3) * 40;
        g->flash--;
        tint(frame, level);
        if (g->scene_layer) tint(g->scene_layer, level);
        g->flash_level = level;
    }
    if (g->shake != 0) {
        int s = g->shake;
        g->shake--;
        int r1 = scene_rand(), r2 = scene_rand();
        int dx = (-s / 2 + s * r1 / 32767) & ~3;
        int dy = -s / 2 + s * r2 / 32767;
        shift(frame, dx, dy, g->before_fx);
        if (g->scene_layer) shift(g->scene_layer, dx, dy, g->before_fx);
        g->shake_dx = dx;
        g->shake_dy = dy;
    }
}

const uint32_t* game_scene_base(const Game* g) {
    if (!g || !g->loaded || !g->scene_base_ok) return nullptr;
    make_scene_base(g);
    return g->scene_base.data();
}

int game_effects_active(const Game* g) {
    if (!g || !g->loaded || !g->scene_base_ok) return 0;
    if (g->flash_level || g->shake_dx || g->shake_dy || g->flash) return 1;
    if (!g->fx_ok) return 0;
    if (g->shot_hist || g->act_bits || (g->wsnap.valid && (g->wsnap.shot_hist || g->wsnap.act_bits))) return 1;
    if (g->ssnap.valid)
        for (const EnemyShot& e : g->ssnap.shots)
            if (e.ticks > 0) return 1;
    return 0;
}

namespace {
int next_tint(const Game* g, float t) {
    int next = g->flash > 0 ? std::min(g->flash, 3) * 40 : 0;
    return int(std::lround(g->flash_level + (next - g->flash_level) * double(t)));
}
}  // namespace

int game_fx_fullframe(const Game* g, float t) {
    if (!g) return 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return next_tint(g, t) > 0 || std::lround(g->shake_dx * (1 - t)) != 0 || std::lround(g->shake_dy * (1 - t)) != 0;
}

void game_draw_effects(Game* g, uint32_t* frame, float t) {
    if (!g || !frame || !g->loaded || !g->scene_base_ok) return;
    make_scene_base(g);  // before the scratch buffers are reused below
    t = std::clamp(t, 0.0f, 1.0f);
    if (g->fx_ok) {
        if (g->wsnap.valid) {
            draw_act(g, frame, g->wsnap.act_bits, g->wsnap.act_shot, t);
            const PictureGroup* act = game_group(g, PK_WEAPON, 1);
            if (act && act->count > 0 && g->act_bits && !g->wsnap.act_bits) draw_act(g, frame, g->act_bits, g->act_shot, 0);
            draw_shots(g, frame, g->wsnap.shot_hist, g->wsnap.ring_index, g->wsnap.ring, t);
            if (g->fired_now) {
                const PictureGroup* W = game_group(g, PK_WEAPON, g->seg.weapon_group);
                if (W && W->count > 0 && g->ring_index >= 0) {
                    const ShotSlot& s = g->ring[g->ring_index];
                    draw_shot_stage(g, W, std::min(W->count, GAME_RING), s.x, s.y, s.x, 0, frame);
                }
            }
        } else {
            draw_act(g, frame, g->act_bits, g->act_shot, 0);
            draw_shots(g, frame, g->shot_hist, g->ring_index, g->ring, 0);
        }
        if (g->ssnap.valid) draw_streaks(g, frame, t, true);
    }
    int level = next_tint(g, t);
    if (level > 0) tint(frame, level);
    int dx = int(std::lround(g->shake_dx * (1 - t))), dy = int(std::lround(g->shake_dy * (1 - t)));
    if (dx || dy) shift(frame, dx, dy, g->after_fx);
}

void game_draw_crosshair_at(const Game* g, uint32_t* pixels, int x, int y) {
    if (!g || !pixels || !g->crosshair_ok || !g->colours) return;
    Sprite s = g->crosshair;
    x = std::clamp(x, 0, GAME_W - 1);
    y = std::clamp(y, 0, GAME_H - 1);
    s.x = int16_t(x - s.width / 2);
    s.y = int16_t(200 - y - s.height / 2);
    sprite_draw(g->colours, &s, pixels, GAME_W, GAME_H);
}
