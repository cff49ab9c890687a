// The tick's pictures: decoding into the decoder's own picture, sprites
// drawn onto it with their rows kept and put back, holding the pictures
// before the decoder moves on, and the views the chain hands out.
#include "chain/chain_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/bytes.h"

namespace {

// The overlay of a tick on which the gameplay layer drew nothing. Never
// written (not const, so that it takes no room in the program file).
uint32_t g_clear[FRAME_PIXELS];

// Each frame row's span of the boxes of the layer's sprites (a picture's
// data rows run up from its bottom row, height rows at most, and its runs
// reach sprite_reach columns right of its x); the pixels they cover.
int sprite_spans(const SpriteLayer& layer, int16_t* x0, int16_t* x1) {
    for (int y = 0; y < FRAME_H; y++) {
        x0[y] = FRAME_W;
        x1[y] = 0;
    }
    const int count = std::clamp(layer.count, 0, SPRITE_MAX_PER_LAYER);
    for (int i = 0; i < count; i++) {
        const Sprite& sp = layer.sprites[i];
        const int reach = sprite_reach(&sp);
        if (reach <= 0) continue;
        const int a = std::max(0, int(sp.x)), b = std::min(FRAME_W, sp.x + reach);
        if (a >= b) continue;
        const int bottom = FRAME_H - 1 - sp.y;
        for (int y = std::max(0, bottom - sp.height + 1); y <= std::min(bottom, FRAME_H - 1); y++) {
            x0[y] = int16_t(std::min<int>(x0[y], a));
            x1[y] = int16_t(std::max<int>(x1[y], b));
        }
    }
    int area = 0;
    for (int y = 0; y < FRAME_H; y++) area += std::max(0, x1[y] - x0[y]);
    return area;
}

// Puts the decoder's picture back as the decoder left it: the video under
// the sprites.
void put_back(ChainPictures* p) {
    if (frame_keep_empty(&p->under)) return;
    frame_keep_restore(&p->under, p->dec.picture);
    frame_keep_reset(&p->under);
}

int ensure_decoder(ChainPictures* p, int w, int h) {
    if (p->dec_ready && p->dec.width == w && p->dec.height == h) return 0;
    chain_pictures_hold(p);
    cinepak_free(&p->dec);
    p->dec_ready = 0;
    if (cinepak_init(&p->dec, w, h) != 0) return -1;
    p->dec.check_only = p->checking;
    p->dec_ready = 1;
    return 0;
}

// Decodes one chunk's frame: the decoder's own picture, or, for a frame of
// another size, spill with the picture cut or padded with black. Null only
// when the decoder cannot be made.
const uint32_t* decode_frame(ChainPictures* p, const uint8_t* frame, uint32_t len, uint32_t* spill, int64_t tick) {
    int w = p->dec_ready ? p->dec.width : FRAME_W, h = p->dec_ready ? p->dec.height : FRAME_H;
    if (len >= 8) {
        w = be_u16(frame + 4);
        h = be_u16(frame + 6);
    }
    if (ensure_decoder(p, w, h) != 0) return nullptr;
    put_back(p);
    int rc = cinepak_decode(&p->dec, frame, len);
    if (rc != 0) std::fprintf(stderr, "cinepak: tick %ld decode error %d\n", (long)tick, rc);
    if (w == FRAME_W && h == FRAME_H) return p->dec.picture;
    std::memset(spill, 0, sizeof(uint32_t) * FRAME_PIXELS);
    int rows = std::min(h, FRAME_H), cols = std::min(w, FRAME_W);
    for (int y = 0; y < rows; y++)
        std::memcpy(spill + y * FRAME_W, p->dec.picture + (size_t)y * w, sizeof(uint32_t) * cols);
    return spill;
}

bool ahead_is(const ChainPictures* p, ChainFrameAt at) {
    return p->ahead_valid && p->ahead_segment == at.segment && p->ahead_group == at.group &&
           p->ahead_frame == at.frame;
}

}  // namespace

void chain_pictures_init(ChainPictures* p, int gameplay, int pictures) {
    p->gameplay = gameplay != 0;
    p->checking = pictures == 0;
    frame_keep_init(&p->under, p->video_buf);
    p->work = p->video = p->scene = p->shown = p->frame_buf;
    p->base = nullptr;
    p->overlay = g_clear;
}

void chain_pictures_free(ChainPictures* p) {
    p->view_pending = 0;
    p->sprites_pending = 0;
    cinepak_free(&p->dec);
    p->dec_ready = 0;
}

const uint32_t* chain_pictures_decode(ChainPictures* p, ChainFrameAt at, const uint8_t* frame, uint32_t len,
                                      int64_t tick) {
    p->view_pending = 0;
    p->sprites_pending = 0;
    const uint32_t* pic = nullptr;
    if (ahead_is(p, at)) {
        pic = p->ahead;
        // A cut frame of another size sits where the next one is decoded.
        if (pic == p->ahead_buf) {
            std::memcpy(p->video_buf, pic, sizeof p->video_buf);
            pic = p->video_buf;
        }
    } else {
        pic = decode_frame(p, frame, len, p->video_buf, tick);
        if (!pic) return nullptr;
    }
    p->ahead_valid = 0;
    p->video = pic;
    return pic;
}

void chain_pictures_decode_ahead(ChainPictures* p, ChainFrameAt at, const uint8_t* frame, uint32_t len, int64_t tick) {
    // This tick's pictures stay as they are while the decoder moves on.
    chain_pictures_hold(p);
    p->ahead = decode_frame(p, frame, len, p->ahead_buf, tick);
    if (!p->ahead) return;
    p->ahead_valid = 1;
    p->ahead_segment = at.segment;
    p->ahead_group = at.group;
    p->ahead_frame = at.frame;
}

void chain_pictures_hold(ChainPictures* p) {
    uint32_t* pic = p->dec.picture;
    if (!pic) return;
    if (p->ahead == pic) p->ahead_valid = 0;
    const uint32_t** views[] = {&p->work, &p->video, &p->scene, &p->shown};
    if (!frame_keep_empty(&p->under)) {
        // The picture with the sprites moves to shown_buf (unused while they
        // are drawn on the decoder's picture), the video goes back.
        bool seen = false;
        for (const uint32_t** v : views) seen = seen || *v == pic;
        if (seen) std::memcpy(p->shown_buf, pic, sizeof p->shown_buf);
        for (const uint32_t** v : views)
            if (*v == pic) *v = p->shown_buf;
        put_back(p);
        if (!p->video) p->video = pic;
    }
    bool held = false;
    for (const uint32_t** v : views) {
        if (*v != pic) continue;
        if (!held) std::memcpy(p->video_buf, pic, sizeof p->video_buf);
        held = true;
        *v = p->video_buf;
    }
}

void chain_pictures_drop_ahead(ChainPictures* p) { p->ahead_valid = 0; }

void chain_pictures_set_decode_ahead(ChainPictures* p, int on) {
    p->decode_ahead = on != 0;
    if (!on) p->ahead_valid = 0;
}

const uint32_t* chain_pictures_draw_sprites(ChainPictures* p, const SpriteColours* colours, const SpriteLayer& layer,
                                            const uint32_t* frame, int kind8) {
    if (!p->decode_ahead && frame == p->dec.picture) {
        int16_t x0[FRAME_H], x1[FRAME_H];
        if (2 * sprite_spans(layer, x0, x1) <= FRAME_PIXELS) {
            for (int y = 0; y < FRAME_H; y++) frame_keep_span(&p->under, frame, y, x0[y], x1[y]);
            p->video = nullptr;
            fg_composite(colours, &layer, p->dec.picture, FRAME_W, FRAME_H, kind8);
            return p->dec.picture;
        }
    }
    uint32_t* buf = p->gameplay ? p->shown_buf : p->frame_buf;
    std::memcpy(buf, frame, sizeof(uint32_t) * FRAME_PIXELS);
    fg_composite(colours, &layer, buf, FRAME_W, FRAME_H, kind8);
    return buf;
}

uint32_t* chain_pictures_view(ChainPictures* p) {
    p->sprites_pending = 0;
    // With a gameplay layer the view is kept apart from what it draws;
    // without one it is drawn when it is first asked for.
    p->view_pending = !p->gameplay;
    return p->gameplay ? p->shown_buf : p->frame_buf;
}

void chain_pictures_show(ChainPictures* p, const uint32_t* frame) {
    p->work = p->shown = p->scene = frame;
    p->base = nullptr;
    p->overlay = g_clear;
}

void chain_pictures_gameplay(ChainPictures* p, const Game* game, bool apart) {
    GameLayers out;
    out.frame = p->frame_buf;
    if (apart) {
        out.scene = p->scene_buf;
        out.overlay = p->overlay_buf;
        out.base = p->base_buf;
    }
    if (game_compose(game, p->shown, out) != 0) return;
    p->work = p->frame_buf;
    p->scene = apart ? p->scene_buf : p->frame_buf;
    p->overlay = apart ? p->overlay_buf : g_clear;
    p->base = apart ? p->base_buf : nullptr;
}

uint32_t* chain_pictures_waiting_view(ChainPictures* p) {
    if (!p->view_pending) return nullptr;
    p->view_pending = 0;
    return p->frame_buf;
}

void chain_pictures_sprites_wait(ChainPictures* p) { p->sprites_pending = 1; }

int chain_pictures_sprites_waiting(ChainPictures* p) {
    const int waiting = p->sprites_pending;
    p->sprites_pending = 0;
    return waiting;
}

const uint32_t* chain_pictures_frame(const ChainPictures* p) { return p->work; }
const uint32_t* chain_pictures_scene(const ChainPictures* p) { return p->scene; }

const uint32_t* chain_pictures_video(ChainPictures* p) {
    if (!p->video) {
        // The sprites are on the decoder's picture: the video is that
        // picture with the kept pixels under the sprites.
        if (frame_keep_empty(&p->under)) {
            p->video = p->dec.picture;
        } else {
            frame_keep_fill_around(&p->under, p->dec.picture);
            p->video = p->video_buf;
        }
    }
    return p->video;
}

const uint32_t* chain_pictures_ahead(const ChainPictures* p) { return p->ahead_valid ? p->ahead : nullptr; }
