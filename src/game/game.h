// The gameplay layer over the video: enemies, the player's weapons, hull and
// the HUD. The chain borrows a Game and calls into it on every archive load,
// segment start and tick; with --no-combat no Game exists and every call site
// in the chain is skipped.
//
// Units: hull and damage in hundredths of a percent (10000 = one full hull),
// sound volume and pan in hundredths of a decibel (0 = full, negative pan to
// the left), positions in frame pixels (320 x 200, row 0 at the top).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Game;
struct L96File;
struct SpriteColours;
struct SpriteLayer;
struct PlayerState;
struct SegmentRecord;

// One sample of the player's pointer: aim in frame pixels, buttons (bit 0
// fires, bit 3 while Ctrl is held, bits 0-2 equal to 4 ask for the ACT
// weapon), and act (non-zero also asks for the ACT weapon).
struct InputState {
    int x = 0, y = 0, buttons = 0, act = 0;
};

// Fills *in for one tick; may read the Game through the bot accessors.
using GameInputFn = void (*)(void* user, Game* game, SpriteLayer* layer, InputState* in);
// Plays one sound clip payload (8-bit unsigned mono at 22050 Hz, borrowed for
// the call): volume is an attenuation and pan a balance, both in hundredths
// of a decibel.
using GameSfxFn = void (*)(void* user, const void* data, size_t size, int volume, int pan);

// What game_new copies into the Game.
struct GameConfig {
    int difficulty = 0;  // 0 normal, 1 easy, 2 hard; above 2 is stored as 0
    int god = 0;         // non-zero: the hull is set back to full after every combat tick
    GameInputFn input = nullptr;  // null = no input
    void* input_user = nullptr;
    GameSfxFn sfx = nullptr;      // null = silent (the counters still count)
    void* sfx_user = nullptr;
    int log_level = 0;  // 0 off; 1 deaths, kill branches, lockouts; 2 also kills; 3 also damage, resets, hull
    int hud = 0;        // 0 pixel look, 1 classic, 2 alt
};

// Ten counters of a run, printed at its end.
struct GameStats {
    int64_t kills, shots, hits, act_fired, act_kills;
    int64_t damage;  // hull hundredths of a percent lost; 10000 = one bar
    int64_t deaths, lockouts, enemy_shots;
    int64_t sfx;  // sounds requested with a valid clip, played or not
};

// One target box of the vector HUD, frame pixels, bounds inclusive.
struct HudBox {
    int left, top, right, bottom;
    int locked;  // the aim is inside the box
    int actor;
};

constexpr int HUD_MAX_BOXES = 32;

// HUD messages as the vector looks name them.
enum HudMessage { HUD_MSG_NONE = 0, HUD_MSG_OVERHEAT = 1, HUD_MSG_READY = 2, HUD_MSG_CRITICAL = 3, HUD_MSG_WARNING = 5 };

// What the gameplay layer leaves each drawn tick for the vector HUD looks.
struct HudState {
    int mode;       // 0 nothing to draw, 1 combat HUD, 2 hull-only HUD
    int hull_pct;   // 0 .. 100
    int laser;      // 1 when the laser gauge is shown
    int heat;       // laser gauge 0 .. 10
    int heat_show;  // 1 to draw the gauge (blinks while locked out or at reserve 0)
    int overheat;   // 1 during a lockout or at reserve 0
    int act_ammo;   // ACT charges left
    int act_max;    // larger of act_ammo and the archive's ACT start value
    int message;    // HudMessage
    int cross_show;     // the crosshair picture number when the crosshair is shown, else 0
    int cross_lock;     // the aim is on a target (or, in hotspot mode, over a look hotspot)
    int cross_hotspot;  // hotspot mode
    int box_count;      // 0 .. HUD_MAX_BOXES
    HudBox boxes[HUD_MAX_BOXES];
    uint32_t colours[4];  // RGB: hull bar, heat lit, heat unlit, palette colour 251
    const uint32_t* image;  // 320 x 200 HUD image (alpha 0xFF where set), or null
    int image_on;           // image holds a HUD picture this tick
    int image_box[4];       // left, top, right, bottom (right and bottom exclusive)
    int image_gen;          // rises each time the image is rebuilt
};

// What the chain publishes about the free-look view each tick (eleven ints).
struct LookRecord {
    int32_t active;          // 1 in free-look ticks, 0 elsewhere
    int32_t mode;            // the view's look mode
    int32_t yaw, pitch;      // view pose
    int32_t over_window;     // an allowed window lies under the view
    int32_t can_pick;        // nothing picked yet and the look frames have passed
    int32_t default_window;  // -1 when none, and once a window is picked
    int32_t window_yaw;      // centre of the default window
    int32_t window_pitch;
    int32_t in_window;       // the view lies inside the default window
    int32_t turning;         // a look-pick turn is running
};
static_assert(sizeof(LookRecord) == 44);

// One entry of the bot's target list (28 bytes).
struct GameTarget {
    int32_t x, y;           // aim point, frame pixels
    int32_t width, height;  // picture size
    float distance;         // squared camera distance of the actor
    int32_t actor;
    int32_t avoid;  // 1 when the type's kill branch leads to a dead end
};
static_assert(sizeof(GameTarget) == 28);

// ---- Creation ----
// A zeroed Game with the configuration copied (difficulty above 2 -> 0),
// hull full, aim (160, 100); null when memory runs out. Free with game_free.
Game* game_new(const GameConfig& config);
// Releases the level tables and the Game; accepts null.
void game_free(Game* game);

// ---- Level and segments ----
// Replaces the tables with those of the archive (colours are borrowed until
// the next load or game_free); 0, or -1 on damaged tables (no message).
int game_level_load(Game* game, const L96File* archive, const SpriteColours* colours);
// A segment starts: record is its decoded segment record (read during the
// call). Resets the state unless the segment continues the previous one.
void game_segment_start(Game* game, int index, const SegmentRecord& record);
// Resets the state as a fresh segment would (save-point resume).
void game_checkpoint(Game* game);

// ---- Per tick ----
// Before compositing: actor states and pictures (the layer is rewritten in
// place). camera is the frame's camera record or null.
void game_frame_pre(Game* game, SpriteLayer* layer, const uint8_t* camera);
// After the tick's picture is known: enemy fire, the player's weapons, the
// HUD state and what the tick shows (draw: the tick is drawn; nothing is
// drawn here, game_compose draws it), the death countdown. 1 when the tick
// was drawn, else 0.
int game_frame_post(Game* game, SpriteLayer* layer, const uint8_t* camera, int draw);
// 1 when the next drawn tick will tint or shake the whole frame (as far as
// is known before game_frame_post), else 0.
int game_covers_frame(const Game* game);
// Free-look ticks: polls the input callback (aim and buttons).
void game_poll_input(Game* game, SpriteLayer* layer);
// The last polled input.
InputState game_input(const Game* game);
// Free-look ticks: one weapon step.
void game_look_fire(Game* game, SpriteLayer* layer);

// ---- Accessors ----
void game_set_look(Game* game, const LookRecord* look);
const LookRecord* game_look(const Game* game);
HudState* game_hud(Game* game);
// Stores the HUD look (0 pixel, 1 classic, 2 alt) and clears the HudState.
void game_set_hud(Game* game, int look);
int game_act_ammo(const Game* game);
// Sets the ACT charges (and their display: n + 5, or 0 when n <= 0).
void game_set_act_ammo(Game* game, int n);
int game_branch_pending(const Game* game);
// 1 and the pending branch (cleared), or 0.
int game_take_branch(Game* game, int* branch);
void game_fill_state(const Game* game, PlayerState* state);
const GameStats* game_stats(const Game* game);
// One "stats: ..." line.
void game_print_stats(const Game* game, FILE* out);

// ---- For the bot ----
// Up to max targets of the layer; the count.
int game_targets(const Game* game, const SpriteLayer* layer, GameTarget* out, int max);
// The segment's weapon (0 laser, 1-5 others), -1 without a shot group.
int game_weapon(const Game* game);
int game_heat(const Game* game);          // laser reserve (240 cold, negative locked out)
int game_charge_count(const Game* game);  // shots in the current burst
int game_act_ready(const Game* game);     // charges left and no ACT projectile flying
int game_shot_hist(const Game* game);     // shot history bits

// ---- Input callbacks ----
// The bot's memory: the previous call pressed fire for a tapping weapon; the
// bot lets the laser cool. The program keeps one for the whole process,
// shared by every Game it plays; {} as at start-up.
struct BotMemory {
    int tap = 0;
    int cooling = 0;
};
// The aiming and firing robot; user is its BotMemory (not null).
void input_bot(void* user, Game* game, SpriteLayer* layer, InputState* in);
void input_idle(void* user, Game* game, SpriteLayer* layer, InputState* in);
void input_spray(void* user, Game* game, SpriteLayer* layer, InputState* in);

// ---- Drawing for the frame composer and the in-between renderer ----
// The pictures of the last drawn tick, each 320 x 200 and the caller's; a
// null target is not drawn.
struct GameLayers {
    uint32_t* frame = nullptr;    // everything: effects, pictures, marks, crosshair, HUD picture, flash, shake
    uint32_t* scene = nullptr;    // the frame without the marks, crosshair and HUD picture
    uint32_t* overlay = nullptr;  // the marks and HUD picture over transparent pixels (alpha 0)
    uint32_t* base = nullptr;     // the scene without the moving effects, flash and shake
};
// Composes the last drawn tick's gameplay layer over shown (the tick's
// picture before it: its video with sprites, or its free-look view;
// read only, never one of the targets). 0, or -1 (nothing written) when the
// last tick was not drawn.
int game_compose(const Game* game, const uint32_t* shown, const GameLayers& out);
// 1 when the last drawn tick shows effects that move between ticks (shots,
// ACT projectile, streaks, flash or shake), else 0.
int game_effects_active(const Game* game);
// 1 when the frame at fraction t needs a whole-frame effect (tint or shake).
int game_fx_fullframe(const Game* game, float t);
// The shake offset (right, down, in frame pixels) that the effects apply to
// the picture at fraction t (0 .. 1): the tick's own at 0, none at 1; (0, 0)
// without a game.
void game_shake_at(const Game* game, float t, int* dx, int* dy);
// Moves a 320 x 200 overlay (its target marks and HUD pictures) by that
// offset, as the tick's frame moved them; what it uncovers is transparent.
void game_shake_overlay(const Game* game, uint32_t* overlay, float t);
// Redraws the moving effects on a scene-base picture at fraction t (0 .. 1).
void game_draw_effects(const Game* game, uint32_t* frame, float t);
// Draws the tick's crosshair centred at (x, y) on a 320 x 200 canvas.
void game_draw_crosshair_at(const Game* game, uint32_t* pixels, int x, int y);
