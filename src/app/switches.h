// The process-wide switches that the command line (AppOptions) and the
// launcher set, one plain record per kind; g_app (app/app_state.h) holds
// them for the run.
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
    int smooth_src = 1;   // source of in-between video: 0 pre-rendered, 1 motion, 2 motion on the GPU (F7)
    int hud = -1;         // -1 not given, 0 pixel look, 1 classic, 2 alt (follows F6 once given)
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
    int keep_window = 0;               // the launcher keeps the platform up between games
    const char* packs_data = nullptr;  // data folder for the packs page, or null
};
