// The gameplay layer over the video: enemies, the player's weapons, hull and
// the HUD. The chain borrows a Game and calls into it on every archive load,
// segment start and tick; with --no-combat no Game exists and every call site
// in the chain is skipped.
//
// Only the entry points the chain and the headless run use are declared so
// far; the gameplay layer itself comes later (combat_new returns null, so no
// Game is ever created yet).
#pragma once
#include <cstdint>
#include <cstdio>

struct Game;
struct L96File;
struct SpriteColours;
struct SpriteLayer;
struct PlayerState;

// One sample of the player's pointer: aim in frame pixels, buttons (bit 0
// fires, bit 3 while Ctrl is held, the value 4 asks for the ACT weapon).
struct InputState {
    int x = 0, y = 0, buttons = 0, act = 0;
};

// Ten counters of a run, printed at its end.
struct GameStats {
    int64_t kills, shots, hits, act_fired, act_kills, damage, deaths, lockouts, enemy_shots, sfx;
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

// Creates the gameplay layer from the process-wide switches; null with
// --no-combat (and, for now, always).
Game* combat_new(int windowed);
// 1 once the gameplay layer exists; until then a missing Game is not an
// error and runs go on as with --no-combat.
int game_layer_present();
void game_free(Game* game);

int game_level_load(Game* game, const L96File* archive, const SpriteColours* colours);
void game_segment_start(Game* game, int index, const uint8_t* record);
void game_checkpoint(Game* game);
void game_frame_pre(Game* game, SpriteLayer* layer, const uint8_t* camera);
int game_frame_post(Game* game, SpriteLayer* layer, const uint8_t* camera, uint32_t* frame, int draw,
                    uint32_t* scene, uint32_t* overlay);
void game_poll_input(Game* game, SpriteLayer* layer);
InputState game_input(const Game* game);
void game_look_fire(Game* game, SpriteLayer* layer);
void game_set_look(Game* game, const LookRecord* look);
int game_act_ammo(const Game* game);
void game_set_act_ammo(Game* game, int n);
int game_branch_pending(const Game* game);
int game_take_branch(Game* game, int* branch);
void game_fill_state(const Game* game, PlayerState* state);
const GameStats* game_stats(const Game* game);
void game_print_stats(const Game* game, FILE* out);
