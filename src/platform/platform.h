// The platform layer: the only code that talks to SDL3. Everything else sees
// plain types and these functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/vertex.h"

// ---- Files, folders, dialogs, threads and clocks ----

// Per-user data folder ending in a separator; "" when unavailable.
const char* plat_user_dir();
// The program's own folder ending in a separator; "" when unknown.
const char* plat_base_dir();
// 1 when dir holds an entry equal to name ignoring case; its path goes to out.
int plat_find_file(const char* dir, const char* name, char* out, size_t cap);
// Modal open-folder dialog: 1 with the chosen path in out; 0 when cancelled
// or timed out; -1 when no dialog could be shown (no display, or neither the
// desktop portal nor a helper program such as zenity).
int plat_choose_folder(const char* initial, char* out, size_t cap);
void plat_message(const char* title, const char* text);
// 1 when a desktop is there for message boxes and dialogs: SDL's video
// driver is one that shows them (plat_driver_shows_desktop); 0 without one
// (a terminal without a display, or SDL's offscreen and dummy drivers).
int plat_has_desktop();
// 1 for the names of SDL's video drivers that show windows, message boxes
// and dialogs on a desktop ("windows", "x11", "wayland", "cocoa"); 0 for the
// others ("offscreen", "dummy", "kmsdrm" ...), unknown names and null.
int plat_driver_shows_desktop(const char* driver);

struct PlatThread;
// Runs fn on a new thread "bf-worker"; when no thread can be made, runs it to
// completion on the caller and returns null.
PlatThread* plat_thread_start(int (*fn)(void*), void* arg);
void plat_thread_join(PlatThread* t);
int plat_cpu_count();
// Runs the program argv[0] (a path) with argv (null-terminated), no shell,
// with this process's environment plus env ("NAME=value", replacing NAME;
// null: unchanged); standard output and error go to log_path (null: the
// null device). Waits for it; its exit status, or -1 when it could not be
// run or ended by a signal.
int plat_run_program(const char* const* argv, const char* log_path, const char* env);
// 1 where the release carries the interpolation program (the rife folder);
// 0 on Windows, whose release has no build of it.
int plat_rife_ships();
// Called first in main. On Windows the program has no console of its own
// (a player sees none): started from a console, its standard output and
// error that lead nowhere are joined to that console, so --help and the
// messages reach it; output already sent to a file or pipe stays there.
// Nothing elsewhere.
void plat_console_attach();

int plat_save_bmp(const uint32_t* pixels, int w, int h, const char* path);
// Writes an opaque picture (0x00RRGGBB) as a PNG; 0 or -1.
int plat_save_png(const uint32_t* pixels, int w, int h, const char* path);
uint64_t plat_time_ms();
void plat_delay_ms(uint32_t ms);

// ---- Window and presentation ----
// Pictures are 32-bit words, rows top to bottom, pitch = width * 4 bytes:
// opaque ones 0x00RRGGBB (top byte ignored), layered ones 0xAARRGGBB.

// HudVertex and WarpVertex: data/vertex.h.

// Asks the next present to write the whole window as it is shown (output
// resolution, with the HUD) as a PNG at path (copied); a later call replaces
// a request not served yet, and plat_shutdown drops it.
void plat_window_shot(const char* path);
// The outcome of the last window shot once a present served it: 1 written,
// -1 failed, with its path in *path (valid until the next request); 0 while
// none is served or after it was taken.
int plat_window_shot_taken(const char** path);

// Opens SDL, the window (w*scale x h*scale, resizable, letterboxed to w x h;
// made smaller, with the same aspect, when that does not fit the primary
// display's usable area, which is said on standard error), the renderer,
// audio at rate Hz (SDL's silent dummy device, with a line on standard
// error, when no sound device opens); the joysticks and gamepads are looked
// for by the first plat_quit_requested after the first present, so that
// they never delay the first picture.
// 0 or -1.
int plat_init(int w, int h, int scale, int rate, const char* title);
// The initial window size for a w x h frame at scale inside a usable display
// area of uw x uh pixels (either 0 = unknown): w*scale x h*scale when it
// fits, else the largest size of the frame's aspect that does. 1 when the
// size was reduced, else 0.
int plat_fit_window(int w, int h, int scale, int uw, int uh, int* out_w, int* out_h);
void plat_shutdown();
int plat_is_up();
// When the last plat_init reached its steps, in nanoseconds on
// std::chrono::steady_clock (0: not reached): SDL's video started, the window
// made, the renderer made, the audio device open, the input devices open.
// renderer names the renderer back end ("" before one exists).
struct PlatStartTimes {
    int64_t video_ns, window_ns, renderer_ns, audio_ns, input_ns;
    char renderer[32];
};
void plat_start_times(PlatStartTimes* out);
// Called first in main: makes the memory a start-up fills cheap to touch.
// With glibc on Linux, blocks below 32 MB come from the main heap, which is
// grown by 24 MB at once and marked for transparent huge pages (where the
// system leaves them to the program): one page fault then maps 2 MB instead
// of 4 KB. Nothing elsewhere.
void plat_prepare_memory();
// How long this process had existed when called, in ms: its time on a
// processor and waiting for one since it was started (time asleep, e.g. on
// the disk, is not counted). -1 where the system does not say.
double plat_process_age_ms();
// The processor time all threads of this process have used since it was
// started, in ms; -1 where the system does not say.
double plat_process_cpu_ms();
// One opaque w x h picture (launcher, packs page).
void plat_present(const uint32_t* pixels, int w, int h);
// Scene (opaque; null keeps the uploaded one), overlay (alpha), then the HUD.
void plat_present_layers(const uint32_t* scene, const uint32_t* overlay, int w, int h);
// An in-between frame: video frame A blended over frame B warped through the
// cols x rows mesh, then layer, overlay and HUD. Frames are read only when gen
// changes.
void plat_present_warp(const uint32_t* a, const uint32_t* b, int gen, const WarpVertex* mesh,
                       int cols, int rows, const uint32_t* layer, const uint32_t* overlay,
                       int w, int h);
// HUD triangles drawn by the following presents (borrowed until the next
// call); atlas is 1024x1024 alpha bytes, uploaded when atlas_gen changes, or
// null to keep the uploaded one. Null pointers and zero counts remove the HUD.
void plat_set_hud(const HudVertex* v, int nv, const int* idx, int ni, const uint8_t* atlas,
                  int atlas_gen);
// An ARGB picture drawn into (x, y, dw, dh) logical pixels under the HUD
// triangles; null pixels or an empty size switch it off.
void plat_set_hud_image(const uint32_t* pixels, int w, int h, int gen, float x, float y,
                        float dw, float dh);
// Output pixels per logical pixel (1.0 without a window).
float plat_hud_scale();
// Scene filter: 0 nearest, 1 linear, 2 smooth (Catmull-Rom 2x before upload).
void plat_set_filter(int f);
// 1 when presents wait for the display's refresh: vsync was accepted and the
// first presents did not return at once (some drivers accept it and do not).
int plat_vsync();
// The display's refresh period in whole ms, 0 when unknown or without a window.
int plat_refresh_ms();
// Stores the wish; applied at once when the window exists, else by plat_init.
void plat_set_fullscreen(int on);
void plat_show_cursor(int on);

// ---- Audio ----
// Soundtrack: stereo unsigned 8-bit pairs at the rate given to plat_init.
int plat_audio_queue(const void* data, int bytes);
// Soundtrack bytes not yet played (never negative).
int plat_audio_queued();
void plat_audio_flush();
void plat_audio_clear();
// Pauses or resumes the soundtrack and the effects together.
void plat_audio_pause(int on);
// Volume 0..255 for both streams; may be set before plat_init.
void plat_set_volume(int v);
int plat_get_volume();
// Starts one effect: unsigned 8-bit mono samples (copied), vol 0..256,
// pan -256 (right silent) .. 256 (left silent).
void plat_sfx_play(const void* data, size_t len, int vol, int pan);
// A simulated audio device is not available in this build: always -1.
int plat_virtual_audio(int on);

// ---- Input ----
// Play keys, read and cleared by plat_take_keys.
constexpr int PLAT_KEY_HUB = 0x1;         // F2, gamepad back
constexpr int PLAT_KEY_RESTART = 0x2;     // F5
constexpr int PLAT_KEY_HELP = 0x4;        // F1
constexpr int PLAT_KEY_PAUSE = 0x8;       // F3, Pause, focus lost
constexpr int PLAT_KEY_MUTE = 0x10;       // F4
constexpr int PLAT_KEY_SCREENSHOT = 0x20; // F12
constexpr int PLAT_KEY_SKIP = 0x40;       // Enter without Alt, gamepad north
constexpr int PLAT_KEY_HUD = 0x80;        // F6
constexpr int PLAT_KEY_SOURCE = 0x100;    // F7
constexpr int PLAT_KEY_RECORD = 0x200;    // F9
constexpr int PLAT_KEY_WINDOW_SHOT = 0x400;  // Shift+F12
// Menu keys, read and cleared by plat_take_menu_input.
constexpr int PLAT_MKEY_ENTER = 0x1;
constexpr int PLAT_MKEY_BACKSPACE = 0x2;
constexpr int PLAT_MKEY_ESCAPE = 0x4;
constexpr int PLAT_MKEY_UP = 0x8;
constexpr int PLAT_MKEY_DOWN = 0x10;
constexpr int PLAT_MKEY_F8 = 0x20;
// Buttons of plat_mouse, plat_take_presses, plat_joystick and plat_gamepad.
constexpr int PLAT_BTN_LEFT = 0x1;
constexpr int PLAT_BTN_RIGHT = 0x2;
constexpr int PLAT_BTN_MIDDLE = 0x4;

// Drains the event queue; 1 when the window's close was asked for in this
// drain, or Q was pressed while text input is off.
int plat_quit_requested();
int plat_close_requested();
int plat_take_keys();
int plat_skip_requested();
int plat_act_requested();
int plat_any_input();
// Buttons pressed within window_ms of now; forgets all presses.
int plat_take_presses(unsigned window_ms);
// Pointer in frame pixels and held buttons; 0 when unavailable.
int plat_mouse(int* x, int* y, int* buttons);
int plat_ctrl_held();
// Raw axes 0/1 and buttons 0..2 of the joystick; 0 without one.
int plat_joystick(int* x, int* y, int* buttons);
// Scaled left stick and fire buttons of the gamepad; 0 without one or
// while it has not been used since the mouse last moved.
int plat_gamepad(int* x, int* y, int* buttons);
// Menu mode: text input on, gamepad drives the pointer, Q does not quit.
void plat_text_input(int on);
// One menu read: typed text (cap bytes with the NUL), menu keys, and the
// left button's pressed / released latches and held state.
void plat_take_menu_input(char* text, size_t cap, int* keys, int* pressed, int* released,
                          int* down);
// Gamepad stick scaling: dead zone 6500, full deflection +-32767.
int plat_scale_stick(int v);

// ---- Gameplay recording ----
// The window's picture (full output size, even sides, 60 frames per second)
// and the mixed sound, encoded by ffmpeg from the search path into
// "brinefall-YYYYMMDD-HHMMSS.mp4" in the user folder.

// F9: stops a running recording (0), else starts one: 1 started, -1 not
// started (plat_record_msg may say why). Neither waits for ffmpeg: a stop
// returns at once ("SAVING RECORDING") and the MP4 is finished by another
// thread; plat_shutdown waits for it.
int plat_record_toggle();
// Status text of the last start or stop for a toast; null when none.
const char* plat_record_msg();
// Once a stopped recording has been finished: its toast text ("SAVED ..."
// or "RECORDING SAVE FAILED"), given once; null otherwise. Main thread.
const char* plat_record_news();
// 1 while a recording runs.
int plat_recording();
