// The moving effects of the gameplay layer: the player's shots and ACT
// projectile, the enemy fire streaks, the flash tint and the shake, drawn
// once per tick on the frame and again between ticks at a fraction of the
// interval on the scene base, which this file also makes.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/random.h"
#include "game/game_internal.h"

namespace {

// Placement step q at a fractional stage.
double step_at(const std::vector<int>& q, double stage) {
    // Interpolates between neighbouring steps and holds the first and last beyond the ends: for
    // steps 1, 3, 7, stage 1.5 gives 5. An empty list gives 0.
    if (q.empty()) return 0;
    stage = std::clamp(stage, 0.0, double(q.size() - 1));
    int i = int(stage);
    double f = stage - i;
    if (i + 1 >= int(q.size())) return q.back();
    return q[size_t(i)] + (q[size_t(i + 1)] - q[size_t(i)]) * f;
}

// The inner max keeps the clamp range valid for an empty group, but the result is then still 0, so
// callers check count before indexing.
int nearest_picture(const PictureGroup* G, double stage) {
    return std::clamp(int(std::lround(stage)), 0, std::max(G->count - 1, 0));
}

// Draws one shot at a stage of its flight, once per gun. The step value divided by den is the
// fraction of the way from the gun at (ox, oy) to the target (x, y); the group's lines flag
// chooses between a picture at that point and a line from this stage to the next.
void draw_shot_stage(const Game* g, const PictureGroup* G, int K, int x, int y, int shot_x, double stage, DrawTarget t) {
    if (!G || G->count <= 0 || G->steps.empty()) return;
    int weapon = g->seg.weapon;
    double ox[2] = {0, 320}, oy[2] = {180, 180};
    int guns = 2, thick = weapon == 2;
    if (weapon >= 3 && weapon <= 5) {
        guns = 1;
        thick = 1;
        // The single gun follows the aim at 0.8 of its distance from column 160: shot_x 260 gives
        // 240.
        ox[0] = (8.0 * shot_x - 1280) / 10 + 160;
        oy[0] = 199 + G->sprites[0].height / 2;
    }
    const std::vector<int>& q = G->steps;
    for (int gun = 0; gun < guns; gun++) {
        if (!G->lines) {
            // The divisor is step K - 1, the last stage draw_shots asks for, so the picture
            // reaches the target there. When it is missing or zero, the picture sits on the target
            // at once.
            double den = K - 1 < int(q.size()) ? q[size_t(K - 1)] : 0;
            double f = den > 0 ? step_at(q, stage) / den : 1;
            // A copy, since the position is changed while the group's picture must stay as it is.
            Sprite sp = G->sprites[nearest_picture(G, stage)];
            double cx = ox[gun] + (x - ox[gun]) * f, cy = oy[gun] + (y - oy[gun]) * f;
            sp.x = int16_t(std::lround(cx) - sp.width / 2);
            game_draw_picture_flip(g, t, sp, int(std::lround(cy)) - sp.height / 2);
        } else {
            // A line ends one stage further on than it starts, so the divisor is step K here: the
            // line of stage K - 1 then ends on the target. Without a positive step K no line is
            // drawn.
            double den = K < int(q.size()) ? q[size_t(K)] : 0;
            if (den <= 0) continue;
            double f0 = step_at(q, stage) / den, f1 = step_at(q, stage + 1) / den;
            uint32_t c = game_run_colour(g, G->sprites[nearest_picture(G, stage)], 0xFFFFE080u);
            game_draw_line(t, int(std::lround(ox[gun] + (x - ox[gun]) * f0)),
                           int(std::lround(oy[gun] + (y - oy[gun]) * f0)), int(std::lround(ox[gun] + (x - ox[gun]) * f1)),
                           int(std::lround(oy[gun] + (y - oy[gun]) * f1)), c, thick);
        }
    }
}

void draw_act_stage(const Game* g, const PictureGroup* G, int x, int y, DrawTarget t, double stage) {
    if (!G || G->count <= 0) return;
    // The limit of 29 keeps the shift below at 1 << 30 or less, within an int.
    int n = std::min(G->count, 29);
    // The full distance is 2^(n+1) - 1, so 15 for three pictures; the step value is measured
    // against it to move the picture from the centre (160, 100) towards the target.
    double gexp = double((1 << (n + 1)) - 1);
    double s = step_at(G->steps, stage);
    Sprite sp = G->sprites[nearest_picture(G, stage)];
    sp.x = int16_t(std::lround(160 + (x - 160) * s / gexp) - sp.width / 2);
    // A sprite's y grows upwards while the target's y grows downwards, hence 100 - y: target row
    // 60 at half the way raises the picture by 20.
    sp.y = int16_t(sp.y + std::lround((100 - y) * s / gexp));
    game_draw_picture(g, t, sp);
}

// The shots of the ring drawn at their stages (frac added between ticks).
void draw_shots(const Game* g, DrawTarget t, int hist, int index, const ShotSlot* ring, double frac) {
    const PictureGroup* W = game_group(g, PK_WEAPON, g->seg.weapon_group);
    if (!W || W->count <= 0) return;
    // K is both the number of stages and the length at which the ring wraps, and must not exceed
    // the ring's storage.
    int K = std::min(W->count, GAME_RING);
    for (int i = 1; i <= K; i++) {
        // Bit K - 1 is the newest shot and bit 0 the oldest. With K 4 and index 1, i = 3 tests bit
        // 1, reads slot 3 and draws stage 2.
        if (!(hist & (1 << (K - i)))) continue;
        // The second modulo is needed because % gives a negative result for a negative left side.
        const ShotSlot& s = ring[((index - i + 1) % K + K) % K];
        draw_shot_stage(g, W, K, s.x, s.y, s.x, i - 1 + frac, t);
    }
}

void draw_act(const Game* g, DrawTarget t, int bits, const ShotSlot& shot, double frac) {
    const PictureGroup* act = game_group(g, PK_WEAPON, 1);
    if (!act || act->count <= 0) return;
    // Bit b stands for stage count - 1 - b, so with 10 pictures bit 9 is stage 0 and bit 0 is
    // stage 9. Every set bit uses the same target. Bits above count - 1 give negative stages,
    // which the clamps below draw as stage 0, or close to it with frac.
    for (int b = 30; b >= 0; b--)
        if (bits & (1 << b)) draw_act_stage(g, act, shot.x, shot.y, t, act->count - 1 - b + frac);
}

// Liang-Barsky clipping of a segment to the frame.
bool clip_segment(double& x0, double& y0, double& x1, double& y1) {
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    // p and q describe the left, right, top and bottom edges: a point at parameter t is inside an
    // edge while p * t <= q. The limits 319 and 199 are the last column and row.
    double p[4] = {-dx, dx, -dy, dy}, q[4] = {x0, 319 - x0, y0, 199 - y0};
    for (int i = 0; i < 4; i++) {
        // The segment runs parallel to this edge, so it is either wholly outside it or not cut by
        // it; this also avoids a division by zero.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double r = q[i] / p[i];
        // A negative p enters the frame across this edge and raises the start, a positive one
        // leaves and lowers the end. From x -100 to 100 the left edge gives r = 0.5, so the line
        // starts at x 0.
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    // All four results are computed before any is stored, because the second end also depends on
    // the old x0 and y0.
    double ax = x0 + dx * t0, ay = y0 + dy * t0, bx = x0 + dx * t1, by = y0 + dy * t1;
    x0 = ax;
    y0 = ay;
    x1 = bx;
    y1 = by;
    return true;
}

// Draws the part t0 .. t1 of a shot's path. A shot that is not solid has its ends in frame
// coordinates already; a solid one has them in space, so its part is cut at depth 1, projected
// through the view and clipped to the frame. Solid shots are skipped without a view.
void draw_streak_part(const Game* g, const EnemyShot& e, const View* view, uint32_t colour, DrawTarget t, double t0,
                      double t1) {
    int thick = g->seg.weapon == 3;
    if (!e.solid) {
        double x0 = e.from[0] + (e.to[0] - e.from[0]) * t0, y0 = e.from[1] + (e.to[1] - e.from[1]) * t0;
        double x1 = e.from[0] + (e.to[0] - e.from[0]) * t1, y1 = e.from[1] + (e.to[1] - e.from[1]) * t1;
        game_draw_line(t, int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)), colour,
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
        // Exactly one end lies nearer than depth 1 here, so db - da is not zero. u is where the
        // depth equals 1: depths -3 and 5 give 0.5, and that point replaces the near end.
        double u = (1 - da) / (db - da);
        double m[3];
        for (int i = 0; i < 3; i++) m[i] = a[i] + (b[i] - a[i]) * u;
        if (da < 1) std::memcpy(a, m, sizeof m);
        else std::memcpy(b, m, sizeof m);
    }
    double x0, y0, x1, y1;
    game_view_project(view, a, &x0, &y0);
    game_view_project(view, b, &x1, &y1);
    // Rounding a value that is not finite has no usable result, so such a line is dropped first.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // Clipping comes before drawing because game_draw_line stops after 2000 steps and could use
    // them up before a far-off start reaches the frame.
    if (!clip_segment(x0, y0, x1, y1)) return;
    game_draw_line(t, int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)), colour,
                   thick);
}

// The enemy streaks' colour: the middle of the longest run of the last
// picture of kind-4 group 0.
uint32_t streak_colour(const Game* g) {
    const PictureGroup* G = game_group(g, PK_STREAK, 0);
    if (!G || G->count <= 0) return 0xFFFF8040u;
    // The top byte is forced to opaque whatever the colour table holds there.
    return game_run_colour(g, G->sprites[G->count - 1], 0xFFFFE080u) | 0xFF000000u;
}

// Start and end of the visible part of the path, as fractions of it, for phases 0, 1 and 2.
constexpr double kPhase[3][2] = {{0.0, 0.1}, {0.4, 0.5}, {0.6, 1.0}};

void view_for(const Game* g, const Camera& c, View* v) { game_view_make(g, v, c.pos, c.at, c.roll); }

// With from_snapshot the shots and camera come from ssnap, and frac moves both the camera and each
// streak towards their next state. Otherwise the live shots and camera are used and frac has no
// effect.
void draw_streaks(const Game* g, DrawTarget t, double frac, bool from_snapshot) {
    uint32_t colour = streak_colour(g);
    View view;
    bool have_view;
    const EnemyShot* shots;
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
            // In its last tick or phase a streak has no next part, so both ends run to 1.0 and it
            // shrinks into the target. The phase test also keeps ph + 1 inside kPhase. Phase 1 at
            // frac 0.5 otherwise covers 0.5 .. 0.75.
            bool last = e.ticks == 1 || ph == 2;
            double n0 = last ? 1.0 : kPhase[ph + 1][0], n1 = last ? 1.0 : kPhase[ph + 1][1];
            t0 += (n0 - t0) * frac;
            t1 += (n1 - t1) * frac;
        }
        draw_streak_part(g, e, have_view ? &view : nullptr, colour, t, t0, t1);
    }
}

// Moves every pixel towards red 255, green 224, blue 176 by level/256
// (level 0 .. 256): channel c becomes c + (target - min(c, target)) * level
// / 256; the top byte stays.
void tint(uint32_t* px, int level) {
    // Shared by both loops: the table loop continues where the SSE2 loop stops, or does the whole
    // frame without SSE2.
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes (blue, green, red, top byte).
    const __m128i target = _mm_setr_epi16(176, 224, 255, 0, 176, 224, 255, 0);
    const __m128i lv = _mm_set1_epi16(int16_t(level)), zero = _mm_setzero_si128();
    auto half = [&](__m128i c) {
        // The minimum makes the difference zero for channels at or above their target, and for the
        // top byte, whose target is 0. The largest product, 255 * 256, still fits 16 unsigned
        // bits, which is why the shift is the logical one.
        const __m128i d = _mm_sub_epi16(target, _mm_min_epi16(c, target));
        return _mm_add_epi16(c, _mm_srli_epi16(_mm_mullo_epi16(d, lv), 8));
    };
    for (; i + 4 <= FRAME_PIXELS; i += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
        const __m128i lo = half(_mm_unpacklo_epi8(c, zero)), hi = half(_mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), _mm_packus_epi16(lo, hi));
    }
#endif
    if (i == FRAME_PIXELS) return;
    uint32_t lr[256], lg[256], lb[256];
    // The tables truncate as the SSE2 path does, so both give the same pixels: green 100 at level
    // 120 becomes 158.
    for (int c = 0; c < 256; c++) {
        lr[c] = uint32_t(c + (255 - c) * level / 256) << 16;
        lg[c] = uint32_t(c + (224 - std::min(c, 224)) * level / 256) << 8;
        lb[c] = uint32_t(c + (176 - std::min(c, 176)) * level / 256);
    }
    for (; i < FRAME_PIXELS; i++) {
        uint32_t c = px[i];
        px[i] = (c & 0xFF000000u) | lr[c >> 16 & 255] | lg[c >> 8 & 255] | lb[c & 255];
    }
}

// Moves the picture right by dx and down by dy in place; uncovered pixels
// take fill (opaque black unless given). Rows are moved in the order that
// reads each source row before it is written.
void shift(uint32_t* px, int dx, int dy, uint32_t fill = 0xFF000000u) {
    // The destination columns that have a source: dx 8 leaves the first 8 columns to fill, dx -8
    // the last 8.
    const int from = std::max(0, dx), to = std::min(FRAME_W, FRAME_W + dx);
    for (int n = 0; n < FRAME_H; n++) {
        const int y = dy > 0 ? FRAME_H - 1 - n : n;
        uint32_t* row = px + y * FRAME_W;
        const int sy = y - dy;
        if (sy < 0 || sy >= FRAME_H || from >= to) {
            std::fill(row, row + FRAME_W, fill);
            continue;
        }
        // With dy 0 the source and destination share a row and overlap, so this has to be memmove.
        std::memmove(row + from, px + sy * FRAME_W + from - dx, sizeof(uint32_t) * size_t(to - from));
        std::fill(row, row + from, fill);
        std::fill(row + to, row + FRAME_W, fill);
    }
}

// Blends from the current level to the one game_flash_shake will set next, for which flash is
// already counted down. After the last step, level 40 with flash 0, t 0.5 gives 20.
int next_tint(const Game* g, float t) {
    int next = g->flash > 0 ? std::min(g->flash, 3) * 40 : 0;
    return int(std::lround(g->flash_level + (next - g->flash_level) * double(t)));
}

// Keeps the streaks and the camera ends of the interval for the drawing
// between ticks.
void snapshot_streaks(Game* g) {
    StreakSnapshot& ss = g->ssnap;
    ss.valid = 1;
    ss.solid_view = g->cam_valid && g->seg_type == SEGMENT_COMBAT;
    if (ss.solid_view) {
        ss.cam0 = g->cam;
        for (int i = 0; i < 3; i++) {
            // The end camera is the midpoint of cam and cam_pred; draw_streaks goes from cam0 to
            // it as frac goes from 0 to 1.
            ss.cam1.pos[i] = (g->cam.pos[i] + g->cam_pred.pos[i]) / 2;
            ss.cam1.at[i] = (g->cam.at[i] + g->cam_pred.at[i]) / 2;
        }
        ss.cam1.roll = (g->cam.roll + g->cam_pred.roll) / 2;
    }
    std::copy(std::begin(g->enemy_shots), std::end(g->enemy_shots), ss.shots);
}

}  // namespace

// Copies the tick's shots, so that they can be drawn later without reading the live state. fx_ok
// tells the drawing code that the record is there; game_frame_begin clears it and the snapshot's
// valid mark.
void game_record_tick_effects(Game* g) {
    TickDrawing& d = g->drawing;
    d.act_bits = g->act_bits;
    d.act_shot = g->act_shot;
    d.shot_hist = g->shot_hist;
    d.ring_index = g->ring_index;
    std::copy(std::begin(g->ring), std::end(g->ring), d.ring);
    snapshot_streaks(g);
    g->fx_ok = 1;
}

// Needs game_record_tick_effects to have run for the tick, as it reads only the recorded shots and
// the streak snapshot. Later calls draw over earlier ones, so the streaks end up on top.
void game_draw_tick_effects(const Game* g, uint32_t* frame) {
    const TickDrawing& d = g->drawing;
    const DrawTarget target{frame};
    draw_act(g, target, d.act_bits, d.act_shot, 0);
    draw_shots(g, target, d.shot_hist, d.ring_index, d.ring, 0);
    // The streaks as the snapshot holds them at the tick itself.
    draw_streaks(g, target, 0, true);
}

// Call once per tick, since it uses up one step of each counter. A flash of 5 gives the levels
// 120, 120, 120, 80 and 40.
void game_flash_shake(Game* g) {
    g->flash_level = 0;
    g->shake_dx = g->shake_dy = 0;
    if (g->flash > 0) {
        g->flash_level = std::min(g->flash, 3) * 40;
        g->flash--;
    }
    if (g->shake != 0) {
        int s = g->shake;
        g->shake--;
        int r1 = scene_rand(), r2 = scene_rand();
        // The mask rounds the horizontal offset down to a multiple of 4, for negative values too:
        // -3 becomes -4. The vertical offset keeps single rows.
        g->shake_dx = (-s / 2 + s * r1 / 32767) & ~3;
        g->shake_dy = -s / 2 + s * r2 / 32767;
    }
}

void game_apply_flash_shake(const Game* g, uint32_t* frame) {
    // The tint goes first so that the border uncovered by the shift stays plain black.
    if (g->flash_level > 0) tint(frame, g->flash_level);
    if (g->shake_dx || g->shake_dy) shift(frame, g->shake_dx, g->shake_dy);
}

int game_covers_frame(const Game* g) { return game_ticking(g) && (g->flash > 0 || g->shake != 0) ? 1 : 0; }

int game_effects_active(const Game* g) {
    if (!g || !g->loaded || !g->drawing.drawn) return 0;
    // flash counts even while the level is 0, because next_tint then already rises towards the
    // next level.
    if (g->flash_level || g->shake_dx || g->shake_dy || g->flash) return 1;
    if (!g->fx_ok) return 0;
    if (g->shot_hist || g->act_bits || (g->wsnap.valid && (g->wsnap.shot_hist || g->wsnap.act_bits))) return 1;
    if (g->ssnap.valid)
        for (const EnemyShot& e : g->ssnap.shots)
            if (e.ticks > 0) return 1;
    return 0;
}

void game_shake_at(const Game* g, float t, int* dx, int* dy) {
    *dx = *dy = 0;
    if (!g) return;
    // The offset fades to zero over the interval: shake_dx 8 at t 0.25 gives 6.
    t = std::clamp(t, 0.0f, 1.0f);
    *dx = int(std::lround(g->shake_dx * (1 - t)));
    *dy = int(std::lround(g->shake_dy * (1 - t)));
}

void game_shake_overlay(const Game* g, uint32_t* overlay, float t) {
    int dx = 0, dy = 0;
    game_shake_at(g, t, &dx, &dy);
    if (!overlay || (dx == 0 && dy == 0)) return;
    // Fill 0 leaves the uncovered border of the overlay transparent, where a frame gets opaque
    // black.
    shift(overlay, dx, dy, 0);
}

int game_fx_fullframe(const Game* g, float t) {
    if (!g) return 0;
    t = std::clamp(t, 0.0f, 1.0f);
    int dx = 0, dy = 0;
    game_shake_at(g, t, &dx, &dy);
    // Uses the same level and offsets as game_draw_effects, so it tells whether that call will
    // tint or move the whole frame.
    return next_tint(g, t) > 0 || dx != 0 || dy != 0;
}

// With a valid wsnap its shots are drawn t further along their flight; without one the live shots
// stay at their tick positions. The tint and the shift come last and so take in everything drawn
// before them.
void game_draw_effects(const Game* g, uint32_t* frame, float t) {
    if (!g || !frame || !g->loaded || !g->drawing.drawn) return;
    t = std::clamp(t, 0.0f, 1.0f);
    const DrawTarget target{frame};
    if (g->fx_ok) {
        if (g->wsnap.valid) {
            draw_act(g, target, g->wsnap.act_bits, g->wsnap.act_shot, t);
            const PictureGroup* act = game_group(g, PK_WEAPON, 1);
            // The snapshot has no ACT shot to move in this case, so the live one is shown at its
            // tick position.
            if (act && act->count > 0 && g->act_bits && !g->wsnap.act_bits) draw_act(g, target, g->act_bits, g->act_shot, 0);
            draw_shots(g, target, g->wsnap.shot_hist, g->wsnap.ring_index, g->wsnap.ring, t);
            // A shot just fired is added from the ring's current slot at stage 0, the start of its
            // flight, and does not move with t.
            if (g->fired_now) {
                const PictureGroup* W = game_group(g, PK_WEAPON, g->seg.weapon_group);
                if (W && W->count > 0 && g->ring_index >= 0) {
                    const ShotSlot& s = g->ring[g->ring_index];
                    draw_shot_stage(g, W, std::min(W->count, GAME_RING), s.x, s.y, s.x, 0, target);
                }
            }
        } else {
            draw_act(g, target, g->act_bits, g->act_shot, 0);
            draw_shots(g, target, g->shot_hist, g->ring_index, g->ring, 0);
        }
        if (g->ssnap.valid) draw_streaks(g, target, t, true);
    }
    int level = next_tint(g, t);
    if (level > 0) tint(frame, level);
    int dx = 0, dy = 0;
    game_shake_at(g, t, &dx, &dy);
    if (dx || dy) shift(frame, dx, dy);
}
