// The window, its renderer, every texture and the three ways a picture
// reaches the screen. The renderer works in logical (frame) coordinates and
// letterboxes into the window; textures persist and are rebuilt only when
// their size or the filter changes.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_sdl.h"
#include "platform/platform_soft.h"
#include "platform/platform_test.h"
#include "upscale/upscale.h"

namespace {

// A pixel buffer taken with calloc: a large one arrives as untouched zero
// pages, so neither allocating nor clearing it walks the memory, and only
// the pages that are drawn on are ever made. resize gives a cleared buffer
// of the new size (contents are not kept; failure throws std::bad_alloc),
// clear frees it.
class Pixels {
public:
    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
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

void tex_free(Tex& x) {
    if (x.t) SDL_DestroyTexture(x.t);
    x = Tex{};
}

struct Video {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    char title[128] = "";
    int lw = 0, lh = 0;
    int frame_w = 320, frame_h = 200;
    int vsync = 0;
    // Presents timed to tell whether vsync really blocks: some drivers
    // accept it and return at once.
    int timed_presents = 0;
    uint64_t present_ns = 0;
    int vsync_blocks = 1;
    int fullscreen = 0;
    int filter = 2;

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
    std::vector<HudVertex> hud_drawn_v;      // what hud_px was drawn from
    std::vector<int> hud_drawn_idx;
    float hud_drawn_at[3] = {0, 0, 0};       // scale, x and y offset
    int hud_drawn_gen = -1;
    Pixels warp_a, warp_b, warp_pic;
    Tex warp_tex;

    // Test read-back.
    bool capture = false;
    std::vector<uint32_t> captured;
    int cap_w = 0, cap_h = 0;
};

Video g_v;

SDL_ScaleMode scene_scale_mode(int filter) {
    return filter == 0 ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR;
}

// Makes x a w x h texture of the given kind; false (with SDL's error set)
// when it cannot be created. An existing texture of that size is kept.
bool tex_ensure(Tex& x, SDL_PixelFormat fmt, SDL_TextureAccess access, int w, int h) {
    if (x.t && x.w == w && x.h == h) return true;
    tex_free(x);
    x.t = SDL_CreateTexture(g_v.renderer, fmt, access, w, h);
    if (!x.t) return false;
    x.w = w;
    x.h = h;
    return true;
}

bool tex_ensure_or_say(Tex& x, SDL_PixelFormat fmt, int w, int h, SDL_ScaleMode scale,
                       SDL_BlendMode blend) {
    const bool had = x.t && x.w == w && x.h == h;
    if (!tex_ensure(x, fmt, SDL_TEXTUREACCESS_STREAMING, w, h)) {
        std::fprintf(stderr, "texture: %s\n", SDL_GetError());
        return false;
    }
    if (!had) {
        SDL_SetTextureScaleMode(x.t, scale);
        SDL_SetTextureBlendMode(x.t, blend);
    }
    return true;
}

void follow_logical_size(int w, int h) {
    if (w == g_v.lw && h == g_v.lh) return;
    SDL_SetRenderLogicalPresentation(g_v.renderer, w, h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    g_v.lw = g_v.frame_w = w;
    g_v.lh = g_v.frame_h = h;
}

bool resize_buffers(Pixels& up, Pixels& mid, int w, int h) {
    try {
        up.resize(size_t(4) * w * h);
        mid.resize(size_t(2) * w * h);
    } catch (const std::bad_alloc&) {
        up.clear();
        mid.clear();
        return false;
    }
    return true;
}

void debug_keep_window() {
    if (!g_v.capture) return;
    SDL_Renderer* r = g_v.renderer;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_FlushRenderer(r);  // draw what is queued under the logical presentation
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
    if (!s) return;
    SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(s);
    if (!c) return;
    g_v.cap_w = c->w;
    g_v.cap_h = c->h;
    g_v.captured.resize(size_t(c->w) * c->h);
    for (int y = 0; y < c->h; y++)
        std::memcpy(&g_v.captured[size_t(y) * c->w], (const uint8_t*)c->pixels + size_t(y) * c->pitch,
                    size_t(c->w) * 4);
    SDL_DestroySurface(c);
}

constexpr int kTimedPresents = 16;

// The display's refresh period in ns (60 Hz when it cannot tell).
uint64_t refresh_ns() {
    int ms = plat_refresh_ms();
    return ms > 0 ? uint64_t(ms) * 1000000 : 16666667;
}

void finish_frame() {
    plat_record_capture_frame();
    debug_keep_window();
    const uint64_t t0 = SDL_GetTicksNS();
    SDL_RenderPresent(g_v.renderer);
    // Vsync that blocks makes a present wait half a period on average; the
    // first presents after it was turned on tell whether it does.
    if (g_v.vsync && g_v.timed_presents < kTimedPresents) {
        g_v.present_ns += SDL_GetTicksNS() - t0;
        if (++g_v.timed_presents == kTimedPresents && g_v.present_ns / kTimedPresents < refresh_ns() / 8)
            g_v.vsync_blocks = 0;
    }
}

// The HUD triangles on the software renderer: drawn on the processor into
// an output-sized picture (again only when the triangles, the atlas or the
// window changed) and laid 1:1 over the output.
void draw_hud_soft() {
    SDL_Renderer* r = g_v.renderer;
    int ow = 0, oh = 0;
    SDL_FRect rect{};
    if (!SDL_GetCurrentRenderOutputSize(r, &ow, &oh) || ow <= 0 || oh <= 0 || g_v.lw <= 0 ||
        !SDL_GetRenderLogicalPresentationRect(r, &rect))
        return;
    const float at[3] = {rect.w / float(g_v.lw), rect.x, rect.y};
    const size_t nv = size_t(g_v.hud_nv), ni = size_t(g_v.hud_ni);
    const bool same = g_v.hud_tex.t && g_v.hud_tex.w == ow && g_v.hud_tex.h == oh &&
                      g_v.hud_drawn_gen == g_v.atlas_gen && std::equal(at, at + 3, g_v.hud_drawn_at) &&
                      g_v.hud_drawn_v.size() == nv && g_v.hud_drawn_idx.size() == ni &&
                      std::memcmp(g_v.hud_drawn_v.data(), g_v.hud_v, nv * sizeof(HudVertex)) == 0 &&
                      std::memcmp(g_v.hud_drawn_idx.data(), g_v.hud_idx, ni * sizeof(int)) == 0;
    if (!same) {
        const size_t n = size_t(ow) * oh;
        SoftBox old = g_v.hud_box;
        try {
            if (g_v.hud_px.size() != n || g_v.hud_tex.w != ow || g_v.hud_tex.h != oh) {
                g_v.hud_px.resize(n);
                old = SoftBox{};
            }
            g_v.hud_drawn_v.assign(g_v.hud_v, g_v.hud_v + nv);
            g_v.hud_drawn_idx.assign(g_v.hud_idx, g_v.hud_idx + ni);
        } catch (const std::bad_alloc&) {
            return;
        }
        if (!tex_ensure(g_v.hud_tex, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ow, oh)) {
            std::fprintf(stderr, "hud: %s\n", SDL_GetError());
            return;
        }
        SDL_SetTextureScaleMode(g_v.hud_tex.t, SDL_SCALEMODE_NEAREST);
        SDL_SetTextureBlendMode(g_v.hud_tex.t, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
        for (int y = old.y0; y < old.y1; y++)
            std::fill_n(&g_v.hud_px[size_t(y) * ow + old.x0], old.x1 - old.x0, 0u);
        const SoftBox box = soft_hud_draw(g_v.hud_px.data(), ow, oh, g_v.hud_v, g_v.hud_nv, g_v.hud_idx,
                                          g_v.hud_ni, g_v.atlas_alpha.data(), at[0], at[1], at[2]);
        // Send what changed: the old box (now clear) and the new one.
        SoftBox up = box;
        if (old.x0 < old.x1) {
            if (up.x0 >= up.x1) up = old;
            up = SoftBox{std::min(up.x0, old.x0), std::min(up.y0, old.y0), std::max(up.x1, old.x1),
                         std::max(up.y1, old.y1)};
        }
        if (up.x0 < up.x1) {
            const SDL_Rect ur{up.x0, up.y0, up.x1 - up.x0, up.y1 - up.y0};
            SDL_UpdateTexture(g_v.hud_tex.t, &ur, &g_v.hud_px[size_t(up.y0) * ow + up.x0], ow * 4);
        }
        g_v.hud_box = box;
        std::copy(at, at + 3, g_v.hud_drawn_at);
        g_v.hud_drawn_gen = g_v.atlas_gen;
    }
    const SoftBox& b = g_v.hud_box;
    if (b.x0 >= b.x1) return;
    // Output pixels, not logical ones, for this one copy. SDL sends a changed
    // viewport only after the queue was run: run it on either side.
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    SDL_FlushRenderer(r);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    const SDL_FRect box{float(b.x0), float(b.y0), float(b.x1 - b.x0), float(b.y1 - b.y0)};
    SDL_RenderTexture(r, g_v.hud_tex.t, &box, &box);
    SDL_FlushRenderer(r);
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
}

void draw_hud() {
    if (g_v.image_on && g_v.hud_image.t)
        SDL_RenderTexture(g_v.renderer, g_v.hud_image.t, nullptr, &g_v.image_rect);
    if (!g_v.hud_nv || !g_v.hud_ni || !g_v.hud_v || !g_v.hud_idx) return;
    if (g_v.soft) {
        if (g_v.atlas_loaded) draw_hud_soft();
        return;
    }
    if (!g_v.atlas.t) return;
    if (g_v.hud_sdl.size() < size_t(g_v.hud_nv)) {
        try {
            g_v.hud_sdl.resize(size_t(g_v.hud_nv));
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    for (int i = 0; i < g_v.hud_nv; i++) {
        const HudVertex& s = g_v.hud_v[i];
        SDL_Vertex& d = g_v.hud_sdl[size_t(i)];
        d.position = {s.x, s.y};
        d.color = {((s.colour >> 16) & 255) / 255.0f, ((s.colour >> 8) & 255) / 255.0f,
                   (s.colour & 255) / 255.0f, (s.colour >> 24) / 255.0f};
        d.tex_coord = {s.u, s.v};
    }
    if (!SDL_RenderGeometry(g_v.renderer, g_v.atlas.t, g_v.hud_sdl.data(), g_v.hud_nv,
                            g_v.hud_idx, g_v.hud_ni))
        std::fprintf(stderr, "hud: %s\n", SDL_GetError());
}

// Uploads one opaque picture to t, enlarged 2x first with the smooth filter.
void upload_scene(SDL_Texture* t, const uint32_t* px, int w, int h, bool smooth,
                  Pixels& up, Pixels& mid) {
    if (smooth) {
        upscale2x_catmull(px, w, h, up.data(), mid.data());
        SDL_UpdateTexture(t, nullptr, up.data(), 2 * w * 4);
    } else {
        SDL_UpdateTexture(t, nullptr, px, w * 4);
    }
}

// Builds the triangle list of a cols x rows mesh, cells row by row.
bool build_mesh_indices(int cols, int rows) {
    const size_t nv = size_t(cols) * rows;
    const size_t ni = size_t(6) * (cols - 1) * (rows - 1);
    try {
        if (g_v.mesh.size() < nv) g_v.mesh.resize(nv);
        g_v.mesh_idx.resize(ni);
    } catch (const std::bad_alloc&) {
        g_v.mesh_cols = g_v.mesh_rows = 0;
        return false;
    }
    int* o = g_v.mesh_idx.data();
    for (int r = 0; r < rows - 1; r++)
        for (int c = 0; c < cols - 1; c++) {
            const int i = r * cols + c;
            *o++ = i;
            *o++ = i + 1;
            *o++ = i + cols + 1;
            *o++ = i;
            *o++ = i + cols + 1;
            *o++ = i + cols;
        }
    g_v.mesh_cols = cols;
    g_v.mesh_rows = rows;
    return true;
}

// True when the pair of frame generation gen is held at vw x vh with the
// current filter.
bool pair_is(int gen, int vw, int vh) {
    return g_v.pair_valid && gen == g_v.pair_gen && vw == g_v.pair_w && vh == g_v.pair_h &&
           g_v.filter == g_v.pair_filter;
}

void pair_remember(int gen, int vw, int vh) {
    g_v.pair_valid = true;
    g_v.pair_gen = gen;
    g_v.pair_w = vw;
    g_v.pair_h = vh;
    g_v.pair_filter = g_v.filter;
}

bool upload_pair(const uint32_t* a, const uint32_t* b, int gen, int w, int h) {
    const bool smooth = g_v.filter == 2;
    const int vw = smooth ? 2 * w : w, vh = smooth ? 2 * h : h;
    if (pair_is(gen, vw, vh)) return true;
    g_v.pair_valid = false;
    if (smooth && g_v.warp_mid.size() != size_t(2) * w * h &&
        !resize_buffers(g_v.warp_up, g_v.warp_mid, w, h))
        return false;  // never put a w x h picture into a doubled texture
    Tex* texs[2] = {&g_v.video_a, &g_v.video_b};
    const uint32_t* pics[2] = {a, b};
    for (int k = 0; k < 2; k++) {
        Tex& x = *texs[k];
        float tw = 0, th = 0;
        if (!(x.t && SDL_GetTextureSize(x.t, &tw, &th) && int(tw) == vw && int(th) == vh)) {
            tex_free(x);
            x.t = SDL_CreateTexture(g_v.renderer, SDL_PIXELFORMAT_XRGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, vw, vh);
            if (!x.t) return false;
            x.w = vw;
            x.h = vh;
        }
        SDL_SetTextureScaleMode(x.t, scene_scale_mode(g_v.filter));
        SDL_SetTextureBlendMode(x.t, SDL_BLENDMODE_BLEND);
        upload_scene(x.t, pics[k], w, h, smooth, g_v.warp_up, g_v.warp_mid);
    }
    pair_remember(gen, vw, vh);
    return true;
}

// Keeps copies of the pair (enlarged 2x with the smooth filter) for the
// software renderer's warp, read only for a new generation; false when they
// cannot be made.
bool keep_pair_soft(const uint32_t* a, const uint32_t* b, int gen, int w, int h) {
    const bool smooth = g_v.filter == 2;
    const int vw = smooth ? 2 * w : w, vh = smooth ? 2 * h : h;
    if (pair_is(gen, vw, vh)) return true;
    g_v.pair_valid = false;
    try {
        for (Pixels* p : {&g_v.warp_a, &g_v.warp_b, &g_v.warp_pic})
            if (p->size() != size_t(vw) * vh) p->resize(size_t(vw) * vh);
        if (smooth && g_v.warp_mid.size() != size_t(2) * w * h) g_v.warp_mid.resize(size_t(2) * w * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (smooth) {
        upscale2x_catmull(a, w, h, g_v.warp_a.data(), g_v.warp_mid.data());
        upscale2x_catmull(b, w, h, g_v.warp_b.data(), g_v.warp_mid.data());
    } else {
        std::copy(a, a + size_t(w) * h, g_v.warp_a.data());
        std::copy(b, b + size_t(w) * h, g_v.warp_b.data());
    }
    pair_remember(gen, vw, vh);
    return true;
}

// The sprite layer and the overlay of an in-between, uploaded at frame size;
// false when a texture cannot be made.
bool upload_warp_layers(const uint32_t* layer, const uint32_t* overlay, int w, int h) {
    if (!tex_ensure(g_v.layer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h)) return false;
    SDL_SetTextureBlendMode(g_v.layer.t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(g_v.layer.t, scene_scale_mode(g_v.filter));
    SDL_UpdateTexture(g_v.layer.t, nullptr, layer, w * 4);
    if (!tex_ensure_or_say(g_v.overlay, SDL_PIXELFORMAT_ARGB8888, w, h, SDL_SCALEMODE_NEAREST,
                           SDL_BLENDMODE_BLEND))
        return false;
    follow_logical_size(w, h);
    SDL_UpdateTexture(g_v.overlay.t, nullptr, overlay, w * 4);
    return true;
}

// The layer, the overlay and the HUD over the warped video, then the frame
// is shown.
void finish_warp() {
    SDL_RenderTexture(g_v.renderer, g_v.layer.t, nullptr, nullptr);
    SDL_RenderTexture(g_v.renderer, g_v.overlay.t, nullptr, nullptr);
    draw_hud();
    finish_frame();
}

// The warp on the software renderer: the in-between is drawn on the
// processor at the video textures' size and shown like a scene.
void present_warp_soft(const uint32_t* a, const uint32_t* b, int gen, const WarpVertex* mesh,
                       int cols, int rows, const uint32_t* layer, const uint32_t* overlay, int w, int h) {
    if (!keep_pair_soft(a, b, gen, w, h)) return;
    const int vw = g_v.pair_w, vh = g_v.pair_h;
    soft_warp_draw(g_v.warp_pic.data(), vw, vh, g_v.warp_a.data(), g_v.warp_b.data(), mesh, cols, rows, w, h,
                   g_v.filter != 0);
    if (!tex_ensure(g_v.warp_tex, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, vw, vh)) return;
    SDL_SetTextureBlendMode(g_v.warp_tex.t, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(g_v.warp_tex.t, scene_scale_mode(g_v.filter));
    SDL_UpdateTexture(g_v.warp_tex.t, nullptr, g_v.warp_pic.data(), vw * 4);
    if (!upload_warp_layers(layer, overlay, w, h)) return;
    SDL_RenderClear(g_v.renderer);
    SDL_RenderTexture(g_v.renderer, g_v.warp_tex.t, nullptr, nullptr);
    finish_warp();
}

// ---- Choosing the renderer ----

int g_gpu_device = -1;  // test override of the device check: -1 look, 0 none, 1 one

// 1 when this user can open a GPU device node (DRM, NVIDIA's, WSL's): without
// one, any OpenGL there is a software rasteriser. Costs a directory read.
int gpu_device_present() {
    if (g_gpu_device >= 0) return g_gpu_device;
#ifdef __linux__
    for (const char* node : {"/dev/nvidiactl", "/dev/dxg"})
        if (access(node, R_OK | W_OK) == 0) return 1;
    DIR* d = opendir("/dev/dri");
    if (!d) return 0;
    int found = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if ((name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) &&
            access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) {
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
#else
    return 1;
#endif
}

// The GL_RENDERER string of an OpenGL renderer just created (its context is
// current), or null for other back ends.
const char* gl_renderer_string(SDL_Renderer* r) {
    const char* name = SDL_GetRendererName(r);
    if (!name || (std::strcmp(name, "opengl") != 0 && std::strcmp(name, "opengles2") != 0)) return nullptr;
    if (!SDL_GL_GetCurrentContext()) return nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    return get ? reinterpret_cast<const char*>(get(kGlRenderer)) : nullptr;
}

// SDL's software renderer, drawing straight into the window's own
// framebuffer rather than through a texture of an OpenGL renderer (which
// would cost as much to start as the OpenGL renderer itself).
SDL_Renderer* software_renderer(SDL_Window* w) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* r = SDL_CreateRenderer(w, SDL_SOFTWARE_RENDERER);
    if (!r) SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    return r;
}

// SDL's choice when SDL_RENDER_DRIVER names a renderer. Otherwise the GPU
// renderer, unless the only one there is a software rasteriser: then SDL's
// software renderer, which starts in a fraction of the time and memory and
// draws a 2D picture with less work. The cheap device check decides without
// starting OpenGL when no GPU can be opened; with one, the renderer's own
// name decides.
SDL_Renderer* create_renderer(SDL_Window* w) {
    const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (forced && *forced) return SDL_CreateRenderer(w, nullptr);
    if (!gpu_device_present()) {
        if (SDL_Renderer* r = software_renderer(w)) return r;
        return SDL_CreateRenderer(w, nullptr);
    }
    SDL_Renderer* r = SDL_CreateRenderer(w, nullptr);
    if (r && soft_is_software_rasteriser(gl_renderer_string(r))) {
        SDL_DestroyRenderer(r);
        r = software_renderer(w);
        if (!r) r = SDL_CreateRenderer(w, nullptr);
    }
    return r;
}

}  // namespace

// ---- Shared with the other platform files ----

SDL_Window* plat_sdl_window() { return g_v.window; }
SDL_Renderer* plat_sdl_renderer() { return g_v.renderer; }

void plat_frame_size(int* w, int* h) {
    *w = g_v.frame_w;
    *h = g_v.frame_h;
}

void plat_toggle_fullscreen() { plat_set_fullscreen(!g_v.fullscreen); }

const char* plat_sdl_title() { return g_v.title; }

// ---- Start-up and shutdown ----

int plat_fit_window(int w, int h, int scale, int uw, int uh, int* out_w, int* out_h) {
    const int64_t ww = int64_t(w) * scale, wh = int64_t(h) * scale;
    if (uw <= 0 || uh <= 0 || w <= 0 || h <= 0 || (ww <= uw && wh <= uh)) {
        *out_w = int(std::min<int64_t>(ww, INT_MAX));
        *out_h = int(std::min<int64_t>(wh, INT_MAX));
        return 0;
    }
    if (int64_t(uw) * h <= int64_t(uh) * w) {  // the width limits
        *out_w = uw;
        *out_h = int(int64_t(uw) * h / w);
    } else {
        *out_h = uh;
        *out_w = int(int64_t(uh) * w / h);
    }
    return 1;
}

namespace {

// The window size for plat_init: the scaled frame, or the largest size of
// its aspect inside the primary display's usable area, said when reduced.
void initial_window_size(int w, int h, int scale, int* ww, int* wh) {
    SDL_Rect usable{};
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (!display || !SDL_GetDisplayUsableBounds(display, &usable)) usable = SDL_Rect{};
    if (plat_fit_window(w, h, scale, usable.w, usable.h, ww, wh))
        std::fprintf(stderr, "window: scale %d (%lldx%lld) does not fit the usable display area %dx%d; opening %dx%d\n",
                     scale, (long long)w * scale, (long long)h * scale, usable.w, usable.h, *ww, *wh);
}

}  // namespace

int plat_init(int w, int h, int scale, int rate, const char* title) {
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return -1;
    }
    std::snprintf(g_v.title, sizeof g_v.title, "%s", title ? title : "");
    int ww = 0, wh = 0;
    initial_window_size(w, h, scale, &ww, &wh);
    // Hidden until the renderer exists: an OpenGL renderer recreates the
    // window, which a shown window would do in front of the user.
    g_v.window = SDL_CreateWindow(g_v.title, ww, wh, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (g_v.window) g_v.renderer = create_renderer(g_v.window);
    if (!g_v.renderer) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return -1;
    }
    SDL_ShowWindow(g_v.window);
    const char* name = SDL_GetRendererName(g_v.renderer);
    g_v.soft = name && std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0;
    SDL_SetRenderLogicalPresentation(g_v.renderer, w, h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    g_v.lw = w;
    g_v.lh = h;
    g_v.vsync = SDL_SetRenderVSync(g_v.renderer, 1) ? 1 : 0;
    g_v.timed_presents = 0;
    g_v.present_ns = 0;
    g_v.vsync_blocks = 1;
    if (g_v.fullscreen) SDL_SetWindowFullscreen(g_v.window, true);
    SDL_HideCursor();
    if (plat_audio_open(rate) < 0) return -1;
    g_v.frame_w = w;
    g_v.frame_h = h;
    if (!SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) return 0;
    plat_input_open();
    return 0;
}

void plat_shutdown() {
    plat_record_stop_running();
    plat_audio_close_effects();
    plat_input_close();
    plat_audio_close_device();
    for (Tex* x : {&g_v.plain, &g_v.scene, &g_v.overlay, &g_v.layer, &g_v.video_a, &g_v.video_b,
                   &g_v.atlas, &g_v.hud_image, &g_v.hud_tex, &g_v.warp_tex})
        tex_free(*x);
    g_v.soft = false;
    g_v.hud_box = SoftBox{};
    g_v.hud_drawn_gen = -1;
    g_v.atlas_alpha.clear();
    g_v.atlas_alpha.shrink_to_fit();
    g_v.hud_drawn_v.clear();
    g_v.hud_drawn_idx.clear();
    g_v.lw = g_v.lh = 0;
    g_v.scene_filter = -1;
    g_v.pair_valid = false;
    g_v.atlas_loaded = false;
    g_v.image_on = false;
    g_v.last_scene = nullptr;
    g_v.last_w = g_v.last_h = 0;
    g_v.hud_v = nullptr;
    g_v.hud_idx = nullptr;
    g_v.hud_nv = g_v.hud_ni = 0;
    for (Pixels* buf : {&g_v.scene_up, &g_v.scene_mid, &g_v.warp_up, &g_v.warp_mid, &g_v.hud_px, &g_v.warp_a,
                        &g_v.warp_b, &g_v.warp_pic})
        buf->clear();
    if (g_v.renderer) SDL_DestroyRenderer(g_v.renderer);
    if (g_v.window) SDL_DestroyWindow(g_v.window);
    g_v.renderer = nullptr;
    g_v.window = nullptr;
    g_v.vsync = 0;
    SDL_Quit();
}

int plat_is_up() { return g_v.window ? 1 : 0; }

// ---- The three presentation paths ----

void plat_present(const uint32_t* pixels, int w, int h) {
    if (!g_v.renderer || !pixels || w <= 0 || h <= 0) return;
    if (!tex_ensure_or_say(g_v.plain, SDL_PIXELFORMAT_XRGB8888, w, h, SDL_SCALEMODE_NEAREST,
                           SDL_BLENDMODE_NONE))
        return;
    follow_logical_size(w, h);
    SDL_UpdateTexture(g_v.plain.t, nullptr, pixels, w * 4);
    SDL_RenderClear(g_v.renderer);
    SDL_RenderTexture(g_v.renderer, g_v.plain.t, nullptr, nullptr);
    finish_frame();
}

void plat_present_layers(const uint32_t* scene, const uint32_t* overlay, int w, int h) {
    if (!g_v.renderer || !overlay || w <= 0 || h <= 0) return;
    const bool smooth = g_v.filter == 2;
    const int sw = smooth ? 2 * w : w, sh = smooth ? 2 * h : h;
    if (!(g_v.scene.t && g_v.scene.w == sw && g_v.scene.h == sh && g_v.scene_filter == g_v.filter)) {
        tex_free(g_v.scene);
        g_v.scene_filter = -1;
        if (!tex_ensure(g_v.scene, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, sw, sh)) {
            std::fprintf(stderr, "texture: %s\n", SDL_GetError());
            return;
        }
        SDL_SetTextureScaleMode(g_v.scene.t, scene_scale_mode(g_v.filter));
        SDL_SetTextureBlendMode(g_v.scene.t, SDL_BLENDMODE_NONE);
        g_v.scene_up.clear();
        g_v.scene_mid.clear();
        if (smooth && !resize_buffers(g_v.scene_up, g_v.scene_mid, w, h)) {
            std::fputs("upscale: out of memory\n", stderr);
            tex_free(g_v.scene);
            return;
        }
        g_v.scene_filter = g_v.filter;
        // The rebuilt texture is empty: refill it from the last scene, but
        // only from one of this size (a buffer of another size would be
        // read out of bounds).
        if (!scene && g_v.last_scene && g_v.last_w == w && g_v.last_h == h) scene = g_v.last_scene;
    }
    if (scene) {
        g_v.last_scene = scene;
        g_v.last_w = w;
        g_v.last_h = h;
    }
    if (!tex_ensure_or_say(g_v.overlay, SDL_PIXELFORMAT_ARGB8888, w, h, SDL_SCALEMODE_NEAREST,
                           SDL_BLENDMODE_BLEND))
        return;
    follow_logical_size(w, h);
    if (scene) upload_scene(g_v.scene.t, scene, w, h, smooth, g_v.scene_up, g_v.scene_mid);
    SDL_UpdateTexture(g_v.overlay.t, nullptr, overlay, w * 4);
    SDL_RenderClear(g_v.renderer);
    SDL_RenderTexture(g_v.renderer, g_v.scene.t, nullptr, nullptr);
    SDL_RenderTexture(g_v.renderer, g_v.overlay.t, nullptr, nullptr);
    draw_hud();
    finish_frame();
}

void plat_present_warp(const uint32_t* a, const uint32_t* b, int gen, const WarpVertex* mesh,
                       int cols, int rows, const uint32_t* layer, const uint32_t* overlay,
                       int w, int h) {
    if (!g_v.renderer || !a || !b || !mesh || !layer || !overlay || w <= 0 || h <= 0) return;
    if (cols < 2 || rows < 2) return;
    if (g_v.soft) {
        present_warp_soft(a, b, gen, mesh, cols, rows, layer, overlay, w, h);
        return;
    }
    if (!upload_pair(a, b, gen, w, h)) return;
    // Indices depend on the mesh shape, not only on its vertex count.
    if ((cols != g_v.mesh_cols || rows != g_v.mesh_rows) && !build_mesh_indices(cols, rows)) return;
    if (!upload_warp_layers(layer, overlay, w, h)) return;
    SDL_RenderClear(g_v.renderer);

    const int nv = cols * rows, ni = int(g_v.mesh_idx.size());
    SDL_Vertex* v = g_v.mesh.data();
    for (int i = 0; i < nv; i++) {
        v[i].position = {mesh[i].x, mesh[i].y};
        v[i].color = {1, 1, 1, 1};
        v[i].tex_coord = {mesh[i].ub, mesh[i].vb};
    }
    SDL_RenderGeometry(g_v.renderer, g_v.video_b.t, v, nv, g_v.mesh_idx.data(), ni);
    for (int i = 0; i < nv; i++) {
        v[i].color = {1, 1, 1, mesh[i].wa};
        v[i].tex_coord = {mesh[i].ua, mesh[i].va};
    }
    SDL_RenderGeometry(g_v.renderer, g_v.video_a.t, v, nv, g_v.mesh_idx.data(), ni);

    finish_warp();
}

// ---- HUD ----

void plat_set_hud(const HudVertex* v, int nv, const int* idx, int ni, const uint8_t* atlas,
                  int atlas_gen) {
    g_v.hud_v = v;
    g_v.hud_nv = v ? std::max(nv, 0) : 0;
    g_v.hud_idx = idx;
    g_v.hud_ni = idx ? std::max(ni, 0) : 0;
    if (!atlas || !g_v.renderer) return;
    if (g_v.soft) {
        // The processor draws the HUD: it keeps the alpha bytes themselves.
        if (g_v.atlas_loaded && atlas_gen == g_v.atlas_gen) return;
        try {
            g_v.atlas_alpha.assign(atlas, atlas + size_t(1024) * 1024);
        } catch (const std::bad_alloc&) {
            std::fputs("hud atlas: out of memory\n", stderr);
            return;
        }
        g_v.atlas_gen = atlas_gen;
        g_v.atlas_loaded = true;
        return;
    }
    if (!g_v.atlas.t) {
        if (!tex_ensure(g_v.atlas, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1024, 1024)) {
            std::fprintf(stderr, "hud atlas: %s\n", SDL_GetError());
            return;
        }
        SDL_SetTextureScaleMode(g_v.atlas.t, SDL_SCALEMODE_LINEAR);
        SDL_SetTextureBlendMode(g_v.atlas.t, SDL_BLENDMODE_BLEND);
        g_v.atlas_loaded = false;
    } else if (g_v.atlas_loaded && atlas_gen == g_v.atlas_gen) {
        return;
    }
    std::unique_ptr<uint32_t[]> argb(new (std::nothrow) uint32_t[1024 * 1024]);
    if (!argb) return;
    for (size_t i = 0; i < size_t(1024) * 1024; i++) argb[i] = uint32_t(atlas[i]) << 24 | 0xFFFFFFu;
    SDL_UpdateTexture(g_v.atlas.t, nullptr, argb.get(), 4096);
    g_v.atlas_gen = atlas_gen;
    g_v.atlas_loaded = true;
}

void plat_set_hud_image(const uint32_t* pixels, int w, int h, int gen, float x, float y,
                        float dw, float dh) {
    g_v.image_on = false;
    if (!g_v.renderer || !pixels || w <= 0 || h <= 0) return;
    if (!(g_v.hud_image.t && g_v.hud_image.w == w && g_v.hud_image.h == h)) {
        if (!tex_ensure(g_v.hud_image, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h))
            return;
        SDL_SetTextureScaleMode(g_v.hud_image.t, SDL_SCALEMODE_LINEAR);
        SDL_SetTextureBlendMode(g_v.hud_image.t, SDL_BLENDMODE_BLEND);
        g_v.image_gen = gen - 1;  // a new texture is always filled
    }
    if (gen != g_v.image_gen) {
        SDL_UpdateTexture(g_v.hud_image.t, nullptr, pixels, w * 4);
        g_v.image_gen = gen;
    }
    g_v.image_on = true;
    g_v.image_rect = {x, y, dw, dh};
}

float plat_hud_scale() {
    SDL_FRect r{};
    if (g_v.renderer && g_v.lw > 0 && SDL_GetRenderLogicalPresentationRect(g_v.renderer, &r) &&
        r.w > 0)
        return r.w / float(g_v.lw);
    return 1.0f;
}

// ---- Settings ----

void plat_set_filter(int f) { g_v.filter = f < 0 ? 0 : (f > 2 ? 2 : f); }
int plat_vsync() { return g_v.vsync && g_v.vsync_blocks; }

int plat_refresh_ms() {
    if (!g_v.window) return 0;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(g_v.window));
    if (!mode || !(mode->refresh_rate > 0)) return 0;
    return int(1000.0f / mode->refresh_rate);
}

void plat_set_fullscreen(int on) {
    g_v.fullscreen = on ? 1 : 0;
    if (g_v.window) SDL_SetWindowFullscreen(g_v.window, g_v.fullscreen != 0);
}

void plat_show_cursor(int on) {
    if (on) SDL_ShowCursor();
    else SDL_HideCursor();
}

// ---- Test hooks ----

void plat_debug_capture(int on) {
    g_v.capture = on != 0;
    if (!on) {
        g_v.captured.clear();
        g_v.cap_w = g_v.cap_h = 0;
    }
}

int plat_debug_read_window(std::vector<uint32_t>* pixels, int* w, int* h) {
    if (g_v.captured.empty()) return 0;
    *pixels = g_v.captured;
    *w = g_v.cap_w;
    *h = g_v.cap_h;
    return 1;
}

void plat_debug_resize_window(int w, int h) {
    if (!g_v.window) return;
    SDL_SetWindowSize(g_v.window, w, h);
    SDL_SyncWindow(g_v.window);
    SDL_PumpEvents();
    // Some back ends take the new output size at the next present.
    if (g_v.renderer) SDL_RenderPresent(g_v.renderer);
}

int plat_debug_fullscreen() { return g_v.fullscreen; }

std::string plat_debug_renderer_name() {
    const char* n = g_v.renderer ? SDL_GetRendererName(g_v.renderer) : nullptr;
    return n ? n : "";
}

void plat_debug_gpu_device(int present) { g_gpu_device = present < 0 ? -1 : (present ? 1 : 0); }

int plat_debug_software_rasteriser(const char* gl_renderer) { return soft_is_software_rasteriser(gl_renderer); }

std::string plat_debug_window_title() {
    const char* t = g_v.window ? SDL_GetWindowTitle(g_v.window) : nullptr;
    return t ? t : "";
}
