// The command line: every option read into one plain record, the usage text,
// and the copy of the process-wide switches it sets.
#pragma once
#include <cstdint>

#include "app/switches.h"

enum PacksDevice { PACKS_ON_AUTO = 0, PACKS_ON_CPU = 1, PACKS_ON_GPU = 2 };

struct AppOptions {
    // Strings point into the argument vector, which lives for the whole run.
    const char* data = nullptr;
    int choose_data = 0;
    const char* file = nullptr;
    const char* level = nullptr;
    int segment = 0;
    int fullscreen = 0;
    int scale = 3;
    int64_t count = 0;  // 0: no tick limit
    const char* dump_frames = nullptr;
    int every = 1;
    const char* make_packs = nullptr;
    int packs_on = PACKS_ON_AUTO;
    int jobs = 0;
    uint32_t seed = 1;
    int menu = 0;
    int no_menu = 0;
    int headless = 0;
    int no_pace = 0;
    int av_check = 0;
    int one_level = 0;
    int chain = 0;
    int verbose = 0;
    int auto_look = 0;
    const char* save = nullptr;  // null: the default file; "none": memory only
    const char* pilot = "Player";
    int highest = -1;
    int highest_given = 0;
    int save_point = -1;
    int hub_between_levels = 0;
    int64_t demo_loops = 0;
    int demo_loops_given = 0;
    int difficulty_given = 0;
    int max_deaths_given = 0;
    int version = 0;  // --version: print kVersionText and end
    int help = 0;     // --help: print kUsageText on standard output and end

    // Values bound for the process-wide switches.
    int filter = -1;
    int smooth = 1;
    int hud = -1;
    CombatSwitches cx;
    ScriptedKey keys[MAX_SCRIPTED_KEYS] = {};
    int nkeys = 0;
    const char* stop_level = nullptr;
    const char* look_script = nullptr;
};

// Exact text printed on every command-line error.
extern const char* const kUsageText;

// "brinefall VERSION (revision REV)\n", printed on standard output by
// --version: the project's version and the source revision the build was
// configured from (defined in the build's generated/version.cpp).
extern const char* const kVersionText;

// Reads argv[1..argc-1] into o (which starts from its defaults). 0 on
// success, -1 on any command-line error (nothing is printed).
int options_parse(int argc, char** argv, AppOptions* o);

// Reads a --keys list; 0 when well formed (at most 64 entries are kept).
int options_parse_keys(const char* list, ScriptedKey* keys, int* nkeys);

// A run without a window, audio or launcher.
inline bool options_headless(const AppOptions& o) { return o.headless || o.dump_frames; }

// HighestLevel requested by --highest (at most 20), or -1 when none applies.
int options_highest_level(const AppOptions& o);

// Copies the switch values of o into the process-wide variables.
void options_apply_switches(const AppOptions& o);
