// The plain and layered presents and the texture helpers every present
// shares. The renderer works in logical (frame) coordinates and letterboxes
// into the window; textures persist and are rebuilt only when their size or
// the filter changes.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_video_internal.h"
#include "upscale/upscale.h"

// Draws finished frames to the window, either as one opaque picture or as a scene with a blended
// overlay and HUD on top. Both presents share a path: make sure the persistent textures in g_v
// fit, set the logical size, clear if needed, draw, then finish the frame, which serves a pending
// screenshot and presents. A filtered scene may be scaled straight into the software renderer's
// window surface; when that is refused or fails, it goes through the scene texture instead. Flags
// in g_v record which copy of the scene is current, so a call without a scene can repeat the last
// one.
SDL_ScaleMode video_scale_mode(int filter) {
    return filter == 0 ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR;
}

void video_tex_free(Tex& x) {
    if (x.t) SDL_DestroyTexture(x.t);
    x = Tex{};
}

// Only the size decides whether a texture is reused; fmt and access are not compared, so each Tex
// must be asked for with the same ones every time. After a failure x is left empty, and the next
// call tries again.
bool video_tex_ensure(Tex& x, SDL_PixelFormat fmt, SDL_TextureAccess access, int w, int h) {
    if (x.t && x.w == w && x.h == h) return true;
    video_tex_free(x);
    x.t = SDL_CreateTexture(g_v.renderer, fmt, access, w, h);
    if (!x.t) return false;
    x.w = w;
    x.h = h;
    return true;
}

bool video_tex_ensure_or_say(Tex& x, SDL_PixelFormat fmt, int w, int h, SDL_ScaleMode scale,
                             SDL_BlendMode blend) {
    // Taken before the ensure call, which overwrites x. Scale and blend mode are set only on a new
    // texture, so a different mode passed for an unchanged size has no effect.
    const bool had = x.t && x.w == w && x.h == h;
    if (!video_tex_ensure(x, fmt, SDL_TEXTUREACCESS_STREAMING, w, h)) {
        std::fprintf(stderr, "texture: %s\n", SDL_GetError());
        return false;
    }
    if (!had) {
        SDL_SetTextureScaleMode(x.t, scale);
        SDL_SetTextureBlendMode(x.t, blend);
    }
    return true;
}

void video_follow_logical_size(int w, int h) {
    if (w == g_v.lw && h == g_v.lh) return;
    SDL_SetRenderLogicalPresentation(g_v.renderer, w, h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    g_v.lw = g_v.frame_w = w;
    g_v.lh = g_v.frame_h = h;
}

// Sizes are in pixels: up holds the 2w x 2h enlargement, mid the 2w x h work area. For 320 x 200
// that is 256000 and 128000. On failure both are emptied, so neither is left at a size that does
// not match the other.
bool video_resize_buffers(Pixels& up, Pixels& mid, int w, int h) {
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

void video_upload_scene(SDL_Texture* t, const uint32_t* px, int w, int h, bool smooth, Pixels& up,
                        Pixels& mid) {
    if (smooth) {
        void* dst = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(t, nullptr, &dst, &pitch)) {
            // The upscaler is given no pitch and writes rows back to back, so it may write into
            // the locked texture only when its rows have no padding: for w = 320 the pitch must be
            // 2560. Otherwise it goes through up. The direct way leaves up untouched, so up does
            // not hold this scene afterwards.
            if (pitch == 2 * w * 4) {
                upscale2x_catmull(px, w, h, static_cast<uint32_t*>(dst), mid.data());
                SDL_UnlockTexture(t);
                return;
            }
            SDL_UnlockTexture(t);
        }
        upscale2x_catmull(px, w, h, up.data(), mid.data());
        SDL_UpdateTexture(t, nullptr, up.data(), 2 * w * 4);
    } else {
        SDL_UpdateTexture(t, nullptr, px, w * 4);
    }
}

namespace {

// The whole scale at which the w x h logical picture fills its letterbox,
// or 0.
int whole_scale(int w, int h) {
    SDL_FRect rect{};
    if (!SDL_GetRenderLogicalPresentationRect(g_v.renderer, &rect) || w <= 0 || h <= 0) return 0;
    // A 320 x 200 picture in a 960 x 600 rectangle gives 3. In a 1000 x 625 one the division also
    // gives 3, but 3 * 320 is not 1000, so the result is 0. A fractional position gives 0 too.
    const int k = int(rect.w) / w;
    if (k < 1 || rect.w != float(k * w) || rect.h != float(k * h) || rect.x != float(int(rect.x)) ||
        rect.y != float(int(rect.y)))
        return 0;
    return k;
}

}  // namespace

SDL_Surface* video_soft_surface() {
    if (!g_v.soft || !g_vset.soft_direct || !g_v.window) return nullptr;
    SDL_Surface* s = SDL_GetWindowSurface(g_v.window);
    return s && s->format == SDL_PIXELFORMAT_XRGB8888 ? s : nullptr;
}

// Relies on g_v.lw and g_v.lh being current, so the logical size must be set first. The value in
// out counts only when the result is true, as the last check runs after it is filled.
bool video_own_stretch(SDL_Rect* out) {
    if (g_vset.filter == 0 || g_v.lw <= 0 || g_v.lh <= 0) return false;
    const SDL_Surface* s = video_soft_surface();
    if (!s) return false;
    SDL_FRect r{};
    if (!SDL_GetRenderLogicalPresentationRect(g_v.renderer, &r)) return false;
    // The scale need not be whole, only the rectangle: 640 x 480 shown at 1440 x 1080 has scale
    // 2.25 and passes. The scales must also multiply back to exactly the rectangle's size in
    // float.
    const float sx = r.w / float(g_v.lw), sy = r.h / float(g_v.lh);
    const bool whole = r.x == float(int(r.x)) && r.y == float(int(r.y)) && r.w == float(int(r.w)) &&
                       r.h == float(int(r.h));
    if (!whole || sx * float(g_v.lw) != r.w || sy * float(g_v.lh) != r.h) return false;
    *out = SDL_Rect{int(r.x), int(r.y), int(r.w), int(r.h)};
    return out->w > 0 && out->h > 0 && out->x + out->w <= s->w && out->y + out->h <= s->h;
}

bool video_draw_stretched(const uint32_t* px, int sw, int sh, const SDL_Rect& out) {
    try {
        if (g_v.stretch_work.size() < upscale_linear_work(out.w)) g_v.stretch_work.resize(upscale_linear_work(out.w));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The software renderer draws into the window's surface: what is queued
    // is drawn first, then the picture is scaled straight into its place.
    SDL_Surface* s = video_soft_surface();
    if (!px || !s || !SDL_FlushRenderer(g_v.renderer) || !SDL_LockSurface(s)) return false;
    // The surface pitch is in bytes, so the row offset is added to a byte pointer and the column
    // to a pixel pointer; the scaler below takes its strides in pixels, hence pitch / 4.
    auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(out.y) * s->pitch) + out.x;
    const int rc = upscale_linear(px, sw, sh, sw, dst, out.w, out.h, s->pitch / 4, g_v.stretch_work.data());
    SDL_UnlockSurface(s);
    return rc == 0;
}

void video_clear_for_opaque() {
    SDL_FRect rect{};
    int ow = 0, oh = 0;
    // The clear can be skipped only when the picture covers the whole output, leaving no letterbox
    // bars with old pixels. The caller must then draw an opaque picture over all of it.
    if (g_v.soft && SDL_GetRenderLogicalPresentationRect(g_v.renderer, &rect) &&
        SDL_GetCurrentRenderOutputSize(g_v.renderer, &ow, &oh) && rect.x == 0 && rect.y == 0 && rect.w == float(ow) &&
        rect.h == float(oh))
        return;
    SDL_RenderClear(g_v.renderer);
}

void video_draw_layer(const Tex& x, const uint32_t* px, int w, int h, bool nearest) {
    const SoftBox b = soft_layer_box(px, w, h);
    // An empty box draws nothing and leaves old pixels in the texture. That does no harm, since
    // each draw uploads the area it shows first.
    if (b.x0 >= b.x1) return;
    if (g_v.soft && nearest && soft_part_maps_like_whole(w, h, whole_scale(w, h))) {
        const SDL_Rect r{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
        // Only the box is uploaded, but rows are still a full picture apart. With w = 320 and a
        // box starting at (10, 5), the first pixel is 5 * 320 + 10 = 1610. The same rectangle
        // serves as source and target because logical units are frame pixels.
        SDL_UpdateTexture(x.t, &r, px + size_t(b.y0) * w + b.x0, w * 4);
        const SDL_FRect f{float(r.x), float(r.y), float(r.w), float(r.h)};
        SDL_RenderTexture(g_v.renderer, x.t, &f, &f);
        return;
    }
    SDL_UpdateTexture(x.t, nullptr, px, w * 4);
    SDL_RenderTexture(g_v.renderer, x.t, nullptr, nullptr);
}

namespace {

constexpr int kTimedPresents = 16;

void serve_window_shot() {
    WindowShot& shot = g_v.shot;
    if (!shot.pending) return;
    // Cleared before the attempt, so a failed shot is reported as -1 and not retried on every
    // frame.
    shot.pending = false;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    shot.result = video_read_window(&px, &w, &h) && plat_save_png(px.data(), w, h, shot.path.c_str()) == 0 ? 1 : -1;
}

// The display's refresh period in ns (60 Hz when it cannot tell).
uint64_t refresh_ns() {
    int ms = plat_refresh_ms();
    return ms > 0 ? uint64_t(ms) * 1000000 : 16666667;
}

}  // namespace

bool video_read_window(std::vector<uint32_t>* pixels, int* w, int* h) {
    SDL_Renderer* r = g_v.renderer;
    if (!r) return false;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_FlushRenderer(r);  // draw what is queued under the logical presentation
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    // With the logical presentation off, the read covers the whole output, bars included. It is
    // restored before the result is checked, so a failed read does not leave it disabled.
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
    if (!s) return false;
    SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(s);
    if (!c) return false;
    *w = c->w;
    *h = c->h;
    pixels->resize(size_t(c->w) * c->h);
    // The unused top byte holds whatever the last blit left there.
    for (int y = 0; y < c->h; y++) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>((const uint8_t*)c->pixels + size_t(y) * c->pitch);
        uint32_t* out = &(*pixels)[size_t(y) * c->w];
        for (int x = 0; x < c->w; x++) out[x] = row[x] & 0xFFFFFFu;
    }
    SDL_DestroySurface(c);
    return true;
}

void plat_window_shot(const char* path) {
    WindowShot& shot = g_v.shot;
    shot.pending = path && *path;
    shot.path = path ? path : "";
    shot.result = 0;
}

// Gives 0 while nothing has been served, then 1 or -1 once, as reading resets it. The returned
// path points into the stored string and holds only until the next plat_window_shot.
int plat_window_shot_taken(const char** path) {
    WindowShot& shot = g_v.shot;
    const int r = shot.result;
    shot.result = 0;
    if (path) *path = shot.path.c_str();
    return r;
}

void video_finish_frame() {
    plat_record_capture_frame();
    video_keep_window();
    // Must come before the present, after which the back buffer's contents can no longer be relied
    // on.
    serve_window_shot();
    const uint64_t t0 = SDL_GetTicksNS();
    SDL_RenderPresent(g_v.renderer);
    g_v.presented = true;
    // Vsync that blocks makes a present wait half a period on average; the
    // first presents after it was turned on tell whether it does.
    if (g_v.vsync && g_v.timed_presents < kTimedPresents) {
        g_v.present_ns += SDL_GetTicksNS() - t0;
        // Compares the average of 16 presents with an eighth of the period: at the 16666667 ns
        // fallback, an average below 2083333 ns means vsync is not blocking.
        if (++g_v.timed_presents == kTimedPresents && g_v.present_ns / kTimedPresents < refresh_ns() / 8)
            g_v.vsync_blocks = 0;
    }
}

void plat_present(const uint32_t* pixels, int w, int h) {
    if (!g_v.renderer || !pixels || w <= 0 || h <= 0) return;
    if (!video_tex_ensure_or_say(g_v.plain, SDL_PIXELFORMAT_XRGB8888, w, h, SDL_SCALEMODE_NEAREST,
                                 SDL_BLENDMODE_NONE))
        return;
    video_follow_logical_size(w, h);
    SDL_UpdateTexture(g_v.plain.t, nullptr, pixels, w * 4);
    video_clear_for_opaque();
    SDL_RenderTexture(g_v.renderer, g_v.plain.t, nullptr, nullptr);
    video_finish_frame();
}

void plat_present_layers(const uint32_t* scene, const uint32_t* overlay, int w, int h) {
    if (!g_v.renderer || !overlay || w <= 0 || h <= 0) return;
    const int filter = g_vset.filter;
    const bool smooth = filter == 2;
    const int sw = smooth ? 2 * w : w, sh = smooth ? 2 * h : h;
    // The filter is part of the check because filters 0 and 1 use the same texture size but
    // different scale modes.
    if (!(g_v.scene.t && g_v.scene.w == sw && g_v.scene.h == sh && g_v.scene_filter == filter)) {
        video_tex_free(g_v.scene);
        g_v.scene_filter = -1;
        if (!video_tex_ensure(g_v.scene, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, sw, sh)) {
            std::fprintf(stderr, "texture: %s\n", SDL_GetError());
            return;
        }
        SDL_SetTextureScaleMode(g_v.scene.t, video_scale_mode(filter));
        SDL_SetTextureBlendMode(g_v.scene.t, SDL_BLENDMODE_NONE);
        g_v.scene_up.clear();
        g_v.scene_mid.clear();
        g_v.scene_up_ready = false;
        if (smooth && !video_resize_buffers(g_v.scene_up, g_v.scene_mid, w, h)) {
            std::fputs("upscale: out of memory\n", stderr);
            video_tex_free(g_v.scene);
            return;
        }
        g_v.scene_filter = filter;
        // The rebuilt texture is empty: refill it from the last scene, but
        // only from one of this size (a buffer of another size would be
        // read out of bounds).
        if (!scene && g_v.last_scene && g_v.last_w == w && g_v.last_h == h) scene = g_v.last_scene;
    }
    if (scene) {
        // Only the pointer is kept, so the caller's buffer must stay valid for as long as later
        // calls may pass a null scene.
        g_v.last_scene = scene;
        g_v.last_w = w;
        g_v.last_h = h;
    }
    if (!video_tex_ensure_or_say(g_v.overlay, SDL_PIXELFORMAT_ARGB8888, w, h, SDL_SCALEMODE_NEAREST,
                                 SDL_BLENDMODE_BLEND))
        return;
    video_follow_logical_size(w, h);
    SDL_Rect out{};
    bool drawn = false;
    if (video_own_stretch(&out)) {
        // The scene is scaled from memory, the last one again when none is given.
        const uint32_t* src = scene;
        if (!src && g_v.last_scene && g_v.last_w == w && g_v.last_h == h) src = g_v.last_scene;
        // A kept scene's enlargement is still in scene_up.
        if (src && smooth && (scene || !g_v.scene_up_ready))
            upscale2x_catmull(src, w, h, g_v.scene_up.data(), g_v.scene_mid.data());
        g_v.scene_up_ready = src && smooth;
        video_clear_for_opaque();
        drawn = src && video_draw_stretched(smooth ? g_v.scene_up.data() : src, sw, sh, out);
        // A scene drawn straight to the surface never reached the texture, so a later call that
        // falls back to it must upload first, even without a new scene. If the direct draw failed,
        // the kept scene is handed to the upload below.
        if (drawn) g_v.scene_tex_stale = true;
        else if (!scene) scene = src;
    }
    if (!drawn) {
        // The scene texture missed the scenes scaled here.
        if (!scene && g_v.scene_tex_stale && g_v.last_scene && g_v.last_w == w && g_v.last_h == h)
            scene = g_v.last_scene;
        if (scene) {
            video_upload_scene(g_v.scene.t, scene, w, h, smooth, g_v.scene_up, g_v.scene_mid);
            g_v.scene_tex_stale = false;
            g_v.scene_up_ready = false;
        }
        video_clear_for_opaque();
        SDL_RenderTexture(g_v.renderer, g_v.scene.t, nullptr, nullptr);
    }
    video_draw_layer(g_v.overlay, overlay, w, h, true);
    video_draw_hud();
    video_finish_frame();
}
