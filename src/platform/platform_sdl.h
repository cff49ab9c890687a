// Shared state of the platform layer's own files (window, audio, input).
// Included only inside src/platform: it brings in SDL.
#pragma once
#include <SDL3/SDL.h>

// Window side (platform_window.cpp).
SDL_Window* plat_sdl_window();
SDL_Renderer* plat_sdl_renderer();
// Frame size used to clamp pointer positions: the last presented size.
void plat_frame_size(int* w, int* h);
// F11 / Alt+Enter: flips the fullscreen wish and applies it.
void plat_toggle_fullscreen();

// Audio side (platform_audio.cpp), called by plat_init / plat_shutdown.
int plat_audio_open(int rate);      // 0 (silent when no device opens), or -1 after "audio: ..."
void plat_audio_close_effects();    // effect stream and voice buffers
void plat_audio_close_device();     // soundtrack stream and device
SDL_AudioDeviceID plat_audio_device();

// Input side (platform_input.cpp).
void plat_input_open(bool test_pad);  // joystick, gamepad and (asked for) the test pad
// Called by every event drain (plat_quit_requested): once a present has
// shown a picture, starts what plat_init leaves until then (joysticks,
// gamepads), so that neither that picture nor its present waits for it.
void video_start_deferred();
void plat_input_close();

// The window title given to plat_init (the recorder restores it).
const char* plat_sdl_title();

// Recorder side (platform_record.cpp): every present calls the frame capture
// just before SDL_RenderPresent, and shutdown stops a running recording.
void plat_record_capture_frame();
void plat_record_stop_running();
