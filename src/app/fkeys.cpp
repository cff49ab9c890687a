/*
 * Merges scripted keys with live key bits and turns them into chain navigation calls.
 */
#include "app/fkeys.h"

#include "app/app_state.h"
#include "chain/chain.h"
#include "platform/platform.h"

bool scripted_key_due(int code, int64_t tick) {
    // The second bound keeps the scan inside the table if nkeys is larger. Ticks match by
    // equality, so an entry whose tick is never queried never fires.
    for (int i = 0; i < g_app.script.nkeys && i < MAX_SCRIPTED_KEYS; i++)
        if (g_app.script.keys[i].tick == tick && g_app.script.keys[i].code == code) return true;
    return false;
}

bool scripted_key_at(int64_t tick) {
    for (int i = 0; i < g_app.script.nkeys && i < MAX_SCRIPTED_KEYS; i++)
        if (g_app.script.keys[i].tick == tick) return true;
    return false;
}

void fkeys(Chain* chain, int64_t tick, int keys) {
    if (scripted_key_due(KEY_SCRIPT_F2, tick)) keys |= PLAT_KEY_HUB;
    if (scripted_key_due(KEY_SCRIPT_SKIP, tick)) keys |= PLAT_KEY_SKIP;
    if (scripted_key_due(KEY_SCRIPT_F5, tick)) keys |= PLAT_KEY_RESTART;
    // Separate tests, so several keys in one tick all act, the hub last.
    if (keys & PLAT_KEY_SKIP) chain_skip_scene(chain);
    if (keys & PLAT_KEY_RESTART) chain_restart_level(chain);
    if (keys & PLAT_KEY_HUB) chain_to_hub(chain);
}
