// The windowed play loop: one play of the scene chain in the window. It feeds
// the chain's audio into the platform's soundtrack queue, steps the chain at
// 15 ticks per second paced against the audio actually played (the queue is
// the clock, so video never runs ahead of sound), handles the function keys,
// pause and skip, and prints the end report.
//
// The caller runs play_init once, then play_tick with a short sleep between
// calls until it returns non-zero, then play_finish. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "chain/chain_options.h"

struct Chain;
struct Game;
struct Smooth;
struct InputState;
struct SpriteLayer;

// What the chain's audio callback writes to: bytes queued since the last
// clear and the tick time of that clear give the audio clock.
struct AudioSink {
    int64_t queued_total;   // bytes queued since the last clear
    int64_t base_ms;        // tick time at the last clear
    const int64_t* ticks;   // the loop's tick count
    int sink_on;            // paced runs queue audio, unpaced ones drop it
};

struct PlayLoop {
    Chain* chain;
    Game* game;  // null with --no-combat
    AudioSink sink;
    int64_t ticks;       // ticks stepped
    int64_t tick_limit;  // 0 = none
    int paced;
    int status;  // what play_finish returns; 1 after a chain error
    int drain_calls;
    int ended;
    int paused;
    int help;
    int pause_redraws;
    int presented;  // a frame has been presented
    int unsaved_told;  // the player was told that the progress file cannot be written
    int verbose;    // --verbose: the first present and, every 10 s, the running figures are reported

    // Smooth video: pack readers for in-between pictures, or null.
    Smooth* smooth;
    Smooth* smooth_motion;
    // In-between state of the presentation between ticks.
    int between_count;  // in-between pictures available for this tick
    int between_drawn;  // the highest one drawn
    int between_kind;   // 0 none, 1 video, 2 free-look camera
    Smooth* between_active;  // the reader the pictures come from
    float last_fraction;     // of the tick, at the last in-between drawn
    int effects;             // gameplay effects move between the ticks
    uint64_t tick_ms;        // last tick present
    uint64_t present_ms;  // last present of any kind

    uint64_t start_ms;
    // The running report of --verbose: when the last one was printed and
    // the present count then.
    uint64_t report_ms;
    unsigned report_presents;
    // Since the last running report: the longest play_tick call and the
    // longest time from the end of one call to the start of the next (the
    // caller's sleep plus any time the process was not running), in ms.
    uint64_t call_end_ms;
    uint64_t span_call_ms;
    uint64_t span_gap_ms;
};

// Puts the one game's process state back (app_play_reset) and starts the
// play. 0, or 1 on failure with everything released.
int play_init(PlayLoop* pl, const ChainOptions& opt, int scale, int64_t tick_limit, int paced);
// 0 to continue, non-zero to end.
int play_tick(PlayLoop* pl);
// How long the caller sleeps before the next play_tick, in ms: a paced play
// until its next tick or video in-between is due (2 to 4 ms); longer while
// paused (the pause screen only needs keeping alive) and while draining.
unsigned play_sleep_ms(const PlayLoop* pl);
// Titles of the message boxes about the game's files: files that are there
// but cannot be read, and files that are not there at all.
constexpr const char* kDataDamagedTitle = "Brinefall - game data damaged";
constexpr const char* kDataMissingTitle = "Brinefall - game data not found";
// Title of the message box shown, with the play paused, the first time the
// pilot's progress file cannot be written.
constexpr const char* kProgressUnsavedTitle = "Brinefall - progress not saved";
// When data errors were reported since play_init, tells the player through
// g_app.play_message before the window closes which file it was (the first
// one named) and what to do, in a line of advice also printed on standard
// error (where the error lines themselves are): the "not found" title, the
// folder looked in and what it should hold when only missing files were
// reported, else the "damaged" title and to copy the file again. 1 when a
// box was asked for.
int play_show_data_error();
// Prints the end report, releases everything and returns the status.
int play_finish(PlayLoop* pl);

// The chain's audio callback; arg is an AudioSink. Null bytes clear the queue.
void sink_audio(void* arg, const uint8_t* bytes, size_t len);

// Level factor (0..256) of a volume or pan in hundredths of a decibel.
int sfx_volume_factor(int volume);
int sfx_pan_factor(int pan);
// The gameplay layer's sound callback: volume and pan in hundredths of a
// decibel, played through the effect voices.
void sfx_out(void* arg, const void* sample, size_t len, int volume, int pan);

// Live player input: pointer, joystick and gamepad mapped to frame pixels.
void aim_read(InputState* in);
// The gameplay layer's input callback for a live player.
void input_mouse(void* user, Game* game, SpriteLayer* layer, InputState* in);

// The toast after F9, from plat_record_toggle's answer (1 started, 0 stopped,
// -1 not started) and plat_record_msg's text (null or empty when none).
const char* play_record_toast(int toggled, const char* msg);
// The next HUD look after F6 (classic -> alt -> original -> classic) and the
// toast text announcing it.
int play_next_hud_look(int look);
const char* play_hud_toast(int look);
// Applies F6: the look moves on, a --hud choice follows, the pilot record
// (when there is one) keeps it, and the toast announces it.
void play_cycle_hud(PlayLoop* pl);
