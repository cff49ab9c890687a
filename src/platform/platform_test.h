// Test-only hooks into the platform layer: read back what the window showed,
// run the effect mixer directly, look at the voices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// While on, every present keeps a copy of the whole window (at output
// resolution, 0x00RRGGBB) read back just before it is shown.
void plat_debug_capture(int on);
// The last kept picture; 0 when none.
int plat_debug_read_window(std::vector<uint32_t>* pixels, int* w, int* h);
// Resizes the window and waits for it to take the size.
void plat_debug_resize_window(int w, int h);
int plat_debug_fullscreen();
// Off: SDL scales every picture itself, as it does on other renderers; on
// (the default): opaque pictures are scaled here where that gives SDL's
// pixels.
void plat_debug_soft_direct(int on);
// The renderer's SDL name ("software", "opengl", ...); "" without a window.
std::string plat_debug_renderer_name();
// Overrides the GPU device check of the next plat_init: 0 none, 1 one there,
// -1 back to looking at the device nodes.
void plat_debug_gpu_device(int present);
// Overrides whether the next plat_init's window is shown on a display (SDL's
// offscreen and dummy drivers show nothing): 0 no, 1 yes, -1 back to asking
// the video driver.
void plat_debug_display_shown(int shown);
// 1 when a GL renderer string names a software rasteriser.
int plat_debug_software_rasteriser(const char* gl_renderer);

// Runs the effect mixer for frames stereo frames into out (S16, left first)
// under the effect stream's lock, as the audio thread would.
void plat_debug_mix(int16_t* out, int frames);
// Stereo frames the device has taken from the effect stream since the audio
// opened: the device's own count of the time it played, at the stream rate,
// which the soundtrack shares. 0 without the effect stream.
uint64_t plat_debug_effect_frames();
struct PlatDebugVoice {
    size_t length, position;
    int left, right;
};
// Voice i of 16; false when i is out of range.
bool plat_debug_voice(int i, PlatDebugVoice* v);
// Warp count of the gamepad menu cursor since the last event drain.
int plat_debug_warps();

// Events pushed into SDL's queue as a user's devices would send them.
enum class PlatTestKey { enter, kp_enter, escape, up, down, backspace, space, q, a, pause,
                         f1, f2, f3, f4, f5, f6, f7, f8, f9, f11, f12 };
void plat_debug_key(PlatTestKey k, bool alt, bool repeat);
// The same with modifier bits held: PLAT_TEST_SHIFT, PLAT_TEST_ALT.
constexpr unsigned PLAT_TEST_SHIFT = 0x0001, PLAT_TEST_ALT = 0x0100;
void plat_debug_key_with(PlatTestKey k, unsigned mods, bool repeat);
void plat_debug_text(const char* utf8);
// button 1 left, 2 middle, 3 right (SDL's numbering).
void plat_debug_mouse_button(int button, bool down);
void plat_debug_mouse_motion(float x, float y);
void plat_debug_focus_lost();
void plat_debug_quit_event();
// Moves the BF_TEST_VPAD timetable on by the given seconds.
void plat_debug_advance_test_pad(int seconds);
// 1 when a gamepad is open.
int plat_debug_has_gamepad();
// The window's actual fullscreen state.
int plat_debug_window_fullscreen();

// Fixes plat_time_ms at ms (from then on until the next call), so that a
// run's pacing of presents can be replayed exactly; a negative ms gives the
// clock back to SDL.
void plat_debug_set_time(int64_t ms);

// Forgets the user folder, so that the next plat_user_dir asks SDL again.
void plat_debug_forget_user_dir();

// The running or last recording: video frames sent to the encoder, the
// longest time one present spent reading back and writing them (ns), and
// its base path (user folder + "brinefall-" + time stamp).
uint64_t plat_debug_record_frames();
uint64_t plat_debug_record_worst_capture_ns();
std::string plat_debug_record_base();
// Waits until a stopped recording is finished (its files, frames and message).
void plat_debug_record_wait();
// The window's title; "" without a window.
std::string plat_debug_window_title();
