// Process-wide switches set by the command line and the launcher and read by
// the chain, the gameplay layer and the platform. They live in the lowest
// library so every module can see them.
#pragma once
#include <cstdint>

// Combat switches, in this order; {} gives the defaults.
struct CombatSwitches {
    int no_combat = 0;
    int bot = 0;
    int idle = 0;
    int spray = 0;
    int god = 0;
    int demo = 0;
    int difficulty = 1;
    int max_deaths = 0;
    int combat_log = 0;
};

// A scripted key press: the tick it fires at and its key code.
struct ScriptedKey {
    int64_t tick;
    int code;
};

enum ScriptedKeyCode { KEY_SCRIPT_ESC = 1, KEY_SCRIPT_F2 = 2, KEY_SCRIPT_SKIP = 3, KEY_SCRIPT_F5 = 5 };
constexpr int MAX_SCRIPTED_KEYS = 64;

extern int g_filter_cli;   // -1 not given, 0 nearest, 1 linear, 2 smooth
extern int g_smooth;       // draw frames between ticks
extern int g_smooth_src;   // source of in-between video
extern int g_hud;          // -1 not given, 0 pixel look, 1 classic, 2 alt
extern int g_use_joy;      // -1 unset; any non-zero value allows joystick aiming
extern int g_flip;         // invert vertical aim
extern CombatSwitches g_cx;
extern ScriptedKey g_keys[MAX_SCRIPTED_KEYS];
extern int g_nkeys;
extern const char* g_stop_level;   // stem, or null
extern const char* g_look_script;  // camera script text, or null
extern int64_t g_demo_loops;       // attract passes after which a headless run stops (0 none)
extern int g_av_check;
extern int g_keep_window;          // the launcher keeps the platform up between games
extern const char* g_packs_data;   // data folder for the packs page, or null

// Puts every switch back to its initial value.
void switches_reset();
