// Composition of every displayed picture of a play: the scene, the pixel
// overlay with the crosshair, and the vector HUD, handed to the platform once
// for every new tick and again between ticks at display rate. Also the pause
// and controls screens, toasts and screenshots.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlayLoop;
struct Smooth;

constexpr unsigned kToastMs = 1500;
// A path in a toast keeps at most this many of its last characters.
constexpr size_t kToastPathChars = 64;
// Shows text (copied) until now_ms + kToastMs.
void toast_show(const char* text, uint64_t now_ms);
// The toast text while it shows at now_ms, else null.
const char* toast_text(uint64_t now_ms);

// The shortest time between two presents, in ms: 2 when vsync paces them,
// else the display's refresh period (at most 15).
uint64_t present_min_gap_ms();
// Composes and presents one picture; scene null with new_tick takes the
// chain's scene, without new_tick keeps the picture already uploaded.
void present_game(PlayLoop* pl, int new_tick, const uint32_t* scene);
// After a step that produced a frame.
void present_new_tick(PlayLoop* pl);
// An in-between scene picture at fraction t of the tick drawn from src (a
// video in-between or null) with the gameplay effects at fraction L, or null
// when there is nothing to draw.
const uint32_t* scene_at(PlayLoop* pl, const uint32_t* src, float t, float L);
// Prepares the in-betweens of the tick just presented: the chain's kind of
// in-between and, for video, the pictures of the motion pack (when the
// source is motion and it has them) or else the pre-rendered pack.
void prepare_between(PlayLoop* pl);
// Sets up the warp of motion in-between `target` at fraction t (effects at L)
// for the next present (mesh, frames, moving layer); false when it cannot be
// drawn.
bool warp_between(PlayLoop* pl, Smooth* active, int target, float t, float L);
// When a call produced no new frame: in-betweens or a plain refresh.
void present_between(PlayLoop* pl);

// The pause screen, or the controls with pl->help.
void draw_pause(PlayLoop* pl);
// The pause or controls screen (overlay) drawn into a 320 x 200 picture.
void draw_pause_overlay(uint32_t* overlay, int help);

// The placement of the 4x pixel HUD picture of box (x0, y0)-(x1, y1) on the
// frame: shrunk to 0.75 toward its nearest edges.
void hud_image_place(int x0, int y0, int x1, int y1, float* x, float* y, float* w, float* h);
// Registers the pixel HUD picture (a 320 x 200 ARGB picture of which the box
// x0, y0, x1, y1 is used, right and bottom exclusive), upscaled 4x when its
// generation changes; null switches it off.
void present_hud_image(const uint32_t* image, const int box[4], int gen);

// The first "dump%04d.bmp" in dir that does not exist yet (the last one when
// all do); dir ends in a separator.
void screenshot_name(const char* dir, char* out, size_t cap);
// The same for "window%04d.png".
void window_shot_name(const char* dir, char* out, size_t cap);
// Writes a 320 x 200 frame as a BMP in dir; 0 or -1, with its message on
// standard error and a toast that names the file.
int screenshot_in(const char* dir, const uint32_t* frame);
// The same in the user folder.
int screenshot(const uint32_t* frame);
// Asks the platform for a PNG of the whole window as the next present shows
// it, named by window_shot_name in dir; the label of an earlier key is taken
// off first, so the picture shows none.
void window_shot_ask(const char* dir);
// Once a present wrote the window shot: its message on standard error and a
// toast, as for screenshots; returns 1 written, -1 failed, 0 nothing new.
int window_shot_report();
