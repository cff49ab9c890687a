// The tick of the gameplay layer: actor states and pictures before the frame
// is composited (game_frame_pre), and after it (game_frame_post) the enemy
// step (camera, approach sounds, enemy fire, hull warnings), targeting, the
// hull and the warning rule, then the drawing (game_hud.cpp), the player's
// weapons and the death countdown. Camera maths for the 3-D combat segments.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/bytes.h"
#include "data/l96_header.h"
#include "data/random.h"
#include "data/stems.h"
#include "game/game_internal.h"

namespace {

// Moves actors through one number, their actor_state, and lets the result act on the hull. Below
// -64 an actor is alive, from -64 to -1 it counts up to its explosion, and from 0 on the value is
// the explosion's picture number; an absent actor has a value of its own. game_frame_pre advances
// these states and swaps pictures; game_frame_post then lets the living fire, settles the hull,
// draws, steps the weapons and raises g->tick near its end. The two must alternate once a tick,
// because ActorTrack is compared with the tick before. Deaths and kills leave through g->branch.
constexpr double kPi = 3.14159265358979323846;

// Each lost hit point adds 1, so an actor with 3 starts at -67 and has none left at -64. More than
// 64 hit points would not fit int8_t.
int8_t full_health(const ActorType* t) { return int8_t(-64 - int(t->hit_points)); }

// An alive actor that was not on screen last tick vanishes when its mode-0
// link is not alive.
void appearing_check(Game* g, int id) {
    const ActorTrack& tr = g->actor_track[size_t(id)];
    const ActorDef& d = g->actors[size_t(id)];
    int L = d.link;
    // seen still holds an earlier tick here, because present_actors stamps it after this pass. A
    // link below 1 counts as none.
    if (tr.seen != int32_t(g->tick - 1) && L >= 1 && L < g->actor_count && d.link_mode == 0 &&
        g->actor_state[size_t(L)] >= -64)
        g->actor_state[size_t(id)] = int8_t(GAME_STATE_ABSENT);
}

// An exploding actor's mode-1 link loses a hit point.
void link_damage(Game* g, int id) {
    const ActorDef& d = g->actors[size_t(id)];
    int L = d.link;
    if (L < 1 || L >= g->actor_count || d.link_mode != 1 || g->actor_state[size_t(L)] >= 0) return;
    int8_t& st = g->actor_state[size_t(L)];
    // A step from -65 to -64 takes the last hit point. Any other result ends here, so a parent
    // already at -64 or above only moves on in its countdown.
    st = int8_t(st + 1);
    if (st != -64) return;
    if (L == 250) {
        const ActorType* t = game_actor_type(g, L);
        if (t && t->kill_branch != -1) {
            g->branch = t->kill_branch;
            if (g->config.log_level >= 1)
                std::fprintf(stderr, "game: linked parent 250 destroyed -> branch %d\n", t->kill_branch);
        }
    } else {
        st = 0;
    }
}

void remove_actor(Game* g, Sprite* s, const ActorType* t) {
    int id = s->id;
    s->data = nullptr;
    s->size = 0;
    g->actor_state[size_t(id)] = int8_t(GAME_STATE_ABSENT);
    g->actor_track[size_t(id)] = ActorTrack{};
    if (t->kill_branch != -1) {
        g->branch = t->kill_branch;
        if (g->config.log_level >= 1)
            std::fprintf(stderr, "game: actor %d removed -> kill branch %d\n", id, t->kill_branch);
    }
}

// The explosion of an actor goes on (or starts); false when it has ended.
bool explode(Game* g, Sprite* s, const ActorType* t, int st) {
    int id = s->id;
    const ActorTrack& tr = g->actor_track[size_t(id)];
    bool box_zero = s->box[0] == 0 && s->box[1] == 0 && s->box[2] == 0 && s->box[3] == 0;
    // A type with min_size 255 explodes wherever it is; others must have been in the layer last
    // tick and have a real box now, or the explosion ends at once and the caller removes them.
    if (!(t->min_size == 255 || (tr.seen == int32_t(g->tick - 1) && !box_zero))) return false;
    const PictureGroup* G = g->actor_anim[size_t(id)];
    // The state is the picture number: past the last picture, frame is null and the explosion is
    // over.
    const Sprite* frame = G && st < G->count ? &G->sprites[st] : nullptr;
    // Only the first step has these side effects, and they come before the frame test, so an actor
    // without explosion pictures still sounds and shakes.
    if (st == 0) {
        for (Channel& c : g->channels)
            if (c.actor == id && g->tick < c.until) c = Channel{};
        game_play(g, game_pick_sound(t->death_sounds, 5), game_size_volume(t, s), game_actor_pan(s));
        g->flash = 2;
        g->shake = 10;
    }
    if (!frame || !frame->data) return false;
    int nx, ny;
    if (g->seg_type == SEGMENT_FREELOOK) {
        nx = (s->box[0] + s->box[2]) / 2 - frame->width / 2;
        ny = (s->box[1] + s->box[3]) / 2 - frame->height / 2;
    } else {
        nx = s->x + s->width / 2 - frame->width / 2;
        ny = s->y + s->height / 2 - frame->height / 2;
    }
    s->x = int16_t(nx);
    s->y = int16_t(ny);
    s->data = frame->data;
    s->size = frame->size;
    s->width = frame->width;
    s->height = frame->height;
    s->table = frame->table;
    // The kind change takes the sprite out of game_targetable, which accepts actor kinds only,
    // while game_filtered still lets it through.
    s->kind = SPRITE_KIND_OVER;
    g->actor_state[size_t(id)] = int8_t(st + 1);
    return true;
}

// Approach sound cue on the eight channels.
void approach_cue(Game* g, const Sprite* s, const ActorType* t, bool large) {
    int id = s->id;
    int free_ch = -1;
    for (int i = 0; i < GAME_CHANNELS; i++) {
        bool busy = g->tick < g->channels[i].until;
        if (busy && g->channels[i].actor == id) return;
        if (!busy && free_ch < 0) free_ch = i;
    }
    if (free_ch < 0) return;
    int clip = large ? game_pick_sound(t->approach_large, 2) : game_pick_sound(t->approach_small, 3);
    if (clip == 255) return;
    for (const Channel& c : g->channels)
        if (g->tick < c.until && c.clip == clip) return;
    Channel& c = g->channels[free_ch];
    c.actor = id;
    c.clip = clip;
    if (clip >= g->sound_count) {
        c.until = g->tick;  // marked, free again at once
        return;
    }
    // One byte is one sample at 22050 Hz and a second has 15 ticks: 22050 bytes give 15 + 1 = 16
    // ticks. The extra tick covers the fraction cut off by the division.
    c.until = g->tick + int64_t(g->sounds[size_t(clip)].size) * 15 / 22050 + 1;
    game_play(g, clip, 0, 3 * game_actor_pan(s));
}

double dist3(const double a[3], const double b[3]) {
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Where a ray from (x, y) along (dx, dy) leaves the frame.
void ray_exit(float x, float y, float dx, float dy, float* ex, float* ey) {
    double t = 1e9;
    if (dx > 0) t = std::min(t, (319.0 - x) / dx);
    if (dx < 0) t = std::min(t, (0.0 - x) / dx);
    if (dy > 0) t = std::min(t, (199.0 - y) / dy);
    if (dy < 0) t = std::min(t, (0.0 - y) / dy);
    // The nearest border wins: from (160, 100) along (2, 1) the right edge gives 79.5 and the
    // bottom 99, so the ray ends at (319, 179.5). A start outside the frame can give a negative t,
    // which is clamped so that the end stays at the start.
    t = std::clamp(t, 0.0, 1e9);
    *ex = float(x + dx * t);
    *ey = float(y + dy * t);
}

void spawn_streak(Game* g, EnemyShot* e, const Sprite* s, float ox, float oy) {
    int id = s->id;
    const ActorTrack& tr = g->actor_track[size_t(id)];
    float cx = (s->box[0] + s->box[2]) / 2.0f, cy = (s->box[1] + s->box[3]) / 2.0f;
    bool solid = g->seg_type == SEGMENT_COMBAT && g->cam_valid;
    float bx = solid ? cx : ox, by = solid ? cy : oy;
    float dx = 0, dy = 0;
    bool usable = false;
    // tr still holds the last tick's box, since game_enemy_step updates it after firing. In free
    // look the view's pan is taken out, leaving the actor's own motion.
    if (g->seg_type == SEGMENT_FREELOOK && tr.visible) {
        dx = (cx - tr.cx) - g->pan_dx;
        dy = (cy - tr.cy) - g->pan_dy;
        usable = true;
    } else if (tr.width != 0) {
        dx = cx - tr.cx;
        dy = cy - tr.cy;
        usable = true;
    }
    // The streak runs along the motion while the actor comes closer and against it otherwise.
    if (usable && !(g->actor_dist[size_t(id)] < tr.dist)) {
        dx = -dx;
        dy = -dy;
    }
    // With under half a pixel of motion, or no history, the streak runs away from the point (160,
    // 60); a start on that very point gets a downward push so that the ray has a direction.
    if (!usable || std::hypot(dx, dy) < 0.5f) {
        dx = bx - 160;
        dy = by - 60;
        if (std::hypot(dx, dy) < 0.5f) {
            dx = bx - 160;
            dy = 1;
        }
    }
    float ex, ey;
    ray_exit(bx, by, dx, dy, &ex, &ey);
    *e = EnemyShot{};
    // In combat the streak is kept as two points in space: the shot's origin at the actor's
    // distance (actor_dist is squared, hence the root), and the exit point at the look-at
    // distance, seen through the camera predicted two ticks ahead.
    if (solid) {
        View now, pred;
        game_view_make(g, &now, g->cam.pos, g->cam.at, g->cam.roll);
        game_view_make(g, &pred, g->cam_pred.pos, g->cam_pred.at, g->cam_pred.roll);
        game_view_unproject(&now, e->p0, ox, oy, std::sqrt(double(g->actor_dist[size_t(id)])));
        game_view_unproject(&pred, e->p1, ex, ey, dist3(g->cam.pos, g->cam.at));
        e->solid = 1;
    } else {
        e->from[0] = bx;
        e->from[1] = by;
        e->to[0] = ex;
        e->to[1] = ey;
    }
    e->ticks = 3;
    e->phase = 0;
}

struct FireTally {
    int sum = 0;
    const ActorType* heavy = nullptr;
    const ActorType* felt = nullptr;
};

void enemy_fire(Game* g, const Sprite* s, const ActorType* t, FireTally* tally) {
    int dmg = 0;
    if (game_targetable(g, s, 3)) {
        uint32_t fl = s->flags;
        bool hit = false, shown = false;
        float ox, oy;
        // Bit 7 or bit 30 marks a shot that hits for certain; only bit 7 fixes its damage at the
        // type's maximum. Its origin is packed in the same word: x in bits 18 to 29, and the row,
        // counted from the bottom, in bits 9 to 17.
        if (fl & (1u << 7 | 1u << 30)) {
            hit = shown = true;
            if (fl & (1u << 7)) {
                dmg = t->max_damage;
            } else {
                int r = scene_rand();
                dmg = t->hit_chance ? (r * 100 / 32767) * t->max_damage / t->hit_chance : 0;
            }
            ox = float((fl >> 18) & 4095);
            oy = float(199 - int((fl >> 9) & 511));
        } else {
            ox = (s->box[0] + s->box[2]) / 2.0f;
            oy = (s->box[1] + s->box[3]) / 2.0f;
            if (scene_rand() * 100 / 32767 < t->fire_chance) {
                int a = scene_rand() * 100 / 32767;
                if (a < t->hit_chance) {
                    hit = true;
                    // Damage grows with the same roll that decided the hit: hit_chance 40,
                    // max_damage 10 and a = 20 give 5.
                    dmg = a * t->max_damage / t->hit_chance;
                }
                // About a third of the misses are shown. The draw stands before the test of hit so
                // that hits use up a random number too.
                shown = scene_rand() < 10922 || hit;
            }
        }
        if (shown) {
            g->stats.enemy_shots++;
            if (ox > 0 && ox < FRAME_W && oy > 0 && oy < FRAME_H)
                for (EnemyShot& e : g->enemy_shots)
                    if (e.ticks <= 0) {
                        spawn_streak(g, &e, s, ox, oy);
                        break;
                    }
            game_play(g, game_pick_sound(t->fire_sounds, 2), game_size_volume(t, s), game_actor_pan(s));
            // dmg is in percent, the hull in hundredths: 5 takes 500. Damage up to the armour
            // value costs nothing but still enters the tally.
            if (hit && dmg > t->armour) {
                g->hull -= dmg * 100;
                g->stats.damage += dmg * 100;
                if (g->config.log_level >= 3)
                    std::fprintf(stderr, "dmg %ld actor %d cls fire %d hit %d dmg %d: %d (%dx%d)\n", (long)g->tick,
                                 s->id, t->fire_chance, t->hit_chance, t->max_damage, dmg, s->width, s->height);
            }
            if (hit) tally->sum += dmg;
        }
    }
    // Runs for actors that held their fire too, because the sum so far may pass their thresholds.
    if (t->heavy < dmg || t->heavy < tally->sum) tally->heavy = t;
    if (t->armour < std::max(dmg, tally->sum)) tally->felt = t;
}

void hull_warnings(Game* g) {
    int64_t now = ++g->warn_counter;
    int p = g->hull / 100;
    bool low = g->hull <= 5099;
    if (g->hull <= 2099) {
        // The stored percentage matches the bounds, 2099 / 100 = 20 and 5099 / 100 = 50, so a
        // warning that has stored its level blocks its own repeat.
        if (g->warn_pct <= 20) return;
        if (now - g->warn_crit > 44) {
            game_play(g, g->seg.warn_critical, 0, 0);
            g->warn_crit = now;
            g->warn_pct = p;
            return;
        }
    }
    if (low) {
        if (g->warn_pct > 50 && now - g->warn_low > 44) {
            game_play(g, g->seg.warn_low, 0, 0);
            g->warn_low = now;
            g->warn_pct = p;
        }
    } else if (g->hull >= 8000 && g->warn_pct <= 79 && now - g->warn_ok > 44) {
        // Needs a stored level of 79 or less, so after a reset it follows only an earlier warning;
        // storing 80 or more arms the warnings again.
        game_play(g, g->seg.warn_restored, 0, 0);
        g->warn_ok = now;
        g->warn_pct = p;
    }
}

void camera_step(Game* g) {
    if (g->seg_type == SEGMENT_FREELOOK) {
        if (!g->look.active) {
            g->fl_valid = 0;
            return;
        }
        if (g->fl_valid) {
            int dyaw = g->look.yaw - g->fl_prev_yaw;
            // Brings the turn into -1248 to 1247, the short way round a circle of 2496: from 2490
            // to 5 the raw -2485 becomes 11. The inner + 2496 is needed because % keeps the sign
            // in C++.
            dyaw = ((dyaw + 1248) % 2496 + 2496) % 2496 - 1248;
            int dpitch = g->look.pitch - g->fl_prev_pitch;
            int fov = std::max(g->seg.fov, 1);
            double k = (160.0 / std::tan(fov * kPi / 92160.0)) * 2.0 * kPi / 2496.0;
            g->pan_dx = float(-dyaw * k);
            g->pan_dy = float(dpitch * k);
        } else {
            g->pan_dx = g->pan_dy = 0;
        }
        g->fl_prev_yaw = g->look.yaw;
        g->fl_prev_pitch = g->look.pitch;
        g->fl_valid = 1;
    } else if (g->seg_type == SEGMENT_COMBAT && g->cam_valid) {
        if (!g->cam_have_prev) {
            g->cam_pred = g->cam;
        } else {
            for (int i = 0; i < 3; i++) {
                // Two ticks ahead at the present speed: a move from 7 to 10 predicts 16. cam_prev
                // may be overwritten only afterwards.
                g->cam_pred.pos[i] = g->cam.pos[i] + 2 * (g->cam.pos[i] - g->cam_prev.pos[i]);
                g->cam_pred.at[i] = g->cam.at[i] + 2 * (g->cam.at[i] - g->cam_prev.at[i]);
            }
            g->cam_pred.roll = g->cam.roll + 2 * (g->cam.roll - g->cam_prev.roll);
        }
        g->cam_prev = g->cam;
        g->cam_have_prev = 1;
    }
}

}  // namespace

// ---- Camera maths ----

void game_view_make(const Game* g, View* v, const double from[3], const double to[3], double roll) {
    double f[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (len < 1e-9) len = 1;
    for (int i = 0; i < 3; i++) {
        v->pos[i] = from[i];
        v->fwd[i] = f[i] / len;
    }
    double t = std::sqrt(v->fwd[0] * v->fwd[0] + v->fwd[2] * v->fwd[2]);
    if (t < 1e-9) {
        v->right[0] = v->fwd[2];
        v->right[1] = 0;
        v->right[2] = -v->fwd[0];
    } else {
        v->right[0] = v->fwd[2] / t;
        v->right[1] = 0;
        v->right[2] = -v->fwd[0] / t;
    }
    // up = right x fwd
    v->up[0] = v->right[1] * v->fwd[2] - v->right[2] * v->fwd[1];
    // With fwd (0, 0, 1) this gives right (1, 0, 0) and up (0, -1, 0). Projection adds the up part
    // to the row, so up points down the frame.
    v->up[1] = v->right[2] * v->fwd[0] - v->right[0] * v->fwd[2];
    v->up[2] = v->right[0] * v->fwd[1] - v->right[1] * v->fwd[0];
    v->cos_roll = std::cos(roll * kPi / 180.0);
    v->sin_roll = std::sin(roll * kPi / 180.0);
    int fov = std::max(g ? g->seg.fov : 15360, 1);
    // fov counts 1/256 degree over the frame's width: 15360 is 60 degrees, half of it 30, so the
    // focal length is 160 / tan 30 = 277 pixels.
    v->focal = 160.0 / std::tan(fov * kPi / 92160.0);
}

double game_view_project(const View* v, const double p[3], double* x, double* y) {
    double d[3] = {p[0] - v->pos[0], p[1] - v->pos[1], p[2] - v->pos[2]};
    double a = d[0] * v->right[0] + d[1] * v->right[1] + d[2] * v->right[2];
    double b = d[0] * v->up[0] + d[1] * v->up[1] + d[2] * v->up[2];
    // Points level with or behind the camera get a tiny depth instead of zero or a changed sign,
    // so x and y mean little when the returned depth is 1e-6.
    double depth = std::max(d[0] * v->fwd[0] + d[1] * v->fwd[1] + d[2] * v->fwd[2], 1e-6);
    *x = (v->cos_roll * a - v->sin_roll * b) * v->focal / depth + 160;
    *y = (v->sin_roll * a + v->cos_roll * b) * v->focal / depth + 100;
    return depth;
}

void game_view_unproject(const View* v, double p[3], double x, double y, double distance) {
    double u = (x - 160) / v->focal, w = (y - 100) / v->focal;
    // Undoes the projection by turning the roll back. distance runs along the ray, not along fwd,
    // which is why dir is brought to unit length below.
    double h = v->cos_roll * u + v->sin_roll * w, gg = v->cos_roll * w - v->sin_roll * u;
    double dir[3];
    for (int i = 0; i < 3; i++) dir[i] = v->fwd[i] + h * v->right[i] + gg * v->up[i];
    double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (len < 1e-12) len = 1;
    for (int i = 0; i < 3; i++) p[i] = v->pos[i] + dir[i] / len * distance;
}

// ---- Targets ----

int game_targetable(const Game* g, const Sprite* s, int mode) {
    const ActorType* t = game_actor_type(g, s->id);
    if (!t || g->actor_state[size_t(s->id)] >= -64 || !(s->flags & (1u << 31))) return 0;
    if (!(s->kind == SPRITE_KIND_ACTOR2 || (s->kind == SPRITE_KIND_ACTOR1 && g->seg_type == SEGMENT_COMBAT))) return 0;
    int m = t->min_size;
    bool big = s->width >= m || s->height >= m;
    // Mode 1 ignores the size and has to be tested before the other odd modes. A min_size of 254
    // passes only in those, such as the 3 of enemy_fire, so game_targeting with mode 0 leaves that
    // actor out; 255 passes in none.
    if (mode == 1) return m <= 253;
    if (mode & 1) return m != 255 && big;
    return m <= 253 && big;
}

void game_targeting(Game* g, const SpriteLayer* layer, bool drawn) {
    Targeting& tg = g->targeting;
    tg = Targeting{};
    int look_frames = g->seg.look_frames;
    if (!layer || (look_frames != 0 && g->seg_tick >= look_frames)) return;
    int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    for (int i = 0; i < n; i++) {
        const Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s) || !game_targetable(g, &s, 0)) continue;
        if (s.box[0] == 0 && s.box[1] == 0 && s.box[2] == 0 && s.box[3] == 0) continue;
        const ActorType* t = game_actor_type(g, s.id);
        bool inside = g->aim[0] >= s.box[0] && g->aim[0] <= s.box[2] && g->aim[1] >= s.box[1] && g->aim[1] <= s.box[3];
        if (inside) tg.lock = 1;
        if (!(t->box_flags & 0x40) || !drawn) continue;
        int b[4];
        game_widen_box(t, &s, b);
        tg.shown[tg.count++] = HudBox{b[0], b[1], b[2], b[3], inside, s.id};
    }
}

// ---- The tick ----

namespace {

// The frame's camera record: the combat camera, the boxes turned to rows
// from the top, and each actor's squared distance from the camera.
void take_camera(Game* g, SpriteLayer* layer, int n, const uint8_t* camera) {
    double pos[3];
    for (int i = 0; i < 3; i++) pos[i] = le_i32(camera + L96C_CAMERA_POS + 4 * i);
    if (g->seg_type == SEGMENT_COMBAT) {
        for (int i = 0; i < 3; i++) {
            g->cam.pos[i] = pos[i];
            g->cam.at[i] = le_i32(camera + L96C_CAMERA_AT + 4 * i);
        }
        g->cam.roll = le_i32(camera + L96C_CAMERA_ROLL);
        g->cam_valid = 1;
    }
    int B = g->seg.row_base;
    for (int i = 0; i < n; i++) {
        Sprite& s = layer->sprites[i];
        int top = s.box[1], bottom = s.box[3];
        // Swaps the edges while flipping: row base 200 with rows 50 and 80 gives 119 and 149. A
        // second pass over the same layer would flip them back, so this must run once per tick.
        s.box[1] = int16_t(B - bottom - 1);
        s.box[3] = int16_t(B - top - 1);
        if (s.id >= 0 && s.id < g->actor_count) {
            double d = 0;
            for (int k = 0; k < 3; k++) d += (pos[k] - s.pos[k]) * (pos[k] - s.pos[k]);
            g->actor_dist[size_t(s.id)] = float(d);
        }
    }
}

// Links and spawns of the layer's actors.
void links_and_spawns(Game* g, SpriteLayer* layer, int n) {
    for (int i = 0; i < n; i++) {
        Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s)) continue;
        int id = s.id;
        const ActorType* t = game_actor_type(g, id);
        int8_t st = g->actor_state[size_t(id)];
        if (st < -64) {
            appearing_check(g, id);
            continue;
        }
        // Bit 8 gives an actor that is not alive a new roll against its presence, even in
        // mid-explosion.
        if (s.flags & (1u << 8)) {
            int r = scene_rand();
            if (r * 100 / 32767 <= t->presence) {
                st = full_health(t);
                g->actor_state[size_t(id)] = st;
                if (st == 0) link_damage(g, id);
                else if (st < -64) appearing_check(g, id);
                continue;
            }
        }
        // State 0 lasts for this one pass, since present_actors later moves it on to 1 or removes
        // the actor, so a link is hit once per explosion.
        if (st == 0) link_damage(g, id);
    }
}

// Each actor's picture for its state (none, exploding or its own), with
// the shots that hit it following it.
void present_actors(Game* g, SpriteLayer* layer, int n) {
    for (int i = 0; i < n; i++) {
        Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s)) continue;
        int id = s.id;
        const ActorType* t = game_actor_type(g, id);
        if (s.flags & (1u << 6)) g->actor_state[size_t(id)] = int8_t(GAME_STATE_ABSENT);
        int st = g->actor_state[size_t(id)];
        bool follows = false;
        if (st == GAME_STATE_ABSENT) {
            s.data = nullptr;
            s.size = 0;
        } else if (st >= 0) {
            if (explode(g, &s, t, st)) follows = true;
            else remove_actor(g, &s, t);
        } else if (st >= -64) {
            // Hit but not yet exploding: the state rises by 1 a tick, and the explosion starts on
            // the tick that finds 0.
            g->actor_state[size_t(id)] = int8_t(st + 1);
            follows = true;
        }
        if (follows) {
            for (ShotSlot& slot : g->ring)
                if (slot.live && slot.hit && slot.actor == id) {
                    slot.x = (s.box[0] + s.box[2]) / 2;
                    slot.y = (s.box[1] + s.box[3]) / 2;
                }
        }
        g->actor_track[size_t(id)].seen = int32_t(g->tick);
    }
}

}  // namespace

void game_frame_pre(Game* g, SpriteLayer* layer, const uint8_t* camera) {
    if (!game_ticking(g)) return;
    g->wsnap.valid = 0;
    g->fired_now = 0;
    if (!layer) return;
    int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    if (camera && g->seg_type != SEGMENT_HUD && g->seg_type != SEGMENT_FREELOOK) take_camera(g, layer, n, camera);
    // Links and spawns must settle first: present_actors picks pictures from the states and stamps
    // seen, which appearing_check still needs from the last tick.
    links_and_spawns(g, layer, n);
    present_actors(g, layer, n);
}

void game_enemy_step(Game* g, SpriteLayer* layer) {
    camera_step(g);
    FireTally tally;
    int n = layer ? std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER) : 0;
    for (int i = 0; i < n; i++) {
        Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s)) continue;
        int id = s.id;
        const ActorType* t = game_actor_type(g, id);
        ActorTrack& tr = g->actor_track[size_t(id)];
        if (g->actor_state[size_t(id)] < 0) {
            if (s.width > 20 || s.height > 20) approach_cue(g, &s, t, true);
            else if (s.width > 15 && s.height > 15 && s.width > tr.width && s.height > tr.height)
                approach_cue(g, &s, t, false);
        }
        enemy_fire(g, &s, t, &tally);
        tr.left = s.box[0];
        tr.top = s.box[1];
        tr.width = s.width;
        tr.height = s.height;
        tr.dist = g->actor_dist[size_t(id)];
        tr.cx = (s.box[0] + s.box[2]) / 2.0f;
        tr.cy = (s.box[1] + s.box[3]) / 2.0f;
        tr.visible = s.box[2] > 0 || s.box[3] > 0;
    }
    if (tally.heavy) {
        g->flash = 2;
        g->shake = 20;
        int clip = game_pick_sound(tally.heavy->heavy_sounds, 3);
        if (clip == 255) clip = game_pick_sound(tally.heavy->hit_sounds, 3);
        game_play(g, clip, 0, 0);
    } else if (tally.felt) {
        game_play(g, game_pick_sound(tally.felt->hit_sounds, 3), 0, 0);
    }
    hull_warnings(g);
}

void game_hull_step(Game* g) {
    if (g->config.log_level >= 3)
        std::fprintf(stderr, "hp %s:%d %ld %d\n", g->archive_name, g->seg_index, (long)g->tick, g->hull);
    // Counts a death once: dead covers the countdown and died the time after it, and the hull does
    // not regenerate while it is at or below 0.
    if ((g->dead || g->died) && g->hull <= 0) return;
    if (g->hull < 1) {
        g->dead = 1;
        g->stats.deaths++;
        // Replaces a kill branch still pending from earlier in the tick, so death wins.
        g->branch = g->seg.death_branch;
        if (g->config.log_level >= 1)
            std::fprintf(stderr, "game: player died in %s:%d -> death clip %d\n", g->archive_name, g->seg_index,
                         g->seg.death_branch);
    } else if (g->config.god) {
        g->hull = 10000;
    } else {
        g->hull = std::min(10000, g->hull + g->seg.regen[g->config.difficulty]);
    }
}

void game_hull_regen(Game* g) {
    g->hull = std::min(10000, g->hull + (g->config.god ? 25500 : g->seg.regen[g->config.difficulty]));
}

void game_warning_rule(Game* g) {
    if (std::strcmp(g->archive_name, STEM_MESSAGE_LEVEL) != 0) return;
    if (g->seg_index == 3 || g->seg_index == 4) {
        // Waits for an empty message slot, so it never replaces another message; the branch below
        // clears only its own kind.
        if (g->msg.kind == 0) game_set_message(g, HUD_MSG_WARNING, 960, 5, 5);
    } else if (g->msg.kind == HUD_MSG_WARNING) {
        g->msg = HudMsg{};
    }
}

void game_age_streaks(Game* g) {
    for (EnemyShot& e : g->enemy_shots)
        if (e.ticks > 0) {
            e.ticks--;
            e.phase = (e.phase + 1) % 3;
        }
}

void game_death_countdown(Game* g) {
    if (!g->dead) return;
    if (!g->countdown_on) {
        g->countdown_on = 1;
        g->countdown = 8;
        return;
    }
    // The tick of death sets 8 and the following ones count from 7 down to 0, so the blast comes
    // eight ticks later.
    if (--g->countdown > 0) return;
    if (g->type_count > 0) {
        const ActorType& t = g->types[0];
        game_play(g, game_pick_sound(t.fire_sounds, 2), 0, 0);
        game_play(g, game_pick_sound(t.heavy_sounds, 3), 0, 0);
    }
    game_play(g, g->seg.death_sound, 0, 0);
    g->flash = 3;
    g->shake = 20;
    g->dead = 0;
    g->died = 1;
    g->countdown_on = 0;
}

int game_frame_post(Game* g, SpriteLayer* layer, const uint8_t* camera, int draw) {
    if (!game_ticking(g)) return 0;
    const bool drawn = draw != 0;
    game_frame_begin(g, drawn);
    // Without a camera record no combat or fire flag is set, so a combat segment has no fight on
    // that tick.
    uint32_t cam_flags = camera ? l96_chunk_flags(camera) : 0;
    bool combat = g->seg_type == SEGMENT_COMBAT && (cam_flags & L96_CHUNK_COMBAT);
    // The ticks with enemies and the HUD: free look, and combat frames.
    bool fight = g->seg_type == SEGMENT_FREELOOK || combat;
    int cross_allowed = g->seg_type == SEGMENT_FREELOOK || (cam_flags & L96_CHUNK_FIRE) != 0;
    // The simulation: the enemy step, targeting, the hull and the messages.
    if (fight) game_enemy_step(g, layer);
    if (fight || g->seg_type == SEGMENT_HUD) {
        game_targeting(g, fight ? layer : nullptr, drawn);
        game_hull_step(g);
        game_warning_rule(g);
    } else if (g->seg_type != SEGMENT_COMBAT) {
        game_hull_regen(g);
    }
    // The drawing, then the streaks' ageing, which only drawn ticks do.
    if (drawn) {
        // In combat, targeting and drawing run before the poll below and so work with the aim of
        // the previous poll.
        if (fight) game_draw_tick(g, layer, cross_allowed);
        game_flash_shake(g);
        if (fight) game_age_streaks(g);
    }
    if (combat && g->seg.live_input) {
        game_poll_input(g, layer);
        if ((cam_flags & L96_CHUNK_FIRE) && g->seg.fire_allowed) game_weapon_step(g, layer);
    } else if (g->seg_type != SEGMENT_HUD && g->seg_type != SEGMENT_FREELOOK) {
        // Outside HUD and free-look segments, a tick without live combat refills the laser, so the
        // next fight starts with a cold one.
        g->laser_reserve = g->laser_limit = GAME_LASER_FULL;
        g->shot_hist = 0;
        g->act_bits = 0;
    }
    game_death_countdown(g);
    // Raised after the steps above, because they compare their stamps with the current tick.
    g->tick++;
    g->seg_tick++;
    return drawn ? 1 : 0;
}
