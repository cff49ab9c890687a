// The tick's pictures: decoding into the decoder's own picture, sprites
// drawn over a copy of it, holding the pictures before the decoder moves
// on, and the views the chain hands out.
#include "chain/chain_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/bytes.h"

namespace {

// The overlay of a tick on which the gameplay layer drew nothing. Never
// written (not const, so that it takes no room in the program file).
uint32_t g_clear[FRAME_PIXELS];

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
    p->work = p->video = p->scene = p->shown = p->frame_buf;
    p->base = nullptr;
    p->overlay = g_clear;
}

void chain_pictures_free(ChainPictures* p) {
    cinepak_free(&p->dec);
    p->dec_ready = 0;
}

const uint32_t* chain_pictures_decode(ChainPictures* p, ChainFrameAt at, const uint8_t* frame, uint32_t len,
                                      int64_t tick) {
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
    uint32_t* buf = p->gameplay ? p->shown_buf : p->frame_buf;
    if (buf != frame) std::memcpy(buf, frame, sizeof(uint32_t) * FRAME_PIXELS);
    fg_composite(colours, &layer, buf, FRAME_W, FRAME_H, kind8);
    return buf;
}

uint32_t* chain_pictures_view(ChainPictures* p) { return p->gameplay ? p->shown_buf : p->frame_buf; }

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

const uint32_t* chain_pictures_frame(const ChainPictures* p) { return p->work; }
const uint32_t* chain_pictures_scene(const ChainPictures* p) { return p->scene; }

const uint32_t* chain_pictures_video(const ChainPictures* p) { return p->video; }

const uint32_t* chain_pictures_ahead(const ChainPictures* p) { return p->ahead_valid ? p->ahead : nullptr; }
