// The tick's drawing of the gameplay layer: the kind-8 pictures, the target
// marks, the crosshair, the HUD picture with its gauges and messages in the
// pixel look (or the HudState for the vector looks), the layers the play
// loop redraws from between ticks, and their composition into the frame.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/game_internal.h"

namespace {

uint32_t* overlay(Game* g) { return g->overlay_layer ? g->overlay_layer : g->overlay_scratch.data(); }

// The kind-8 pictures of the layer: drawn on the frame in the pixel look,
// the HUD image of the vector looks otherwise.
void kind8_pictures(Game* g, const SpriteLayer* layer, uint32_t* frame) {
    if (!layer) return;
    int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    if (g->config.hud == 0) {
        if (g->keep) {
            RowSpans area;
            for (int i = 0; i < n; i++)
                if (layer->sprites[i].kind == SPRITE_KIND_EXTRA)
                    game_draw_picture(g, DrawTarget{nullptr, &area}, layer->sprites[i]);
            game_keep_spans(g, frame, area);
        }
        for (int i = 0; i < n; i++)
            if (layer->sprites[i].kind == SPRITE_KIND_EXTRA) game_draw_picture(g, DrawTarget{frame, nullptr}, layer->sprites[i]);
        return;
    }
    int l = FRAME_W, r = 0, t = FRAME_H, b = 0;
    bool any = false;
    for (int i = 0; i < n; i++) {
        const Sprite& s = layer->sprites[i];
        if (s.kind != SPRITE_KIND_EXTRA || !s.data) continue;
        any = true;
        l = std::min(l, int(s.x));
        r = std::max(r, s.x + s.width);
        t = std::min(t, 200 - s.y - s.height);
        b = std::max(b, 200 - s.y);
    }
    if (!any) return;
    l = std::clamp(l, 0, FRAME_W);
    r = std::clamp(r, 0, FRAME_W);
    t = std::clamp(t, 0, FRAME_H);
    b = std::clamp(b, 0, FRAME_H);
    if (l >= r || t >= b) return;
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++) {
            g->hud_image[size_t(y * FRAME_W + x)] = 0;
            g->hud_image_white[size_t(y * FRAME_W + x)] = 0x00FFFFFFu;
        }
    for (int i = 0; i < n; i++) {
        const Sprite& s = layer->sprites[i];
        if (s.kind != SPRITE_KIND_EXTRA) continue;
        game_draw_picture(g, DrawTarget{g->hud_image.data(), nullptr}, s);
        game_draw_picture(g, DrawTarget{g->hud_image_white.data(), nullptr}, s);
    }
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++) {
            size_t i = size_t(y * FRAME_W + x);
            g->hud_image[i] = g->hud_image[i] == g->hud_image_white[i] ? (g->hud_image[i] | 0xFF000000u) : 0;
        }
    HudState& h = g->hud_state;
    h.image = g->hud_image.data();
    h.image_box[0] = l;
    h.image_box[1] = t;
    h.image_box[2] = r;
    h.image_box[3] = b;
    h.image_on = 1;
    h.image_gen = ++g->image_gen;
}

// One tick of the message blink cycle; true when the message shows.
bool message_tick(HudMsg& m) {
    if (m.kind == 0 || m.duration == 0) return false;
    bool show = false;
    if (m.on_left == 0 && m.off_left == 0) {
        m.on_left = m.on;
        m.off_left = m.off;
        m.shown = 1;
    }
    if (m.shown) {
        if (m.on_left > 0) {
            show = true;
            if (--m.on_left == 0) {
                m.shown = 0;
                m.on_left = m.on;
                m.off_left = m.off;
            }
        }
    } else {
        if (m.off_left > 0) m.off_left--;
        if (m.off_left == 0) {
            m.shown = 1;
            m.on_left = m.on;
            m.off_left = m.off;
        }
    }
    if (--m.duration == 0) m.on_left = m.off_left = 0;
    return show;
}

// The palette index of the hull gauge and colour.
int hull_colour(int hull) { return hull >= 8100 ? 252 : hull >= 5100 ? 250 : hull >= 2100 ? 251 : 249; }

// The HudState of the HUD picture G (may be null), with the hull critical
// message and the message's blink step.
void hud_status(Game* g, const PictureGroup* G) {
    const GameSegment& sg = g->seg;
    HudState& h = g->hud_state;
    int pct = g->hull < -99 ? 0 : std::clamp(g->hull / 100, 0, 100);
    if (sg.hud_variant != 1) {
        h.mode = 1;
        int hc = hull_colour(g->hull);
        if (hc == 249) game_set_message(g, HUD_MSG_CRITICAL, 60, 5, 5);
        h.hull_pct = pct;
        h.colours[0] = game_palette(g, hc) & 0xFFFFFF;
        h.colours[1] = game_palette(g, 249) & 0xFFFFFF;
        h.colours[2] = game_palette(g, 4) & 0xFFFFFF;
        h.colours[3] = game_palette(g, 251) & 0xFFFFFF;
        h.act_ammo = g->act_ammo;
        h.act_max = std::max(g->act_ammo, g->act_start);
        if (sg.weapon == 0) {
            bool lockout = g->laser_reserve < 0;
            bool blink = lockout || g->laser_reserve == 0;
            h.laser = 1;
            h.heat = std::clamp(lockout ? -g->laser_reserve / 12 : 10 - g->laser_reserve / 24, 0, 10);
            h.heat_show = !blink || (g->tick & 4) != 0;
            h.overheat = blink;
        }
        if (G && G->count >= 2 && message_tick(g->msg) && g->msg.kind < G->count) h.message = g->msg.kind;
    } else if (G && G->count > 0) {
        h.mode = 2;
        h.hull_pct = pct;
    }
}

// The pixel look's HUD picture G from the tick's HudState.
void draw_hud_picture(Game* g, const PictureGroup* G) {
    const HudState& h = g->hud_state;
    const DrawTarget t{g->hud_picture_layer.data(), &g->hud_dirty};
    if (h.mode == 1) {
        if (h.laser && h.heat_show) {
            game_draw_bar(t, h.heat, game_palette(g, 249), 12);
            game_draw_bar(t, 10 - h.heat, game_palette(g, 4), 12 + 8 * h.heat);
        }
        int segs = std::clamp(g->hull / 500, 0, 20);
        for (int k = 0; k < segs; k++) game_draw_segment(t, 303, 184 - 8 * k, game_palette(g, hull_colour(g->hull)));
        if (G && G->count > 0) {
            Sprite s = G->sprites[0];
            s.x = 0;
            s.y = 0;
            game_draw_picture(g, t, s);
        }
        if (G && G->count >= 2 && g->act_display > 0 && g->act_display < G->count)
            game_draw_picture(g, t, G->sprites[g->act_display]);
        if (h.message) game_draw_picture(g, t, G->sprites[h.message]);
    } else if (h.mode == 2) {
        Sprite s = G->sprites[0];
        s.x = 0;
        s.y = 0;
        game_draw_picture(g, t, s);
        if (G->count > 1) {
            int p = g->hull / 100;
            int u = (100 - p) * 120 / 100, k = g->hull < 3000 ? 1 : 0;
            if (G->count > 11 + k) {
                Sprite a = G->sprites[11 + k];
                a.x = int16_t(-u);
                a.y = 0;
                game_draw_picture(g, t, a);
            }
            if (G->count > 13 + k) {
                Sprite b = G->sprites[13 + k];
                b.x = int16_t(u);
                b.y = 0;
                game_draw_picture(g, t, b);
            }
        }
    }
}

// The boxes the targeting step shows: corner marks on the overlay in the
// pixel look, HudState boxes in the vector looks.
void target_marks(Game* g) {
    const Targeting& tg = g->targeting;
    for (int i = 0; i < tg.count; i++) {
        const HudBox& box = tg.shown[i];
        if (g->config.hud != 0) {
            HudState& h = g->hud_state;
            if (h.box_count < HUD_MAX_BOXES) h.boxes[h.box_count++] = box;
        } else {
            const int b[4] = {box.left, box.top, box.right, box.bottom};
            game_draw_corner_marks(DrawTarget{overlay(g), &g->overlay_dirty}, b, game_palette(g, 251));
        }
    }
}

// The crosshair picture of the tick on the cross layer (the pixel look), or
// its number and lock in the HudState.
void crosshair(Game* g, bool lock, int allowed) {
    const GameSegment& sg = g->seg;
    int num = sg.fire_allowed;
    bool hotspot = sg.look_frames != 0 && g->seg_tick >= sg.look_frames && sg.hotspot_cross != 0;
    if (hotspot) {
        num = sg.hotspot_cross;
        lock = g->look.over_window != 0;
    }
    g->hud_state.cross_hotspot = hotspot;
    if (num == 0 || !allowed) return;
    if (g->config.hud != 0) {
        g->hud_state.cross_show = num;
        g->hud_state.cross_lock = lock;
        return;
    }
    const PictureGroup* G = game_group(g, PK_CROSSHAIR, num - 1);
    if (!G || G->count <= 0) return;
    int h = G->count;
    if (h >= 2) g->cross_frame = g->cross_frame + 1 < h / 2 ? g->cross_frame + 1 : 0;
    int idx = g->cross_frame + (lock ? h / 2 : 0);
    if (idx >= h) return;
    g->crosshair = G->sprites[idx];
    g->crosshair_ok = 1;
    g->crosshair.x = int16_t(g->aim[0] - g->crosshair.width / 2);
    g->crosshair.y = int16_t(200 - g->aim[1] - g->crosshair.height / 2);
    game_draw_picture(g, DrawTarget{g->cross_layer.data(), &g->cross_dirty}, g->crosshair);
}

// Starts the tick's layers: the scene layer is the frame so far, the
// overlays are cleared (only where something was drawn into them).
void init_layers(Game* g, const uint32_t* frame) {
    g->layers_ready = 1;
    if (g->scene_layer) std::memcpy(g->scene_layer, frame, sizeof(uint32_t) * FRAME_PIXELS);
    uint32_t* ov = overlay(g);
    if (ov != g->overlay_last) std::fill(ov, ov + FRAME_PIXELS, 0u);
    else game_clear_spans(ov, g->overlay_dirty);
    g->overlay_last = ov;
    g->overlay_dirty.reset();
    game_clear_spans(g->hud_picture_layer.data(), g->hud_dirty);
    g->hud_dirty.reset();
    game_clear_spans(g->cross_layer.data(), g->cross_dirty);
    g->cross_dirty.reset();
}

// Composition: the overlay, the crosshair and the HUD pictures go into the
// frame; the HUD pictures also into the overlay.
void compose(Game* g, uint32_t* frame) {
    g->overlay_dirty.add(g->hud_dirty);
    uint32_t* ov = overlay(g);
    const uint32_t* cl = g->cross_layer.data();
    const uint32_t* hp = g->hud_picture_layer.data();
    int ya = std::min(g->overlay_dirty.y0, g->cross_dirty.y0), yb = std::max(g->overlay_dirty.y1, g->cross_dirty.y1);
    for (int y = ya; y < yb; y++) {
        int xa = std::min(g->overlay_dirty.x0[y], g->cross_dirty.x0[y]);
        int xb = std::max(g->overlay_dirty.x1[y], g->cross_dirty.x1[y]);
        if (g->keep) frame_keep_span(g->keep, frame, y, xa, xb);
        int x = xa;
#if defined(__SSE2__)
        // Four pixels at a time: each layer's opaque pixels replace what lies under them.
        const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(int(0xFF000000u));
        auto over = [&](__m128i layer, __m128i under) {
            const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(layer, top), zero);
            return _mm_or_si128(_mm_and_si128(clear, under), _mm_andnot_si128(clear, layer));
        };
        for (; x + 4 <= xb; x += 4) {
            const int i = y * FRAME_W + x;
            auto load = [i](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
            const __m128i o = load(ov), c = load(cl), h = load(hp), f = load(frame);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i), over(h, over(c, over(o, f))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ov + i), over(h, o));
        }
#endif
        for (; x < xb; x++) {
            int i = y * FRAME_W + x;
            uint32_t o = ov[i], c = cl[i], h = hp[i], f = frame[i];
            f = (o >> 24) ? o : f;
            f = (c >> 24) ? c : f;
            f = (h >> 24) ? h : f;
            ov[i] = (h >> 24) ? h : o;
            frame[i] = f;
        }
    }
}

}  // namespace

void game_alloc_buffers(Game* g) {
    for (auto* v : {&g->hud_picture_layer, &g->cross_layer, &g->before_fx, &g->after_fx, &g->scene_base, &g->hud_image,
                    &g->hud_image_white, &g->overlay_scratch})
        v->assign(FRAME_PIXELS, 0);
    g->changed.assign(FRAME_PIXELS, 0);
}

void game_frame_begin(Game* g, int draw, uint32_t* frame) {
    g->ssnap.valid = 0;
    g->fx_ok = 0;
    g->scene_base_ok = 0;
    g->scene_base_src = nullptr;
    g->layers_ready = 0;
    if (draw && frame) {
        g->crosshair_ok = 0;
        g->hud_state = HudState{};
    }
}

void game_draw_tick(Game* g, SpriteLayer* layer, int cross_allowed, uint32_t* frame) {
    game_draw_tick_effects(g, frame);
    kind8_pictures(g, layer, frame);
    if (!g->layers_ready) init_layers(g, frame);
    if (g->scene_layer) {
        // The scene base: the scene layer with the effects' pixels put back
        // where the scene still shows them (made when asked for).
        g->scene_base_src = g->scene_layer;
        g->scene_base_ok = 1;
    }
    target_marks(g);
    crosshair(g, g->targeting.lock != 0, cross_allowed);
    if (g->seg.live_input) {
        const PictureGroup* G = game_group(g, PK_HUD, g->seg.live_input - 1);
        hud_status(g, G);
        if (g->config.hud == 0) draw_hud_picture(g, G);
    }
    compose(g, frame);
}

void game_layers_plain(Game* g, uint32_t* frame) {
    if (!g->layers_ready) init_layers(g, frame);
    g->fx_spans.reset();
    g->scene_base_src = g->scene_layer ? g->scene_layer : frame;
    g->scene_base_ok = 1;
}

void game_draw_crosshair_at(const Game* g, uint32_t* pixels, int x, int y) {
    if (!g || !pixels || !g->crosshair_ok || !g->colours) return;
    Sprite s = g->crosshair;
    x = std::clamp(x, 0, FRAME_W - 1);
    y = std::clamp(y, 0, FRAME_H - 1);
    s.x = int16_t(x - s.width / 2);
    s.y = int16_t(200 - y - s.height / 2);
    sprite_draw(g->colours, &s, pixels, FRAME_W, FRAME_H);
}
