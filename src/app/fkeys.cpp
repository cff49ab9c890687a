#include "app/fkeys.h"

#include "chain/chain.h"
#include "data/switches.h"

bool scripted_key_due(int code, int64_t tick) {
    for (int i = 0; i < g_nkeys && i < MAX_SCRIPTED_KEYS; i++)
        if (g_keys[i].tick == tick && g_keys[i].code == code) return true;
    return false;
}

bool scripted_key_at(int64_t tick) {
    for (int i = 0; i < g_nkeys && i < MAX_SCRIPTED_KEYS; i++)
        if (g_keys[i].tick == tick) return true;
    return false;
}

void fkeys(Chain* chain, int64_t tick, int keys) {
    if (scripted_key_due(KEY_SCRIPT_F2, tick)) keys |= FKEY_F2;
    if (scripted_key_due(KEY_SCRIPT_SKIP, tick)) keys |= FKEY_ENTER;
    if (scripted_key_due(KEY_SCRIPT_F5, tick)) keys |= FKEY_F5;
    if (keys & FKEY_ENTER) chain_skip_scene(chain);
    if (keys & FKEY_F5) chain_restart_level(chain);
    if (keys & FKEY_F2) chain_to_hub(chain);
}
