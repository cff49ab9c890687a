// The HUD over the layered and warp presents: the HUD image, then the HUD
// triangles at the window's full resolution, from the GPU or, on SDL's
// software renderer, drawn on the processor.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/platform_video_internal.h"

namespace {

// Runs of clear rows shorter than this stay inside one part of the HUD.
constexpr int kHudPartGap = 8;

// Sends box of the drawn HUD (in an ow-wide picture) to its texture.
void upload_hud(const SoftBox& box, int ow) {
    if (box.x0 >= box.x1) return;
    const SDL_Rect r{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
    SDL_UpdateTexture(g_v.hud_tex.t, &r, &g_v.hud_px[size_t(box.y0) * ow + box.x0], ow * 4);
}

// Draws the HUD triangles into the output-sized picture at (scale, x, y)
// and sends what changed to its texture unless the picture is blended
// straight into the window (direct). false when it cannot be drawn.
bool redraw_hud_soft(int ow, int oh, const float at[3], bool direct) {
    const size_t nv = size_t(g_v.hud_nv), ni = size_t(g_v.hud_ni);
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
        return false;
    }
    if (!video_tex_ensure(g_v.hud_tex, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ow, oh)) {
        std::fprintf(stderr, "hud: %s\n", SDL_GetError());
        return false;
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
    // Drawn straight into the window, the HUD needs no texture until
    // SDL draws it again.
    if (direct) g_v.hud_tex_stale = true;
    else if (!g_v.hud_tex_stale) upload_hud(up, ow);
    g_v.hud_box = box;
    // The triangles often lie apart (gauges at the edges, the crosshair
    // in the middle): clear pixels between them are not blended.
    try {
        soft_parts(g_v.hud_px.data(), ow, box, kHudPartGap, &g_v.hud_parts);
    } catch (const std::bad_alloc&) {
        g_v.hud_parts.assign(1, box);
    }
    std::copy(at, at + 3, g_v.hud_drawn_at);
    g_v.hud_drawn_gen = g_v.atlas_gen;
    return true;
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
    SDL_Surface* s = video_soft_surface();
    const bool direct = s && s->w == ow && s->h == oh;
    const size_t nv = size_t(g_v.hud_nv), ni = size_t(g_v.hud_ni);
    const bool same = g_v.hud_tex.t && g_v.hud_tex.w == ow && g_v.hud_tex.h == oh &&
                      g_v.hud_drawn_gen == g_v.atlas_gen && std::equal(at, at + 3, g_v.hud_drawn_at) &&
                      g_v.hud_drawn_v.size() == nv && g_v.hud_drawn_idx.size() == ni &&
                      std::memcmp(g_v.hud_drawn_v.data(), g_v.hud_v, nv * sizeof(HudVertex)) == 0 &&
                      std::memcmp(g_v.hud_drawn_idx.data(), g_v.hud_idx, ni * sizeof(int)) == 0;
    if (!same && !redraw_hud_soft(ow, oh, at, direct)) return;
    const SoftBox& b = g_v.hud_box;
    if (b.x0 >= b.x1) return;
    // Blended here straight into the window: the queued drawing first.
    if (direct && SDL_FlushRenderer(r) && SDL_LockSurface(s)) {
        for (const SoftBox& p : g_v.hud_parts)
            soft_blend_premultiplied(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(p.y0) * s->pitch) + p.x0,
                                     s->pitch / 4, &g_v.hud_px[size_t(p.y0) * ow + p.x0], ow, p.x1 - p.x0, p.y1 - p.y0);
        SDL_UnlockSurface(s);
        return;
    }
    if (g_v.hud_tex_stale) {
        upload_hud(b, ow);
        g_v.hud_tex_stale = false;
    }
    // Output pixels, not logical ones, for this one copy. SDL sends a changed
    // viewport only after the queue was run: run it on either side.
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    SDL_FlushRenderer(r);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    for (const SoftBox& p : g_v.hud_parts) {
        const SDL_FRect box{float(p.x0), float(p.y0), float(p.x1 - p.x0), float(p.y1 - p.y0)};
        SDL_RenderTexture(r, g_v.hud_tex.t, &box, &box);
    }
    SDL_FlushRenderer(r);
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
}

}  // namespace

void video_draw_hud() {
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
        if (!video_tex_ensure(g_v.atlas, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1024, 1024)) {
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
        if (!video_tex_ensure(g_v.hud_image, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h))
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
