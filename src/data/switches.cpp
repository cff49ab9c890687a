#include "data/switches.h"

int g_filter_cli = -1;
int g_smooth = 1;
int g_smooth_src = 1;
int g_hud = -1;
int g_use_joy = -1;
int g_flip = 0;
CombatSwitches g_cx;
ScriptedKey g_keys[MAX_SCRIPTED_KEYS] = {};
int g_nkeys = 0;
const char* g_stop_level = nullptr;
const char* g_look_script = nullptr;
int64_t g_demo_loops = 0;
int g_av_check = 0;
int g_keep_window = 0;
const char* g_packs_data = nullptr;

void switches_reset() {
    g_filter_cli = -1;
    g_smooth = 1;
    g_smooth_src = 1;
    g_hud = -1;
    g_use_joy = -1;
    g_flip = 0;
    g_cx = {};
    for (auto& k : g_keys) k = {};
    g_nkeys = 0;
    g_stop_level = nullptr;
    g_look_script = nullptr;
    g_demo_loops = 0;
    g_av_check = 0;
    g_keep_window = 0;
    g_packs_data = nullptr;
}
