// A gameplay layer that does nothing: combat_new creates no Game, so the
// chain runs as with --no-combat and none of the per-game calls is reached.
#include "game/game.h"

#include "data/player_state.h"

Game* game_new(const GameConfig&) { return nullptr; }
Game* combat_new(int) { return nullptr; }
int game_layer_present() { return 0; }
void game_free(Game*) {}

int game_level_load(Game*, const L96File*, const SpriteColours*) { return -1; }
void game_level_free(Game*) {}
void game_segment_start(Game*, int, const uint8_t*) {}
void game_checkpoint(Game*) {}
void game_frame_pre(Game*, SpriteLayer*, const uint8_t*) {}
int game_frame_post(Game*, SpriteLayer*, const uint8_t*, uint32_t*, int, uint32_t*, uint32_t*) { return 0; }
void game_poll_input(Game*, SpriteLayer*) {}
InputState game_input(const Game*) { return {}; }
void game_look_fire(Game*, SpriteLayer*) {}
void game_set_look(Game*, const LookRecord*) {}
const LookRecord* game_look(const Game*) { return nullptr; }
HudState* game_hud(Game*) { return nullptr; }
void game_set_hud(Game*, int) {}
int game_act_ammo(const Game*) { return 0; }
void game_set_act_ammo(Game*, int) {}
int game_branch_pending(const Game*) { return 0; }
int game_take_branch(Game*, int*) { return 0; }
void game_fill_state(const Game*, PlayerState*) {}
const GameStats* game_stats(const Game*) {
    static const GameStats none{};
    return &none;
}
void game_print_stats(const Game*, FILE*) {}
int game_targets(const Game*, const SpriteLayer*, GameTarget*, int) { return 0; }
int game_weapon(const Game*) { return -1; }
int game_heat(const Game*) { return 0; }
int game_charge_count(const Game*) { return 0; }
int game_act_ready(const Game*) { return 0; }
int game_shot_hist(const Game*) { return 0; }
void input_bot(void*, Game*, SpriteLayer*, InputState* in) { *in = InputState{160, 100, 0, 0}; }
void input_idle(void*, Game*, SpriteLayer*, InputState* in) { *in = InputState{160, 100, 0, 0}; }
void input_spray(void*, Game*, SpriteLayer*, InputState* in) { *in = InputState{160, 100, 1, 0}; }
const uint32_t* game_scene_base(const Game*) { return nullptr; }
int game_effects_active(const Game*) { return 0; }
int game_fx_fullframe(const Game*, float) { return 0; }
void game_draw_effects(Game*, uint32_t*, float) {}
void game_draw_crosshair_at(const Game*, uint32_t*, int, int) {}
