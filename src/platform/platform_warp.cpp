// The in-between present: video frame A blended over frame B warped through
// a mesh, on the GPU or, on SDL's software renderer, drawn on the processor;
// then the layer, the overlay and the HUD. The pair is uploaded once per
// video generation; in-betweens at display rate change only the mesh.
#include <algorithm>

#include "platform/platform.h"
#include "platform/platform_video_internal.h"
#include "upscale/upscale.h"

namespace {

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
           g_vset.filter == g_v.pair_filter;
}

void pair_remember(int gen, int vw, int vh) {
    g_v.pair_valid = true;
    g_v.pair_gen = gen;
    g_v.pair_w = vw;
    g_v.pair_h = vh;
    g_v.pair_filter = g_vset.filter;
}

bool upload_pair(const uint32_t* a, const uint32_t* b, int gen, int w, int h) {
    const bool smooth = g_vset.filter == 2;
    const int vw = smooth ? 2 * w : w, vh = smooth ? 2 * h : h;
    if (pair_is(gen, vw, vh)) return true;
    g_v.pair_valid = false;
    if (smooth && g_v.warp_mid.size() != size_t(2) * w * h &&
        !video_resize_buffers(g_v.warp_up, g_v.warp_mid, w, h))
        return false;  // never put a w x h picture into a doubled texture
    Tex* texs[2] = {&g_v.video_a, &g_v.video_b};
    const uint32_t* pics[2] = {a, b};
    for (int k = 0; k < 2; k++) {
        Tex& x = *texs[k];
        float tw = 0, th = 0;
        if (!(x.t && SDL_GetTextureSize(x.t, &tw, &th) && int(tw) == vw && int(th) == vh)) {
            video_tex_free(x);
            x.t = SDL_CreateTexture(g_v.renderer, SDL_PIXELFORMAT_XRGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, vw, vh);
            if (!x.t) return false;
            x.w = vw;
            x.h = vh;
        }
        SDL_SetTextureScaleMode(x.t, video_scale_mode(g_vset.filter));
        SDL_SetTextureBlendMode(x.t, SDL_BLENDMODE_BLEND);
        video_upload_scene(x.t, pics[k], w, h, smooth, g_v.warp_up, g_v.warp_mid);
    }
    pair_remember(gen, vw, vh);
    return true;
}

// Keeps copies of the pair (enlarged 2x with the smooth filter) for the
// software renderer's warp, read only for a new generation; false when they
// cannot be made.
bool keep_pair_soft(const uint32_t* a, const uint32_t* b, int gen, int w, int h) {
    const bool smooth = g_vset.filter == 2;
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

// The textures of an in-between's sprite layer and overlay, at frame size;
// false when one cannot be made.
bool ensure_warp_layers(int w, int h) {
    if (!video_tex_ensure(g_v.layer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h)) return false;
    SDL_SetTextureBlendMode(g_v.layer.t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(g_v.layer.t, video_scale_mode(g_vset.filter));
    if (!video_tex_ensure_or_say(g_v.overlay, SDL_PIXELFORMAT_ARGB8888, w, h, SDL_SCALEMODE_NEAREST,
                                 SDL_BLENDMODE_BLEND))
        return false;
    video_follow_logical_size(w, h);
    return true;
}

// The layer, the overlay and the HUD over the warped video, then the frame
// is shown.
void finish_warp(const uint32_t* layer, const uint32_t* overlay, int w, int h) {
    video_draw_layer(g_v.layer, layer, w, h, g_vset.filter == 0);
    video_draw_layer(g_v.overlay, overlay, w, h, true);
    video_draw_hud();
    video_finish_frame();
}

// The warp on the software renderer: the in-between is drawn on the
// processor at the video textures' size and shown like a scene.
void present_warp_soft(const uint32_t* a, const uint32_t* b, int gen, const WarpVertex* mesh,
                       int cols, int rows, const uint32_t* layer, const uint32_t* overlay, int w, int h) {
    if (!keep_pair_soft(a, b, gen, w, h)) return;
    const int vw = g_v.pair_w, vh = g_v.pair_h;
    soft_warp_draw(g_v.warp_pic.data(), vw, vh, g_v.warp_a.data(), g_v.warp_b.data(), mesh, cols, rows, w, h,
                   g_vset.filter != 0);
    if (!ensure_warp_layers(w, h)) return;
    SDL_Rect out{};
    if (video_own_stretch(&out)) {
        video_clear_for_opaque();
        if (video_draw_stretched(g_v.warp_pic.data(), vw, vh, out)) {
            finish_warp(layer, overlay, w, h);
            return;
        }
    }
    if (!video_tex_ensure(g_v.warp_tex, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, vw, vh)) return;
    SDL_SetTextureBlendMode(g_v.warp_tex.t, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(g_v.warp_tex.t, video_scale_mode(g_vset.filter));
    SDL_UpdateTexture(g_v.warp_tex.t, nullptr, g_v.warp_pic.data(), vw * 4);
    video_clear_for_opaque();
    SDL_RenderTexture(g_v.renderer, g_v.warp_tex.t, nullptr, nullptr);
    finish_warp(layer, overlay, w, h);
}

}  // namespace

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
    if (!ensure_warp_layers(w, h)) return;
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

    finish_warp(layer, overlay, w, h);
}
