// Placeholder for the gameplay layer: combat_new creates nothing, so the
// chain always runs as with --no-combat and none of the per-game calls below
// is reached. The real layer replaces this file.
#include "game/game.h"

Game* combat_new(int) { return nullptr; }
int game_layer_present() { return 0; }
void game_free(Game*) {}

int game_level_load(Game*, const L96File*, const SpriteColours*) { return -1; }
void game_segment_start(Game*, int, const uint8_t*) {}
void game_checkpoint(Game*) {}
void game_frame_pre(Game*, SpriteLayer*, const uint8_t*) {}
int game_frame_post(Game*, SpriteLayer*, const uint8_t*, uint32_t*, int, uint32_t*, uint32_t*) { return 0; }
void game_poll_input(Game*, SpriteLayer*) {}
InputState game_input(const Game*) { return {}; }
void game_look_fire(Game*, SpriteLayer*) {}
void game_set_look(Game*, const LookRecord*) {}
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
