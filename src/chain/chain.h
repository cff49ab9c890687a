// The scene chain: opens the archive of the current stem, reads the groups of
// the current segment ahead into a ring, hands each group's audio to the
// caller, and on each tick shows the next video frame (or free-look view),
// runs the gameplay layer around it and, at the end of each segment, decides
// the successor through the scene rules, crossing into other archives
// through exits. Everything runs on the calling thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "chain/chain_options.h"
#include "chain/scene.h"
#include "data/cinepak.h"
#include "data/frame.h"
#include "data/l96.h"
#include "data/player_state.h"
#include "data/sprites.h"
#include "freelook/freelook.h"

constexpr int CHAIN_RING = 16;
constexpr int CHAIN_GROUP_AUDIO = 14700;  // one third of a second of 8-bit stereo at 22050 Hz
constexpr int CHAIN_TICKS_PER_GROUP = 5;
constexpr int CHAIN_MAX_LAYERS = 5;
constexpr int CHAIN_PANORAMA_GROUPS = 20;  // groups at the end of a segment that carry the next panorama
constexpr int CHAIN_STEM_CAP = 16;

// The chain's audio sink: 14700 bytes per group read, or (arg, null, 0) to
// drop everything queued.
using ChainAudioFn = void (*)(void* arg, const uint8_t* bytes, size_t len);

// Where the video of the last step came from, for the smooth-video reader.
struct VideoTick {
    int decoded;      // a video frame was decoded this tick
    int segment, group, frame;
    int consecutive;  // the next tick continues the same video
    int reserved;
    const char* stem;
    const uint32_t* video;  // the decoded frame before the foreground
    const uint32_t* ahead;  // the frame decoded one tick early, or null
};

// The chain's state; its fields are private to the chain's own files.
struct Chain;

Chain* chain_open(const ChainOptions& opt);
void chain_close(Chain* c);

int chain_fill(Chain* c, int want, ChainAudioFn audio, void* arg);
int chain_step(Chain* c, int* produced, ChainAudioFn audio, void* arg);

// The last step's pictures (320 x 200), owned by the chain; each stays as it
// is until the next step. The composed video; the gameplay layer's scene
// (the composed video itself without one); its overlay (clear without one).
// A chain opened without pictures (ChainOptions::pictures 0) draws none of
// them.
const uint32_t* chain_frame(const Chain* c);
const uint32_t* chain_scene(const Chain* c);
const uint32_t* chain_overlay(const Chain* c);
// The gameplay layer's scene without its moving effects, flash and shake,
// when the chain keeps its scene layers apart (ChainOptions::scene_layers)
// and the last step drew one; else null.
const uint32_t* chain_scene_base(const Chain* c);
const char* chain_level(const Chain* c);
int chain_segment(const Chain* c);
int chain_demo_loops(const Chain* c);
const char* chain_history(const Chain* c);
// 1 once the pilot's progress could not be written to its file during this
// chain (the chain goes on with the record in memory), else 0.
int chain_progress_unsaved(const Chain* c);
void chain_shown(const Chain* c, int* groups, int* frame);

int chain_set_look_script(Chain* c, const char* text);
void chain_set_decode_ahead(Chain* c, int on);
// The video of the last step; its pictures stay valid until the next step.
void chain_video_tick(const Chain* c, VideoTick* out);
int chain_between_kind(const Chain* c);
// 1 once the chain has stopped with nothing left in its ring: it queues no
// more audio and the next chain_step returns 0 (the end).
int chain_finished(const Chain* c);
// Draws the in-between picture at fraction t (0..1) of the tick into dst
// (320 x 200): kind 1 moves the sprites over src (a video in-between, needed),
// kind 2 renders the free-look view from the camera pose between this tick's
// and the next one's. Pixels the gameplay layer drew stay in place. 1 when a
// picture was drawn, 0 otherwise.
int chain_draw_between(Chain* c, const uint32_t* src, uint32_t* dst, float t);
// Kind 1 only: src with the sprites moved to fraction t and the gameplay
// layer's pixels, for drawing over a warped video picture. 1 or 0.
int chain_between_layer(Chain* c, const uint32_t* src, uint32_t* dst, float t);
// The screen offset (pixels, y down) by which the target box of an actor
// moves at fraction t; 1 when one applies, else 0 with zero offsets.
int chain_between_offset(const Chain* c, int actor, float* dx, float* dy, float t);

// Navigation keys.
int chain_skip(Chain* c);          // escape: 0 ignored, 1 done, 2 leave the play loop
int chain_can_skip(const Chain* c);
int chain_skip_scene(Chain* c);    // skip the cinematic (ENTER)
int chain_restart_level(Chain* c); // F5
int chain_to_hub(Chain* c);        // F2
