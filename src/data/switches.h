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

// Picture and input switches; {} gives the defaults.
struct ViewSwitches {
    int filter_cli = -1;  // -1 not given, 0 nearest, 1 linear, 2 smooth
    int smooth = 1;       // draw frames between ticks
    int smooth_src = 1;   // source of in-between video
    int hud = -1;         // -1 not given, 0 pixel look, 1 classic, 2 alt
    int use_joy = -1;     // -1 unset; any non-zero value allows joystick aiming
    int flip = 0;         // invert vertical aim
};

// Switches of scripted and checked runs; {} gives the defaults.
struct ScriptSwitches {
    ScriptedKey keys[MAX_SCRIPTED_KEYS] = {};
    int nkeys = 0;
    const char* stop_level = nullptr;   // stem, or null
    const char* look_script = nullptr;  // camera script text, or null
    int64_t demo_loops = 0;             // attract passes after which a headless run stops (0 none)
    int av_check = 0;
};

// Launcher switches; {} gives the defaults.
struct LauncherSwitches {
    int keep_window = 0;              // the launcher keeps the platform up between games
    const char* packs_data = nullptr;  // data folder for the packs page, or null
};

// The initial value of each group.
constexpr ViewSwitches VIEW_SWITCHES_DEFAULT{};
constexpr CombatSwitches COMBAT_SWITCHES_DEFAULT{};
constexpr ScriptSwitches SCRIPT_SWITCHES_DEFAULT{};
constexpr LauncherSwitches LAUNCHER_SWITCHES_DEFAULT{};

extern ViewSwitches g_view_switches;
extern CombatSwitches g_cx;
extern ScriptSwitches g_script_switches;
extern LauncherSwitches g_launcher_switches;

// The switches by their own names: each is a field of its group above.
extern int& g_filter_cli;
extern int& g_smooth;
extern int& g_smooth_src;
extern int& g_hud;
extern int& g_use_joy;
extern int& g_flip;
extern ScriptedKey (&g_keys)[MAX_SCRIPTED_KEYS];
extern int& g_nkeys;
extern const char*& g_stop_level;
extern const char*& g_look_script;
extern int64_t& g_demo_loops;
extern int& g_av_check;
extern int& g_keep_window;
extern const char*& g_packs_data;

// Puts every switch back to its initial value.
void switches_reset();
