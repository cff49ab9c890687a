/*
 * Builds the gameplay layer before the chain, whose options point to it, and releases them in the
 * reverse order so the chain never outlives the Game it uses.
 */
#include "app/session.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/combat.h"
#include "chain/chain.h"
#include "game/game.h"

int play_session_open(const ChainOptions& opt, int windowed, Game** game, Chain** chain) {
    *chain = nullptr;
    *game = combat_new(windowed);
    // Without a Game the run goes on only when no_combat is set.
    if (!*game && !g_app.cx.no_combat) return 1;
    ChainOptions o = opt;
    o.game = *game;
    *chain = chain_open(o);
    if (!*chain) {
        play_session_close(game, chain);
        return 1;
    }
    if (g_app.script.look_script && chain_set_look_script(*chain, g_app.script.look_script) != 0) {
        std::fprintf(stderr, "bad --look-script %s\n", g_app.script.look_script);
        play_session_close(game, chain);
        return 2;
    }
    return 0;
}

void play_session_close(Game** game, Chain** chain) {
    chain_close(*chain);
    *chain = nullptr;
    game_free(*game);
    *game = nullptr;
}
