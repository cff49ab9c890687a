/*
 * Translates the global switches into a game configuration and records the resulting HUD look and
 * aim mode in the play state.
 */
#include "app/combat.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/play.h"
#include "game/game.h"
#include "progress/save.h"

Game* combat_new(int windowed) {
    if (g_app.cx.no_combat) return nullptr;
    GameConfig cfg;
    // Switch value 1 becomes 0, 2 stays 2, and anything else, such as 0, becomes 1.
    cfg.difficulty = g_app.cx.difficulty == 1 ? 0 : g_app.cx.difficulty == 2 ? 2 : 1;
    cfg.god = g_app.cx.god;
    cfg.log_level = g_app.cx.combat_log;
    // A negative switch means no choice, so the pilot's record decides.
    if (g_app.view.hud >= 0) cfg.hud = g_app.view.hud;
    else if (windowed) cfg.hud = g_app.play.hud_save ? g_app.play.hud_save->Hud : 1;
    else cfg.hud = 0;
    g_app.play.hud_on = cfg.hud;
    g_app.play.live_aim = 0;
    // The order is the priority: idle beats spray, and both beat the bot.
    if (g_app.cx.idle) {
        cfg.input = input_idle;
    } else if (g_app.cx.spray) {
        cfg.input = input_spray;
    } else if (windowed && !g_app.cx.bot) {
        cfg.input = input_mouse;
        g_app.play.live_aim = 1;
    } else {
        cfg.input = input_bot;
        cfg.input_user = &g_app.run.bot;
    }
    if (windowed) cfg.sfx = sfx_out;
    Game* game = game_new(cfg);
    if (!game) std::fprintf(stderr, "out of memory\n");
    return game;
}
