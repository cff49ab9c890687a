// The tick's drawing of the gameplay layer: what a drawn tick shows (the
// kind-8 pictures, the target marks, the crosshair, the HUD picture with its
// gauges and messages in the pixel look, or the HudState for the vector
// looks), kept as data, and its composition over the tick's picture.
#include <algorithm>
#include <cstring>

#include "game/game_internal.h"

namespace {

// The kind-8 pictures of the layer: kept for the picture in the pixel look,
// the HUD image of the vector looks otherwise.
void kind8_pictures(Game* g, const SpriteLayer* layer) {
    if (!layer) return;
    int n = std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER);
    if (g->config.hud == 0) {
        TickDrawing& d = g->drawing;
        for (int i = 0; i < n; i++)
            if (layer->sprites[i].kind == SPRITE_KIND_EXTRA) d.extra[d.extra_count++] = layer->sprites[i];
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
        game_draw_picture(g, DrawTarget{g->hud_image.data()}, s);
        game_draw_picture(g, DrawTarget{g->hud_image_white.data()}, s);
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

// The pixel look's HUD picture of the recorded tick.
void draw_hud_picture(const Game* g, DrawTarget t) {
    const TickDrawing& d = g->drawing;
    const PictureGroup* G = d.hud_group;
    if (d.hud_mode == 1) {
        if (d.hud_laser && d.hud_heat_show) {
            game_draw_bar(t, d.hud_heat, game_palette(g, 249), 12);
            game_draw_bar(t, 10 - d.hud_heat, game_palette(g, 4), 12 + 8 * d.hud_heat);
        }
        int segs = std::clamp(d.hull / 500, 0, 20);
        for (int k = 0; k < segs; k++) game_draw_segment(t, 303, 184 - 8 * k, game_palette(g, hull_colour(d.hull)));
        if (G && G->count > 0) {
            Sprite s = G->sprites[0];
            s.x = 0;
            s.y = 0;
            game_draw_picture(g, t, s);
        }
        if (G && G->count >= 2 && d.act_display > 0 && d.act_display < G->count)
            game_draw_picture(g, t, G->sprites[d.act_display]);
        if (d.hud_message) game_draw_picture(g, t, G->sprites[d.hud_message]);
    } else if (d.hud_mode == 2) {
        Sprite s = G->sprites[0];
        s.x = 0;
        s.y = 0;
        game_draw_picture(g, t, s);
        if (G->count > 1) {
            int p = d.hull / 100;
            int u = (100 - p) * 120 / 100, k = d.hull < 3000 ? 1 : 0;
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

// Keeps what draw_hud_picture shows of the tick's HudState.
void keep_hud_picture(Game* g, const PictureGroup* G) {
    const HudState& h = g->hud_state;
    TickDrawing& d = g->drawing;
    d.hud_mode = h.mode;
    d.hud_laser = h.laser;
    d.hud_heat_show = h.heat_show;
    d.hud_heat = h.heat;
    d.hud_message = h.message;
    d.hull = g->hull;
    d.act_display = g->act_display;
    d.hud_group = G;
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
            g->drawing.marks[g->drawing.mark_count++] = box;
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
}

}  // namespace

void game_alloc_buffers(Game* g) {
    for (auto* v : {&g->hud_image, &g->hud_image_white}) v->assign(FRAME_PIXELS, 0);
}

void game_frame_begin(Game* g, int draw) {
    g->ssnap.valid = 0;
    g->fx_ok = 0;
    g->drawing = TickDrawing{};
    g->drawing.drawn = draw != 0;
    if (draw) {
        g->crosshair_ok = 0;
        g->hud_state = HudState{};
    }
}

void game_draw_tick(Game* g, SpriteLayer* layer, int cross_allowed) {
    game_record_tick_effects(g);
    kind8_pictures(g, layer);
    target_marks(g);
    crosshair(g, g->targeting.lock != 0, cross_allowed);
    if (g->seg.live_input) {
        const PictureGroup* G = game_group(g, PK_HUD, g->seg.live_input - 1);
        hud_status(g, G);
        if (g->config.hud == 0) keep_hud_picture(g, G);
    }
}

namespace {

// The recorded kind-8 pictures (pixel look) onto a picture.
void draw_extras(const Game* g, uint32_t* px) {
    const TickDrawing& d = g->drawing;
    for (int i = 0; i < d.extra_count; i++) game_draw_picture(g, DrawTarget{px}, d.extra[i]);
}

// The recorded marks, the crosshair and the HUD picture (pixel look) onto
// frame, and the marks and HUD picture onto overlay; either may be null.
// Every colour is opaque: drawn in this order they cover one another as
// layers would (marks, then the crosshair, then the HUD picture).
void draw_marks(const Game* g, uint32_t* frame, uint32_t* overlay) {
    const TickDrawing& d = g->drawing;
    const uint32_t mark = game_palette(g, 251);
    for (uint32_t* px : {frame, overlay}) {
        if (!px) continue;
        for (int i = 0; i < d.mark_count; i++) {
            const HudBox& box = d.marks[i];
            const int b[4] = {box.left, box.top, box.right, box.bottom};
            game_draw_corner_marks(DrawTarget{px}, b, mark);
        }
        if (px == frame && g->crosshair_ok) game_draw_picture(g, DrawTarget{frame}, g->crosshair);
        draw_hud_picture(g, DrawTarget{px});
    }
}

}  // namespace

int game_compose(const Game* g, const uint32_t* shown, const GameLayers& out) {
    if (!game_ticking(g) || !g->drawing.drawn || !shown) return -1;
    const size_t bytes = sizeof(uint32_t) * FRAME_PIXELS;
    // The scene: the picture with the effects and kind-8 pictures.
    uint32_t* scene = out.scene ? out.scene : out.frame;
    if (scene) {
        std::memcpy(scene, shown, bytes);
        if (g->fx_ok) {
            game_draw_tick_effects(g, scene);
            draw_extras(g, scene);
        }
    }
    if (out.base) {
        std::memcpy(out.base, shown, bytes);
        if (g->fx_ok) draw_extras(g, out.base);
    }
    if (out.overlay) std::memset(out.overlay, 0, bytes);
    if (out.frame && out.frame != scene) std::memcpy(out.frame, scene, bytes);
    if (g->fx_ok) draw_marks(g, out.frame, out.overlay);
    if (out.frame) game_apply_flash_shake(g, out.frame);
    if (out.scene) game_apply_flash_shake(g, out.scene);
    return 0;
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
