// The application's process state in one record, g_app: what the run was
// started with, the switches that the command line and the launcher set,
// the state a windowed play keeps outside its PlayLoop, and the composer's
// state and pictures. Only src/app (and the programs and tests that drive
// it) reads it; main thread only.
//
// Two lifetimes live in the record. The switches and the message hook last
// for the whole run: the launcher's games share them (each game sets the
// combat switches and the pilot's controls itself). The play and composer
// parts are one game's: play_init puts them back with app_play_reset, so a
// game shows nothing of the one played before it in the same window.
// app_state_reset puts both back as at start-up; the run's start-up record,
// the HUD picture key (which only rises) and the scratch pictures are never
// put back.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "app/switches.h"
#include "chain/chain.h"
#include "game/game.h"
#include "hud/vg.h"
#include "progress/save.h"
#include "smooth/smooth.h"

// Audio/video timing statistics of paced runs with --av-check.
struct AvStats {
    long measurements = 0;
    long flushes = 0;                   // audio queue clears (jumps)
    double min_ms = 0, max_ms = 0;      // audio position minus frame time
    double worst_ms = 0;                // largest |offset| within 30 ticks of a flush
    long ticks_since_flush = 0;
    double span_max_ms = 0;             // largest |offset| since the last running report (--verbose)
};

// What the run was started with, filled by app_main and start-up; no reset
// puts it back. The run's chain options point into the options, the data
// folder and the pilot's record for the whole run.
struct RunState {
    AppOptions opts;                // the command line
    char data_dir[kDataDirCap] = {};
    RunChoice choice;               // the run mode and its chain options
    Progress progress{};            // the pilot's record (see load_progress in app.cpp)
    // The wish for a borderless fullscreen window, recorded before a window
    // exists (startup_fullscreen_wish).
    int fullscreen_wish = 0;
    // The bot's memory, shared by every Game the run plays (input_bot).
    BotMemory bot;
    // When each start-up step was reached (startup_mark), in ms since the
    // program started; NaN before.
    double start_marks[START_STEPS] = {NAN, NAN, NAN};
};

// What a windowed play keeps outside its PlayLoop; {} as at start-up.
struct PlayState {
    int muted = 0;
    int volume_saved = 255;         // volume before muting
    int hud_on = 1;                 // HUD look in use: 0 original, 1 classic, 2 alt
    Progress* hud_save = nullptr;   // the pilot record that receives HUD changes (borrowed)
    int live_aim = 0;               // the crosshair follows the live pointer
    int can_skip = 0;               // the skip key applies now (HUD hint)
    AvStats av;
};

// What the composer keeps from one present to the next; {} as at start-up.
struct ComposerState {
    // The pixel HUD picture upscaled 2x and 4x, redone only when its
    // generation changes.
    std::vector<uint32_t> hud2x, hud4x;
    int hud_image_gen = 0;
    bool hud_image_ready = false;
    // The warp of a motion in-between drawn by the next present: the two
    // video frames and their generation (the mesh and the moving layer are
    // in the pictures, rewritten before every use).
    const uint32_t* warp_a = nullptr;
    const uint32_t* warp_b = nullptr;
    bool warp_pending = false;
    int warp_gen = 0;
    // The scene uploaded last is the tick's own picture (not an in-between).
    bool tick_scene_up = false;

    char toast[160] = {};
    uint64_t toast_until = 0;

    // What the last present showed of the things that change between ticks
    // without a new picture: the HUD look, the aim, the skip hint and the
    // toast.
    struct Shown {
        int look = -1;
        float aim_x = 0, aim_y = 0;
        int skip_hint = 0;
        uint64_t toast_until = 0;  // of the toast shown, 0 for none
        bool operator==(const Shown&) const = default;
    } shown;

    // Fraction (0..1) of the tick that the current scene picture shows; 0
    // for tick pictures.
    float scene_t = 0;
    // Fraction (0..1) at which the gameplay effects of the current scene
    // picture were drawn, so that the overlay and the target boxes shake
    // with it; 0 for tick pictures.
    float effects_t = 0;
    // Presents of any kind, tick frames presented, in-between pictures shown.
    unsigned presents = 0, presented = 0, between = 0;

    // The vector HUD's triangles of the last present; the platform borrows
    // them until the next one (app_play_reset makes it let go first).
    VgBatch hud_batch{};
};

// The composer's pictures: scratch space written in full before every use,
// so no reset touches it. Each outlives the present that hands it to the
// platform.
struct ComposerPictures {
    uint32_t overlay[FRAME_PIXELS];     // the overlay handed to the platform
    uint32_t scene[FRAME_PIXELS];       // the scene picture drawn between ticks
    uint32_t pause_base[FRAME_PIXELS];  // the dimmed frame under the pause screen
    WarpVertex mesh[SMOOTH_MESH_VERTICES];
    uint32_t warp_layer[FRAME_PIXELS];  // the moving layer over a warped in-between
    float box_offsets[2 * HUD_MAX_BOXES];  // where target boxes move in an in-between: (dx, dy) per box
};

// Shows a message box to the player: plat_message when a desktop can show one.
void app_desktop_message(const char* title, const char* text);

struct AppState {
    // The switches, set by the command line and by the launcher.
    CombatSwitches cx;
    ViewSwitches view;
    ScriptSwitches script;
    LauncherSwitches launcher;
    // Shows a message box to the player (title, text); tests replace it.
    void (*play_message)(const char* title, const char* text) = app_desktop_message;
    // Names the pixel HUD picture to the platform, which keeps the picture
    // uploaded last while its window stays up (across the launcher's games):
    // it rises with every new picture and no reset puts it back, so a key
    // never names two pictures.
    int hud_picture_key = 0;
    // The run's start-up record.
    RunState run;

    // One game's.
    PlayState play;
    ComposerState composer;

    // Scratch, for the whole run.
    ComposerPictures pictures;
};

extern AppState g_app;

// Puts the switches and the message hook back as at start-up, then the one
// game's part (app_play_reset).
void app_state_reset();
// Puts the one game's part back as at start-up: the play state and the
// composer's (counters, toast, HUD picture cache, warp, HUD triangles, which
// the platform lets go of first). play_init calls it.
void app_play_reset();
