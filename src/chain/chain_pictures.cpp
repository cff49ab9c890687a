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

// Copies the rows of src marked (or unmarked, with marked false) in rows into dst.
void copy_rows(uint32_t* dst, const uint32_t* src, const uint8_t* rows, bool marked) {
    for (int y = 0; y < FRAME_H;) {
        if ((rows[y] != 0) != marked) {
            y++;
            continue;
        }
        int end = y + 1;
        while (end < FRAME_H && (rows[end] != 0) == marked) end++;
        std::memcpy(dst + y * FRAME_W, src + y * FRAME_W, sizeof(uint32_t) * FRAME_W * size_t(end - y));
        y = end;
    }
}

// Marks the frame rows the layer's sprites can draw on (a picture's data rows
// run up from its bottom row, height rows at most); returns how many.
int sprite_rows(const SpriteLayer& layer, uint8_t* rows) {
    std::memset(rows, 0, FRAME_H);
    int n = 0;
    const int count = std::clamp(layer.count, 0, SPRITE_MAX_PER_LAYER);
    for (int i = 0; i < count; i++) {
        const Sprite& sp = layer.sprites[i];
        if (!sp.data || sp.size == 0 || sp.width <= 0 || sp.height <= 0) continue;
        const int bottom = FRAME_H - 1 - sp.y;
        for (int y = std::max(0, bottom - sp.height + 1); y <= std::min(bottom, FRAME_H - 1); y++)
            if (!rows[y]) {
                rows[y] = 1;
                n++;
            }
    }
    return n;
}

// Takes the sprites off the decoder's picture: the video's rows go back.
void put_back_rows(ChainPictures* p) {
    if (!p->under_count) return;
    copy_rows(p->dec.picture, p->video_buf, p->under_row, true);
    p->under_count = 0;
}

int ensure_decoder(ChainPictures* p, int w, int h) {
    if (p->dec_ready && p->dec.width == w && p->dec.height == h) return 0;
    chain_pictures_hold(p);
    cinepak_free(&p->dec);
    p->dec_ready = 0;
    if (cinepak_init(&p->dec, w, h) != 0) return -1;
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
    put_back_rows(p);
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

void chain_pictures_init(ChainPictures* p, int gameplay) {
    p->gameplay = gameplay != 0;
    p->work = p->video = p->scene = p->shown = p->frame_buf;
    p->overlay = g_clear;
}

void chain_pictures_free(ChainPictures* p) {
    p->view_pending = 0;
    cinepak_free(&p->dec);
    p->dec_ready = 0;
}

const uint32_t* chain_pictures_decode(ChainPictures* p, ChainFrameAt at, const uint8_t* frame, uint32_t len,
                                      int64_t tick) {
    p->view_pending = 0;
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
    const uint32_t* pic = p->dec.picture;
    if (!pic) return;
    if (p->ahead == pic) p->ahead_valid = 0;
    const uint32_t** views[] = {&p->work, &p->video, &p->scene, &p->shown};
    if (p->under_count) {
        // The picture with the sprites moves to shown_buf (unused while they
        // are drawn on the decoder's picture), the video goes back.
        std::memcpy(p->shown_buf, pic, sizeof p->shown_buf);
        for (const uint32_t** v : views)
            if (*v == pic) *v = p->shown_buf;
        put_back_rows(p);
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
        int rows = sprite_rows(layer, p->under_row);
        if (2 * rows <= FRAME_H) {
            copy_rows(p->video_buf, frame, p->under_row, true);
            p->under_count = rows;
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
    // With a gameplay layer the view is kept apart from what it draws;
    // without one it is drawn when it is first asked for.
    p->view_pending = !p->gameplay;
    return p->gameplay ? p->shown_buf : p->frame_buf;
}

void chain_pictures_show(ChainPictures* p, const uint32_t* frame) {
    p->work = p->shown = p->scene = frame;
    p->overlay = g_clear;
}

uint32_t* chain_pictures_canvas(ChainPictures* p) {
    std::memcpy(p->frame_buf, p->shown, sizeof p->frame_buf);
    p->work = p->scene = p->frame_buf;
    return p->frame_buf;
}

void chain_pictures_gameplay_drew(ChainPictures* p) {
    p->scene = p->scene_buf;
    p->overlay = p->overlay_buf;
}

uint32_t* chain_pictures_waiting_view(ChainPictures* p) {
    if (!p->view_pending) return nullptr;
    p->view_pending = 0;
    return p->frame_buf;
}

const uint32_t* chain_pictures_frame(const ChainPictures* p) { return p->work; }
const uint32_t* chain_pictures_scene(const ChainPictures* p) { return p->scene; }

const uint32_t* chain_pictures_video(ChainPictures* p) {
    if (!p->video) {
        // The sprites are on the decoder's picture: the video is its other
        // rows with the kept ones.
        copy_rows(p->video_buf, p->dec.picture, p->under_row, false);
        p->video = p->video_buf;
    }
    return p->video;
}

const uint32_t* chain_pictures_ahead(const ChainPictures* p) { return p->ahead_valid ? p->ahead : nullptr; }
