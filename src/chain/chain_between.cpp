// In-between pictures: what the chain records at the end of each tick about
// the next one (the kind of in-between, the sprites of the next frame, the
// camera poses, the frame decoded ahead), and the pictures and offsets drawn
// from that record between two ticks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "chain/chain_internal.h"
#include "game/game.h"

namespace {

constexpr int kMaxMove = 96;  // half-pixels: sprites moving further jump

// Nearest integer, halfway cases away from zero.
int nearest(double v) { return int(std::lround(v)); }

// A difference of view angles brought into -1248 .. 1248.
int wrap_turn(int d) {
    d %= FL_TURN;
    if (d > FL_TURN / 2) d -= FL_TURN;
    if (d < -FL_TURN / 2) d += FL_TURN;
    return d;
}

// Integer division toward zero, as the positions are defined.
int half(int v) { return v / 2; }

// The position of sprite i of the current layer at fraction t, or false
// when it is not interpolated (look: in a free-look segment).
bool lerp_rec(const Chain* c, int i, bool look, float t, int* x, int* y) {
    if (c->next_count < 0) return false;
    const Sprite& sp = c->current.sprites[i];
    if (sp.id < 0 || sp.kind == SPRITE_KIND_EXTRA || (look && (sp.kind & 1))) return false;
    for (int k = 0; k < c->current.count; k++)
        if (k != i && c->current.sprites[k].id == sp.id) return false;
    const int16_t* match = nullptr;
    for (int k = 0; k < c->next_count; k++) {
        if (c->next[k][0] != sp.id) continue;
        if (match) return false;
        match = c->next[k];
    }
    if (!match) return false;
    const int cx = 2 * sp.x + sp.width, cy = 2 * sp.y + sp.height;
    const int nx = 2 * match[1] + match[3], ny = 2 * match[2] + match[4];
    const int dx = nx - cx, dy = ny - cy;
    if (std::abs(dx) > kMaxMove || std::abs(dy) > kMaxMove) return false;
    if (look && (sp.kind & 2) && cy / 256 != ny / 256) return false;
    *x = half(cx + nearest(double(dx) * t) - sp.width);
    *y = half(cy + nearest(double(dy) * t) - sp.height);
    return true;
}

// between = current with every sprite that has a position at t moved there.
void lerp_block(Chain* c, bool look, float t) {
    c->between = c->current;
    for (int i = 0; i < c->current.count; i++) {
        int x, y;
        if (!lerp_rec(c, i, look, t, &x, &y)) continue;
        c->between.sprites[i].x = int16_t(x);
        c->between.sprites[i].y = int16_t(y);
    }
}

// Where the gameplay layer changed the tick's picture (its scene base
// differs in colour from the video with sprites), its pixels stay in place.
// With keep_alpha the other pixels take the scene's top byte.
void keep_gameplay_drawing(Chain* c, uint32_t* dst, bool keep_alpha) {
    Game* game = c->opt.game;
    const uint32_t* base = c->pics.base;
    const uint32_t* g = base ? base : c->pics.scene;
    const uint32_t* v = game ? c->pics.shown : c->pics.work;
    for (int i = 0; i < FRAME_PIXELS; i++) {
        if ((g[i] ^ v[i]) & 0xFFFFFFu)
            dst[i] = g[i];
        else if (keep_alpha)
            dst[i] = (dst[i] & 0xFFFFFFu) | (g[i] & 0xFF000000u);
    }
}

float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }

bool next_frame_known(const Chain* c, bool group_continues, int seg) {
    if (group_continues) return true;
    return c->ring_count > 0 && c->ring[c->ring_start].segment == seg;
}

void decode_next_ahead(Chain* c, bool group_finished) {
    const RingSlot& slot = c->ring[c->ring_start];
    int chunk = group_finished ? 0 : c->frame_in_group;
    const GroupBuffer& g = slot.group;
    if (chunk >= g.chunks) return;
    chain_pictures_decode_ahead(&c->pics, {slot.segment, slot.group_index, chunk}, g.chunk_frame[chunk],
                                g.chunk_len[chunk], c->tick);
}

// The next frame's sprites and, in free look, the pose the next tick renders.
void record_next(Chain* c, bool group_finished, int segment) {
    const SpriteLayer* next = nullptr;
    SpriteLayer none{};
    if (!group_finished) {
        if (c->frame_in_group < c->layer_count) next = &c->layers[c->frame_in_group];
    } else if (c->ring_count > 0 && c->ring[c->ring_start].segment == segment) {
        const GroupBuffer& g = c->ring[c->ring_start].group;
        const uint8_t* fg = g.part[L96_PART_FG];
        size_t len = g.part_len[L96_PART_FG];
        next = fg && len && fg_parse(fg, len, c->next_layers, CHAIN_MAX_LAYERS) > 0 ? &c->next_layers[0] : &none;
    }
    c->next_count = next ? next->count : -1;
    for (int i = 0; next && i < next->count; i++) {
        const Sprite& s = next->sprites[i];
        const int16_t rec[5] = {s.id, s.x, s.y, s.width, s.height};
        std::memcpy(c->next[i], rec, sizeof rec);
    }
    if (c->between_kind == 2) {
        // A look script places the camera of the next tick (its count is
        // look.ticks now); the view keeps this tick's pose until then.
        FreeLook& fl = c->look.fl;
        const int keep[3] = {fl.yaw, fl.pitch, fl.roll};
        if (c->look.has_script)
            fl_script_pose(&fl, &c->look.script, c->look.ticks, c->look.start_pose[0], c->look.start_pose[1],
                           c->look.start_pose[2]);
        c->pose_end[0] = fl.yaw;
        c->pose_end[1] = fl.pitch;
        c->pose_end[2] = fl.roll;
        fl.yaw = keep[0];
        fl.pitch = keep[1];
        fl.roll = keep[2];
    }
}

}  // namespace

void chain_between_after_step(Chain* c, bool group_finished, int segment, int chunks) {
    const SegmentInfo& s = c->file.segments[segment];
    Game* game = c->opt.game;
    bool known = next_frame_known(c, !group_finished, segment);
    if (s.type == SEGMENT_FREELOOK && chunks == 0 && !c->look.pick_ready && !(game && game_branch_pending(game)) &&
        known)
        c->between_kind = 2;
    else if (c->vt_decoded && c->vt_consecutive && s.type != SEGMENT_HUD)
        c->between_kind = 1;
    else
        c->between_kind = 0;
    record_next(c, group_finished, segment);
    if (c->pics.decode_ahead && c->vt_consecutive) decode_next_ahead(c, group_finished);
}

int chain_draw_between(Chain* c, const uint32_t* src, uint32_t* dst, float t) {
    t = clamp01(t);
    if (c->between_kind == 1) {
        if (!src) return 0;
        lerp_block(c, false, t);
        std::memcpy(dst, src, sizeof(uint32_t) * FRAME_PIXELS);
        fg_composite(&c->colours, &c->between, dst, FRAME_W, FRAME_H, c->with_kind8);
    } else if (c->between_kind == 2) {
        lerp_block(c, true, t);
        const int* a = c->pose_start;
        const int* b = c->pose_end;
        const int pose[3] = {((a[0] + nearest(wrap_turn(b[0] - a[0]) * double(t))) % FL_TURN + FL_TURN) % FL_TURN,
                             a[1] + nearest(double(b[1] - a[1]) * t),
                             a[2] + nearest(wrap_turn(b[2] - a[2]) * double(t))};
        chain_look_draw_at(c, pose, &c->between, dst);
    } else {
        return 0;
    }
    keep_gameplay_drawing(c, dst, true);
    return 1;
}

int chain_between_layer(Chain* c, const uint32_t* src, uint32_t* dst, float t) {
    if (c->between_kind != 1 || !src) return 0;
    lerp_block(c, false, clamp01(t));
    std::memcpy(dst, src, sizeof(uint32_t) * FRAME_PIXELS);
    fg_composite(&c->colours, &c->between, dst, FRAME_W, FRAME_H, c->with_kind8);
    keep_gameplay_drawing(c, dst, false);
    return 1;
}

int chain_between_offset(const Chain* c, int actor, float* dx, float* dy, float t) {
    *dx = *dy = 0;
    if (!(t > 0)) return 0;
    t = std::min(t, 1.0f);
    if (c->between_kind == 2) {
        const double k = (160.0 / std::tan(c->look.fl.fov * M_PI / 92160.0)) * 2 * M_PI / FL_TURN;
        *dx = float(-(wrap_turn(c->pose_end[0] - c->pose_start[0]) * double(t)) * k);
        *dy = float(double(c->pose_end[1] - c->pose_start[1]) * t * k);
        return 1;
    }
    if (c->between_kind != 1) return 0;
    for (int i = 0; i < c->current.count; i++) {
        const Sprite& sp = c->current.sprites[i];
        int x, y;
        if (sp.id != actor || !lerp_rec(c, i, false, t, &x, &y)) continue;
        *dx = float(x - sp.x);
        *dy = float(sp.y - y);
        return 1;
    }
    return 0;
}
