// The video side's state and the pieces shared between its files: window,
// renderer choice, start-up and shutdown (platform_window.cpp), the texture
// helpers and the plain and layered presents (platform_present.cpp), the HUD
// (platform_hud.cpp), the in-between warp (platform_warp.cpp) and the test
// hooks (platform_debug.cpp). Only these files include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "data/frame.h"
#include "data/vertex.h"
#include "platform/platform_sdl.h"
#include "platform/platform_soft.h"

// A pixel buffer taken with calloc: a large one arrives as untouched zero
// pages, so neither allocating nor clearing it walks the memory, and only
// the pages that are drawn on are ever made. resize gives a cleared buffer
// of the new size (contents are not kept; failure throws std::bad_alloc),
// clear frees it. Moving hands the memory over and frees what the target held.
class Pixels {
public:
    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    Pixels(Pixels&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    Pixels& operator=(Pixels&& o) noexcept {
        if (this != &o) {
            std::free(p_);
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~Pixels() { std::free(p_); }
    void resize(size_t n) {
        clear();
        if (!n) return;
        p_ = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
        if (!p_) throw std::bad_alloc();
        n_ = n;
    }
    void clear() {
        std::free(p_);
        p_ = nullptr;
        n_ = 0;
    }
    size_t size() const { return n_; }
    uint32_t* data() { return p_; }
    uint32_t& operator[](size_t i) { return p_[i]; }

private:
    uint32_t* p_ = nullptr;
    size_t n_ = 0;
};

struct Tex {
    SDL_Texture* t = nullptr;
    int w = 0, h = 0;
};

// A window shot (plat_window_shot): the path asked for, and the outcome of
// the last one a present served.
struct WindowShot {
    bool pending = false;
    std::string path;
    int result = 0;  // 1 written, -1 failed, 0 none to report
};

// What the user or the caller asked for, kept across windows: plat_init
// applies the fullscreen wish, every present reads the filter. soft_direct
// off leaves all scaling and blending to SDL (a test hook).
struct VideoSettings {
    int fullscreen = 0;
    int filter = 2;
    bool soft_direct = true;
};

// Everything one window lives with, from plat_init to plat_shutdown, which
// releases the SDL objects and then assigns a fresh record.
struct VideoState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    char title[128] = "";
    int lw = 0, lh = 0;
    int frame_w = FRAME_W, frame_h = FRAME_H;
    int vsync = 0;
    // Presents timed to tell whether vsync really blocks: some drivers
    // accept it and return at once.
    int timed_presents = 0;
    uint64_t present_ns = 0;
    int vsync_blocks = 1;
    // The joystick and gamepad subsystem and the devices wait until a
    // present has shown a picture and the caller reads input again.
    bool input_due = false;
    bool presented = false;  // SDL_RenderPresent has run for this window
    bool test_pad = false;  // BF_TEST_VPAD was set at plat_init

    Tex plain, scene, overlay, layer, video_a, video_b, atlas, hud_image;
    int scene_filter = -1;  // filter the scene texture was built for
    Pixels scene_up, scene_mid;  // Catmull-Rom result and work
    const uint32_t* last_scene = nullptr;
    int last_w = 0, last_h = 0;

    // Warp: uploaded pair and mesh arrays.
    bool pair_valid = false;
    int pair_gen = 0, pair_w = 0, pair_h = 0, pair_filter = -1;
    Pixels warp_up, warp_mid;
    std::vector<SDL_Vertex> mesh;
    std::vector<int> mesh_idx;
    int mesh_cols = 0, mesh_rows = 0;

    // HUD.
    const HudVertex* hud_v = nullptr;
    int hud_nv = 0;
    const int* hud_idx = nullptr;
    int hud_ni = 0;
    std::vector<SDL_Vertex> hud_sdl;
    bool atlas_loaded = false;
    int atlas_gen = 0;
    bool image_on = false;
    SDL_FRect image_rect{};
    int image_gen = 0;

    // SDL's software renderer: the HUD triangles and the warp mesh are drawn
    // on the processor (platform_soft.cpp) and shown as pictures.
    bool soft = false;
    std::vector<uint8_t> atlas_alpha;        // the uploaded atlas
    Pixels hud_px;                           // output-sized, premultiplied
    Tex hud_tex;
    SoftBox hud_box;                         // what hud_px and hud_tex hold
    bool hud_tex_stale = false;              // hud_px was drawn into the window, not sent to hud_tex
    std::vector<SoftBox> hud_parts;          // the parts of hud_box drawn over the output
    std::vector<HudVertex> hud_drawn_v;      // what hud_px was drawn from
    std::vector<int> hud_drawn_idx;
    float hud_drawn_at[3] = {0, 0, 0};       // scale, x and y offset
    int hud_drawn_gen = -1;
    Pixels warp_a, warp_b, warp_pic;
    Tex warp_tex;
    // The scaler's work for opaque pictures scaled on the processor
    // (video_own_stretch).
    Pixels stretch_work;
    bool scene_tex_stale = false;  // the scene was last shown scaled here, not from g_v.scene
    bool scene_up_ready = false;   // scene_up holds the enlargement of the scene shown last

    WindowShot shot;
};

extern VideoState g_v;
extern VideoSettings g_vset;
// Test override of the GPU device check (plat_debug_gpu_device): -1 look at
// the device nodes, 0 none, 1 one there.
extern int g_gpu_device;
// Test override of whether the window is shown (plat_debug_display_shown):
// -1 ask the video driver, 0 no, 1 yes.
extern int g_display_shown;

// ---- Textures and presenting (platform_present.cpp) ----

SDL_ScaleMode video_scale_mode(int filter);
void video_tex_free(Tex& x);
// Makes x a w x h texture of the given kind; false (with SDL's error set)
// when it cannot be created. An existing texture of that size is kept.
bool video_tex_ensure(Tex& x, SDL_PixelFormat fmt, SDL_TextureAccess access, int w, int h);
// A streaming texture as video_tex_ensure, with the scale and blend modes
// set when it is made; false after printing "texture: ...".
bool video_tex_ensure_or_say(Tex& x, SDL_PixelFormat fmt, int w, int h, SDL_ScaleMode scale,
                             SDL_BlendMode blend);
// Letterboxes a w x h frame when that is not the logical size already.
void video_follow_logical_size(int w, int h);
// The 2w x 2h Catmull-Rom result and the 2w x h work buffer for a w x h
// picture; false (both freed) when they cannot be had.
bool video_resize_buffers(Pixels& up, Pixels& mid, int w, int h);
// Uploads one opaque picture to t, enlarged 2x first with the smooth filter
// (straight into the texture's own pixels where they are laid out as the
// enlargement's rows; up is then unused).
void video_upload_scene(SDL_Texture* t, const uint32_t* px, int w, int h, bool smooth, Pixels& up,
                        Pixels& mid);
// With SDL's software renderer some drawing is done here straight into the
// window's surface, giving SDL's own pixels in less time: the window
// surface, when its pixels are 0x??RRGGBB words; else null (SDL draws).
SDL_Surface* video_soft_surface();
// With SDL's software renderer and a linear filter an opaque picture is
// scaled here (upscale_linear) into the window's surface. True, with the
// window rectangle the logical area fills, when that can be done: the
// rectangle is whole pixels at an exact scale on a video_soft_surface.
bool video_own_stretch(SDL_Rect* out);
// Draws what is queued, then scales the opaque sw x sh picture px into out
// (from video_own_stretch); false (the picture not drawn) when it cannot.
bool video_draw_stretched(const uint32_t* px, int sw, int sh, const SDL_Rect& out);
// Clears the output before an opaque picture is drawn over its letterbox,
// unless the software renderer's letterbox is the whole output: the picture
// then covers every pixel the clear would write.
void video_clear_for_opaque();
// Uploads a w x h layer of 0xAARRGGBB words to the texture x and draws it
// over what is drawn so far. Clear pixels change nothing under the layer's
// blend, so a clear layer is neither sent nor drawn, and on the software
// renderer, scaling a nearest-read layer by a whole number, only the box of
// its other pixels is.
void video_draw_layer(const Tex& x, const uint32_t* px, int w, int h, bool nearest);
// The recording capture, the test read-back, a window shot asked for and
// SDL_RenderPresent, timing the first presents after vsync was turned on.
void video_finish_frame();
// Reads the whole window as drawn so far (output resolution, 0x00RRGGBB)
// into pixels; false when it cannot.
bool video_read_window(std::vector<uint32_t>* pixels, int* w, int* h);

// ---- HUD (platform_hud.cpp) ----

// The HUD image, then the HUD triangles, over what is drawn so far.
void video_draw_hud();

// ---- Test hooks (platform_debug.cpp) ----

// While plat_debug_capture is on, keeps a copy of the whole window as it is
// about to be shown.
void video_keep_window();
