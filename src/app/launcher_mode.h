// Launcher mode: main steps and draws the launcher screen at 60 updates a
// second and starts a windowed play for the chosen pilot whenever the
// launcher asks for it, coming back to a fresh launcher when the play ends.
// The window stays open across the games (g_app.launcher.keep_window).
#pragma once

#include "app/options.h"
#include "app/startup.h"

#include <cstddef>

// Where the launcher's per-update input comes from: the platform's menu read
// and pointer, or a script (tests).
struct LauncherInput {
    void (*take_menu_input)(char* text, size_t cap, int* keys, int* pressed, int* released, int* down);
    int (*mouse)(int* x, int* y, int* buttons);
};
LauncherInput launcher_input_default();

// Runs the launcher with the executable at choice.exe_path and the progress
// file save_path ("" keeps the pilots in memory). Returns the exit status:
// 0 when the player leaves or closes the window, 1 on a failure (message
// printed).
int launcher_run(const AppOptions& o, const RunChoice& choice, const char* save_path,
                 const LauncherInput& input = launcher_input_default());
