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
#include "data/game_tables.h"
#include "data/player_state.h"
#include "data/segment.h"
#include "data/sprites.h"
#include "game/game.h"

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

// Where a drawing routine writes: a 320 x 200 frame, borrowed; every
// routine clips to it.
struct DrawTarget {
    uint32_t* pixels = nullptr;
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

// What a drawn tick shows of the gameplay layer, kept when the tick is
// drawn so that its pictures are composed from data afterwards
// (game_compose): the moving effects as they stood then, the kind-8
// pictures, target marks and HUD picture of the pixel look. The crosshair
// (crosshair_ok: the pixel look draws it), the flash level, the shake and
// fx_ok (the enemy step drew) stay in the Game's own fields.
struct TickDrawing {
    int drawn = 0;  // the last tick was drawn; with the enemy step's drawing when fx_ok
    int act_bits = 0, shot_hist = 0, ring_index = -1;
    ShotSlot act_shot{};
    ShotSlot ring[GAME_RING] = {};
    int extra_count = 0;  // kind-8 pictures drawn into the picture (pixel look)
    Sprite extra[SPRITE_MAX_PER_LAYER] = {};
    int mark_count = 0;  // target marks on the overlay (pixel look)
    HudBox marks[SPRITE_MAX_PER_LAYER] = {};
    // The pixel look's HUD picture: the HudState fields it shows, the hull,
    // the ACT display and the picture group (null: none).
    int hud_mode = 0, hud_laser = 0, hud_heat_show = 0, hud_heat = 0, hud_message = 0;
    int hull = 0, act_display = 0;
    const PictureGroup* hud_group = nullptr;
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

    // Drawing: the last drawn tick as data, composed by game_compose.
    TickDrawing drawing{};
    std::vector<uint32_t> hud_image, hud_image_white;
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

// ---- game_effects.cpp ----
// Keeps the tick's moving effects (ACT projectile, shots, enemy streaks) as
// they stand, for its drawing and the drawing between ticks.
void game_record_tick_effects(Game* g);
// The recorded effects drawn on a 320 x 200 picture.
void game_draw_tick_effects(const Game* g, uint32_t* frame);
// The tick's flash level and shake offset (the shake draws from the random
// stream); nothing is drawn.
void game_flash_shake(Game* g);
// The flash tint and the shake of the last drawn tick applied to a picture.
void game_apply_flash_shake(const Game* g, uint32_t* frame);

// ---- game_hud.cpp ----
void game_alloc_buffers(Game* g);  // throws std::bad_alloc
// Starts a tick's drawing records; draw as game_frame_post's.
void game_frame_begin(Game* g, int draw);
// A drawn tick of the enemy step: the effects, kind-8 pictures, target
// marks, crosshair (when cross_allowed) and HUD picture it shows, kept in
// g->drawing (the vector looks' HudState and HUD image are made here).
void game_draw_tick(Game* g, SpriteLayer* layer, int cross_allowed);
