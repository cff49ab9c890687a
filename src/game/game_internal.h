// The Game object and the routines the files of the gameplay layer share:
// game.cpp (creation, reset, accessors), game_load.cpp (the tables),
// game_actors.cpp (the tick, actors, targeting, enemy fire, hull),
// game_weapons.cpp (the player's weapons and hits), game_draw.cpp (pixel
// primitives on a DrawTarget), game_effects.cpp (shots, ACT projectiles,
// streaks, flash and shake, and their redrawing between ticks) and
// game_hud.cpp (the tick's drawing: HUD picture, messages, target marks,
// crosshair and the layers).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "data/frame.h"
#include "data/frame_keep.h"
#include "data/player_state.h"
#include "data/segment.h"
#include "data/sprites.h"
#include "game/game.h"
#include "game/game_tables.h"

constexpr int GAME_GROUPS_PER_KIND = 32;
constexpr int GAME_MAX_GROUP_PICTURES = 64;
constexpr int GAME_RING = 8;
constexpr int GAME_CHANNELS = 8;
constexpr int GAME_ENEMY_SHOTS = 8;
constexpr int GAME_STATE_ABSENT = 127;
constexpr int GAME_LASER_FULL = 240;

// An actor type, decoded from its 84-byte record.
struct ActorType {
    uint8_t box_flags, max_damage, heavy, explosion_count;
    uint8_t explosions[20];
    uint8_t min_size, presence, fire_chance, hit_chance, armour, hit_points;
    uint8_t death_sounds[5], hit_sounds[3], heavy_sounds[3], wound_sounds[2];
    uint8_t approach_small[3], approach_large[2], fire_sounds[2];
    int kill_branch;  // -1 none
};

// An actor, decoded from its 40-byte record.
struct ActorDef {
    uint8_t types[3];  // type per difficulty
    int32_t link;      // linked actor (0 or out of range: none)
    int32_t link_mode; // 0 vanish when the linked actor is gone; 1 death costs it a hit point
};

struct ActorTrack {
    int16_t left, top, width, height;
    int32_t seen;  // low 32 bits of the tick the actor's picture was last processed
    float dist, cx, cy;
    int32_t visible;
};

struct PictureGroup {
    int value = 0, count = 0, lines = 0;
    Sprite sprites[GAME_MAX_GROUP_PICTURES] = {};
    std::vector<int> steps;  // weapons: n + lines placement steps
    std::vector<uint8_t> payload;
};

// The fields of the current segment record the gameplay layer reads.
struct GameSegment {
    int type;
    int shot_sound, act_sound, weapon, death_sound, death_branch;
    int row_base;
    int live_input, fire_allowed, fov;
    int warn_low, warn_critical, warn_restored, overheat_sound, ready_sound;
    int regen[3];
    int resume_point, kill_delay, hud_variant, weapon_group, hotspot_cross, look_frames;
};

// The pixels of a frame that something was drawn on, as one span per row
// (right end exclusive): what a layer needs cleared and composed.
struct RowSpans {
    int16_t x0[FRAME_H], x1[FRAME_H];
    int y0, y1;  // rows with spans
    RowSpans() { reset(); }
    void reset() {
        for (int y = 0; y < FRAME_H; y++) {
            x0[y] = FRAME_W;
            x1[y] = 0;
        }
        y0 = FRAME_H;
        y1 = 0;
    }
    bool empty() const { return y0 >= y1; }
    void add_row(int y, int a, int b) {
        if (y < 0 || y >= FRAME_H) return;
        a = a < 0 ? 0 : a;
        b = b > FRAME_W ? FRAME_W : b;
        if (a >= b) return;
        if (a < x0[y]) x0[y] = int16_t(a);
        if (b > x1[y]) x1[y] = int16_t(b);
        if (y < y0) y0 = y;
        if (y + 1 > y1) y1 = y + 1;
    }
    void add(int ax0, int ay0, int ax1, int ay1) {
        for (int y = ay0 < 0 ? 0 : ay0; y < ay1 && y < FRAME_H; y++) add_row(y, ax0, ax1);
    }
    void add(const RowSpans& o) {
        for (int y = o.y0; y < o.y1; y++) add_row(y, o.x0[y], o.x1[y]);
    }
};

// Where a drawing routine writes: pixels is a 320 x 200 frame (null: no
// pixels are written) and touched, when given, records every pixel the
// routine may write. Null pixels with a touched record are a dry run that
// finds the area of a drawing before anything is drawn. Both are borrowed.
struct DrawTarget {
    uint32_t* pixels = nullptr;
    RowSpans* touched = nullptr;
};

// What the targeting step of a tick found: the aim lies on a target (the
// crosshair's lock), and the widened boxes of the targets a drawn tick shows
// (frame pixels, bounds inclusive; locked when the aim is inside).
struct Targeting {
    int lock = 0;
    int count = 0;
    HudBox shown[SPRITE_MAX_PER_LAYER] = {};
};

struct Camera {
    double pos[3], at[3], roll;
};

struct View {
    double pos[3], fwd[3], right[3], up[3];
    double cos_roll, sin_roll, focal;
};

struct ShotSlot {
    int x, y, hit, live, actor;
};

struct EnemyShot {
    int ticks;
    float from[2], to[2];
    int phase, solid;
    double p0[3], p1[3];
};

struct Channel {
    int actor, clip;
    int64_t until;
};

struct HudMsg {
    int kind, duration, on, off, on_left, off_left, shown;
};

struct Sound {
    const uint8_t* data;
    uint32_t size;
};

struct WeaponSnapshot {
    int valid, shot_hist, ring_index, shot_aim_x;
    ShotSlot ring[GAME_RING];
    int act_bits;
    ShotSlot act_shot;
};

struct StreakSnapshot {
    int valid, solid_view;
    EnemyShot shots[GAME_ENEMY_SHOTS];
    Camera cam0, cam1;
};

struct Game {
    GameConfig config{};
    GameStats stats{};
    int loaded = 0;
    const SpriteColours* colours = nullptr;
    char archive_name[9] = {};

    std::vector<ActorType> types;
    int type_count = 0;
    std::vector<uint8_t> type_avoid;
    std::vector<ActorDef> actors;
    int actor_count = 0;
    std::vector<int8_t> actor_state;
    std::vector<const PictureGroup*> actor_anim;
    std::vector<ActorTrack> actor_track;
    std::vector<float> actor_dist;
    std::vector<std::unique_ptr<PictureGroup>> groups[PK_KINDS];
    std::vector<Sound> sounds;
    std::vector<uint8_t> sound_block;
    int sound_count = 0;
    int act_start = 0;

    GameSegment seg{};
    int seg_index = 0, seg_type = 0;
    int started = 0;
    int aim[2] = {160, 100};
    int buttons = 0;
    int hull = 10000;
    InputState input_state{};
    int branch = 0;
    int64_t tick = 0, seg_tick = 0;
    LookRecord look{};
    HudState hud_state{};
    Targeting targeting{};  // this tick's, read by its drawing
    int kills_since_reset = 0;

    // Camera (3-D combat) and free-look motion.
    Camera cam{}, cam_prev{}, cam_pred{};
    int cam_valid = 0, cam_have_prev = 0;
    int fl_prev_yaw = 0, fl_prev_pitch = 0, fl_valid = 0;
    float pan_dx = 0, pan_dy = 0;
    Channel channels[GAME_CHANNELS] = {};

    // Player weapons.
    int laser_reserve = GAME_LASER_FULL, laser_limit = GAME_LASER_FULL, overheated = 0;
    ShotSlot ring[GAME_RING] = {};
    int ring_index = -1, shot_hist = 0;
    int shot_aim[2] = {160, 100};
    int fired_now = 0, trigger_ready = 1, charge_armed = 1, charge_ticks = 1, burst = 0;
    int act_bits = 0, act_ammo = 0, act_request = 0;
    ShotSlot act_shot{};
    int act_hits = 0, act_hit_now = 0, act_timer = 0;
    int act_target[2] = {};
    int act_display = 0;
    HudMsg msg{};
    int flash = 0, shake = 0;

    // Enemy fire, hull and death.
    EnemyShot enemy_shots[GAME_ENEMY_SHOTS] = {};
    int dead = 0, died = 0, countdown = 0, countdown_on = 0;
    int warn_pct = 100;
    int64_t warn_counter = 0, warn_crit = -32768, warn_low = -32768, warn_ok = -32768;

    // Drawing.
    FrameKeep* keep = nullptr;  // the tick's, where the frame's pixels go before they are drawn over
    uint32_t* scene_layer = nullptr;
    uint32_t* overlay_layer = nullptr;
    int layers_ready = 0;
    std::vector<uint32_t> hud_picture_layer, cross_layer, before_fx, after_fx, hud_image, hud_image_white;
    mutable std::vector<uint32_t> scene_base;  // made on demand by game_scene_base
    std::vector<uint8_t> changed;
    std::vector<uint32_t> overlay_scratch;  // the overlay when the chain gives no layers
    // What was drawn into the overlays since they were last cleared, so that
    // clearing and composing touch only those pixels.
    RowSpans overlay_dirty, hud_dirty, cross_dirty;
    const uint32_t* overlay_last = nullptr;  // the overlay those marks are in
    int scene_base_ok = 0;
    // The scene base is this picture with the effects' pixels of fx_spans put
    // back (made on demand, or before a whole-frame effect changes the
    // picture); null: scene_base holds it.
    mutable const uint32_t* scene_base_src = nullptr;
    RowSpans fx_spans;
    Sprite crosshair{};
    int crosshair_ok = 0, cross_frame = 0;
    int fx_ok = 0, flash_level = 0, shake_dx = 0, shake_dy = 0;
    int image_gen = 0;
    WeaponSnapshot wsnap{};
    StreakSnapshot ssnap{};
};

// ---- game.cpp ----
inline bool game_ticking(const Game* g) { return g && g->loaded && g->started; }
void game_reset(Game* g);
void game_set_message(Game* g, int kind, int duration, int on, int off);
// Type of an actor for the current difficulty, or null.
const ActorType* game_actor_type(const Game* g, int actor);
int game_type_index(const Game* g, int actor);
// Plays clip n (255 or out of range: nothing) and counts it.
void game_play(Game* g, int clip, int volume, int pan);
// The random choice among a field of k alternatives; 255 when none.
int game_pick_sound(const uint8_t* slots, int k);
// Volume of an actor sound by picture size (type byte 26 255: full).
int game_size_volume(const ActorType* t, const Sprite* s);
int game_actor_pan(const Sprite* s);
// The picture filter of every per-actor loop.
bool game_filtered(const Game* g, const Sprite* s);
const PictureGroup* game_group(const Game* g, int kind, int index);
// A box widened by the type's margin (collapsing to the centre).
void game_widen_box(const ActorType* t, const Sprite* s, int out[4]);

// ---- game_load.cpp ----
void game_release_tables(Game* g);

// ---- game_actors.cpp ----
int game_targetable(const Game* g, const Sprite* s, int mode);
void game_view_make(const Game* g, View* v, const double from[3], const double to[3], double roll);
double game_view_project(const View* v, const double p[3], double* x, double* y);
void game_view_unproject(const View* v, double p[3], double x, double y, double distance);
// The enemy step: camera motion, approach sounds, enemy fire, hull warnings.
void game_enemy_step(Game* g, SpriteLayer* layer);
// Fills g->targeting from the layer (may be null); drawn: the tick is drawn,
// so the targets whose type shows its box are listed.
void game_targeting(Game* g, const SpriteLayer* layer, bool drawn);
void game_hull_step(Game* g);
void game_hull_regen(Game* g);
// The archive LEVEL11 raises the warning message in segments 3 and 4 and
// clears it in the others.
void game_warning_rule(Game* g);
void game_death_countdown(Game* g);
// A drawn tick ages the enemy streaks by one phase.
void game_age_streaks(Game* g);

// ---- game_weapons.cpp ----
void game_weapon_step(Game* g, SpriteLayer* layer);
int game_hit_pixel(const Sprite* s, int x, int row);

// ---- game_draw.cpp ----
// The archive's colour for a palette index (grey without colours).
uint32_t game_palette(const Game* g, int index);
// The colour in the middle of a picture's longest literal run, or fallback.
uint32_t game_run_colour(const Game* g, const Sprite& s, uint32_t fallback);
// A picture at its own place (its y counts rows from the bottom).
void game_draw_picture(const Game* g, DrawTarget t, const Sprite& s);
// A picture flipped upside down with its top row at frame row top.
void game_draw_picture_flip(const Game* g, DrawTarget t, const Sprite& s, int top);
// At most 2000 points; thick also draws the pixels right of and below each.
void game_draw_line(DrawTarget t, int x0, int y0, int x1, int y1, uint32_t colour, int thick);
// A gauge segment: 8 x 4 pixels without its corners, top left at (left, top).
void game_draw_segment(DrawTarget t, int left, int top, uint32_t colour);
// count segments stacked upwards in columns 8 .. 15, the first position rows
// above the bottom row.
void game_draw_bar(DrawTarget t, int count, uint32_t colour, int position);
// Five pixels at each corner of the box b (left, top, right, bottom).
void game_draw_corner_marks(DrawTarget t, const int b[4], uint32_t colour);
// Keeps the frame's pixels of the spans in the tick's keep record (if any)
// before they are drawn over.
void game_keep_spans(const Game* g, const uint32_t* frame, const RowSpans& r);
// Copies (clears) the pixels of the spans.
void game_copy_spans(uint32_t* dst, const uint32_t* src, const RowSpans& r);
void game_clear_spans(uint32_t* pixels, const RowSpans& r);

// ---- game_effects.cpp ----
// The tick's moving effects (ACT projectile, shots, enemy streaks) drawn on
// the frame, with the area they cover, the pixels before and after them and
// the streak snapshot kept for the scene base and the in-between drawing.
void game_draw_tick_effects(Game* g, uint32_t* frame);
// Flash and shake applied to the frame and the scene layer.
void game_flash_shake(Game* g, uint32_t* frame);

// ---- game_hud.cpp ----
void game_alloc_buffers(Game* g);  // throws std::bad_alloc
// Clears the tick's drawing records; draw and frame as game_frame_post's.
void game_frame_begin(Game* g, int draw, uint32_t* frame);
// A drawn tick of the enemy step: effects, kind-8 pictures, target marks,
// crosshair (when cross_allowed) and HUD picture on the frame and the layers.
void game_draw_tick(Game* g, SpriteLayer* layer, int cross_allowed, uint32_t* frame);
// A drawn tick without that drawing: the layers and the scene base.
void game_layers_plain(Game* g, uint32_t* frame);
