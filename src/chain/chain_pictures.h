// The tick's pictures (320 x 200, the frame format) and their one owner:
// the Cinepak decoder, the buffers the pictures live in, and the views of
// the last step (work, video, scene, overlay, shown, ahead), each of which
// points at the decoder's own picture or at one of the buffers, so that a
// picture nothing changes is not copied. Part of the chain: only its own
// files and the tests that look inside it include this header.
//
// Aliasing rules:
// - work, shown and video may be the decoder's picture, which nothing but
//   the decoder writes; scene is work without a gameplay layer; overlay is
//   overlay_buf or a clear picture.
// - The decoder's picture changes with every decode. chain_pictures_decode
//   replaces the tick's pictures anyway; everything else that decodes or
//   makes the decoder anew (chain_pictures_decode_ahead) first holds them
//   (chain_pictures_hold), which moves every view that is the decoder's
//   picture into video_buf.
// - Sprites are drawn over a copy of the video: shown_buf with a gameplay
//   layer, frame_buf without.
// - A gameplay layer's pictures are composed from shown into buffers of
//   their own: the composed frame in frame_buf, with scene layers apart its
//   scene, overlay and scene base in scene_buf, overlay_buf and base_buf.
// - ahead is the decoder's picture or ahead_buf (a frame of another size,
//   cut to 320 x 200); it counts only with ahead_valid, for the frame at
//   (ahead_segment, ahead_group, ahead_frame).
// Every view stays valid until the next step.
#pragma once
#include <cstdint>

#include "chain/chain.h"
#include "data/cinepak.h"
#include "data/sprites.h"
#include "game/game.h"

struct ChainPictures {
    CinepakDecoder dec;
    int dec_ready;
    int gameplay;      // a gameplay layer draws over the pictures
    int checking;      // nobody looks at the pictures: frames are only checked
    int decode_ahead;  // the decoder decodes the next tick's frame one tick early

    const uint32_t* work;     // the composed video (chain_frame)
    const uint32_t* video;    // the decoded frame before the foreground
    const uint32_t* scene;    // the gameplay layer's scene, or work (chain_scene)
    const uint32_t* overlay;  // the gameplay layer's overlay, or a clear one (chain_overlay)
    // The tick's video and sprites (or view) before the gameplay layer, so
    // that in-betweens can tell its pixels from the video's.
    const uint32_t* shown;
    const uint32_t* base;   // the gameplay layer's scene base, or null (chain_scene_base)
    const uint32_t* ahead;  // the frame decoded one tick early (valid with ahead_valid)

    uint32_t frame_buf[FRAME_PIXELS];    // work when something is drawn over the video
    uint32_t shown_buf[FRAME_PIXELS];    // shown kept apart from the gameplay layer
    uint32_t video_buf[FRAME_PIXELS];    // video that the decoder's picture cannot hold
    uint32_t base_buf[FRAME_PIXELS];     // the gameplay layer's scene base
    uint32_t scene_buf[FRAME_PIXELS];    // the gameplay layer's scene output
    uint32_t overlay_buf[FRAME_PIXELS];  // the gameplay layer's overlay output
    uint32_t ahead_buf[FRAME_PIXELS];    // an ahead frame of another size

    int ahead_valid, ahead_segment, ahead_group, ahead_frame;
};

// Where a video frame sits in the archive: segment, group, chunk.
struct ChainFrameAt {
    int segment, group, frame;
};

// Every view on frame_buf, the overlay clear; gameplay: whether a gameplay
// layer draws over the pictures; pictures 0: nobody looks at them, so the
// video frames are checked as decoding would (the same errors) but not drawn.
void chain_pictures_init(ChainPictures* p, int gameplay, int pictures);
// Frees the decoder; a waiting view is dropped.
void chain_pictures_free(ChainPictures* p);

// The tick's video frame at `at`: the ahead frame when it was decoded for
// it, else the chunk's frame decoded now. The result is the decoder's own
// picture, or video_buf for a frame of another size (cut or padded with
// black). It becomes video; the ahead frame and a waiting view are dropped.
// A decode error is reported (with tick) and the picture used anyway; only a
// decoder that cannot be made fails (null).
const uint32_t* chain_pictures_decode(ChainPictures* p, ChainFrameAt at, const uint8_t* frame, uint32_t len,
                                      int64_t tick);
// Holds the tick's pictures, then decodes the next tick's frame at `at`
// into ahead. Errors leave no ahead frame.
void chain_pictures_decode_ahead(ChainPictures* p, ChainFrameAt at, const uint8_t* frame, uint32_t len, int64_t tick);
// Moves the views that are the decoder's own picture into video_buf,
// before it decodes or is made anew.
void chain_pictures_hold(ChainPictures* p);
// Drops the ahead frame.
void chain_pictures_drop_ahead(ChainPictures* p);
void chain_pictures_set_decode_ahead(ChainPictures* p, int on);

// Draws the layer over a copy of frame (the tick's video) with fg_composite:
// shown_buf with a gameplay layer, frame_buf without. Returns the copy.
const uint32_t* chain_pictures_draw_sprites(ChainPictures* p, const SpriteColours* colours, const SpriteLayer& layer,
                                            const uint32_t* frame, int kind8);
// The picture a free-look tick's view is drawn into: shown_buf with a
// gameplay layer, frame_buf without.
uint32_t* chain_pictures_view(ChainPictures* p);
// frame is the tick's picture: work, shown and scene, with a clear overlay.
void chain_pictures_show(ChainPictures* p, const uint32_t* frame);
// Composes the gameplay layer's pictures of the tick over shown: work
// becomes the composed frame; with apart, scene, overlay and base its scene
// layers (without, scene is work and there is no base).
void chain_pictures_gameplay(ChainPictures* p, const Game* game, bool apart);
// The views.
const uint32_t* chain_pictures_frame(const ChainPictures* p);
const uint32_t* chain_pictures_scene(const ChainPictures* p);
// The decoded frame before the foreground.
const uint32_t* chain_pictures_video(const ChainPictures* p);
// The ahead frame, or null.
const uint32_t* chain_pictures_ahead(const ChainPictures* p);
