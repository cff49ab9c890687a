#include "app/combat.h"

#include <cstdio>

#include "app/play.h"
#include "data/switches.h"
#include "game/game.h"
#include "launcher/save.h"

Game* combat_new(int windowed) {
    if (g_cx.no_combat) return nullptr;
    GameConfig cfg;
    cfg.difficulty = g_cx.difficulty == 1 ? 0 : g_cx.difficulty == 2 ? 2 : 1;
    cfg.god = g_cx.god;
    cfg.log_level = g_cx.combat_log;
    if (g_hud >= 0) cfg.hud = g_hud;
    else if (windowed) cfg.hud = g_hud_save ? g_hud_save->Hud : 1;
    else cfg.hud = 0;
    g_hud_on = cfg.hud;
    g_live_aim = 0;
    if (g_cx.idle) {
        cfg.input = input_idle;
    } else if (g_cx.spray) {
        cfg.input = input_spray;
    } else if (windowed && !g_cx.bot) {
        cfg.input = input_mouse;
        g_live_aim = 1;
    } else {
        cfg.input = input_bot;
    }
    if (windowed) cfg.sfx = sfx_out;
    Game* game = game_new(cfg);
    if (!game) std::fprintf(stderr, "out of memory\n");
    return game;
}
