// Start-up after the command line: finding the game's data folder, choosing
// the run mode and resolving the run's limits. The platform calls go through
// a replaceable record so the first-run flow can be driven without dialogs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/options.h"
#include "chain/chain_options.h"

constexpr size_t kDataDirCap = 1100;
constexpr size_t kExePathCap = 1100;

struct StartupPlatform {
    const char* (*user_dir)();
    const char* (*base_dir)();
    int (*choose_folder)(const char* initial, char* out, size_t cap);
    void (*message)(const char* title, const char* text);
    // Records the wish for a borderless fullscreen window before one exists.
    void (*set_fullscreen)(int on);
    // Asks for the simulated audio device; non-zero when there is none.
    int (*virtual_audio)(int on);
    // 1 when message boxes and the folder dialog have a desktop to appear on.
    int (*has_desktop)();
};

// The real platform. The fullscreen hook hands the wish to the window layer
// and also records it (see startup_fullscreen_wish).
StartupPlatform startup_platform_default();
int startup_fullscreen_wish();

// --av-check: 0 when accepted (or not asked for), else exit status 2 with the
// message printed.
int startup_check_av(const AppOptions& o, const StartupPlatform& p);

// 1 when the folder holds LOGOS.L96 or LEVEL01.L96, directly or in a disc
// folder (data_find_file).
int dir_has_data(const char* dir);

// Fills out (kDataDirCap bytes) with the data folder. 0 on success; -1 when
// the player cancelled the folder dialog, or no dialog could be shown (the
// messages are already given).
int startup_find_data(const AppOptions& o, const StartupPlatform& p, char* out, size_t cap);

enum RunKind { RUN_PACKS, RUN_LAUNCHER, RUN_HEADLESS, RUN_WINDOWED };

struct RunChoice {
    RunKind kind = RUN_WINDOWED;
    int attract = 0;                  // attract mode (--demo)
    char exe_path[kExePathCap] = {};  // the launcher executable, in launcher mode
    ChainOptions chain;               // pilot and game are left for later
};

// Picks the run mode for data_dir (which must outlive the choice) and checks
// the values that only matter once a mode is known. Returns 0, or the exit
// status with its message already printed (1 run-time failure, 2 usage).
int startup_choose_mode(const AppOptions& o, const char* data_dir, const StartupPlatform& p, RunChoice* out);

// Called once an interactive run that started the game from its beginning
// (the launcher, or the chain from LOGOS when there is no launcher) has
// ended normally: a folder given with --data that holds game data (made
// absolute) becomes the remembered one, as a folder picked in the dialog
// does, so that a later start without --data (the desktop menu entry)
// finds it. Written only when it changes; a file that cannot be written is
// warned about. Nothing for other runs.
void startup_remember_data(const AppOptions& o, const RunChoice& c, const StartupPlatform& p);

struct RunLimits {
    int max_deaths;
    int64_t demo_loops;
};

RunLimits startup_limits(const AppOptions& o, const RunChoice& c);

// One word naming the run kind for messages.
const char* startup_run_name(const RunChoice& c);

// ---- Start-up timeline (--verbose) ----
// The program's clock starts while its globals are set up, before main.

// Milliseconds since the program started.
double startup_ms();

// Steps of a windowed play's start the program itself reaches; the window's
// steps come from the platform (plat_start_times).
enum StartStep {
    START_DATA,     // data folder found, run mode chosen, pilot loaded
    START_DECODE,   // the first tick's picture decoded
    START_PRESENT,  // that picture presented
    START_STEPS
};
// Notes that step s was reached now; only the first note of a step counts.
// The step's time in ms since the program started.
double startup_mark(StartStep s);
// The timeline as one line, ending in a line feed: "start: process P, data D,
// window W, renderer R, decode C, present F ms after the program started;
// renderer NAME\n", each figure in ms with one decimal ("-" for a step not
// reached; process is negative: the process existed before the program's
// clock started). NAME is the renderer back end. When the system tells the
// process's processor time, "; processor P ms" follows NAME: the time used
// up to the call, which a machine busy with other work does not stretch as
// it stretches the steps.
std::string startup_timeline();

