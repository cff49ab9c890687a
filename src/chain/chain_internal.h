// The chain's state and the pieces shared between its files: the ring and
// chain_step (chain.cpp), the tick's pictures (chain_pictures.cpp),
// navigation (chain_nav.cpp), the free-look pick and turn control
// (chain_look.cpp), the in-between record (chain_between.cpp) and the
// pilot's progress (chain_progress.cpp). Only these files and the
// tests that look inside the chain include it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "chain/chain.h"
#include "chain/chain_pictures.h"
#include "chain/scene.h"
#include "data/cinepak.h"
#include "data/l96.h"
#include "data/player_state.h"
#include "data/sprites.h"
#include "freelook/freelook.h"

struct RingSlot {
    GroupBuffer group;
    int segment;
    int group_index;
    int look_counter;  // panorama generation of a free-look group, -1 otherwise
    int look_pick;     // the automatic look pick when its segment was entered, or SCENE_NO_PICK
};

// The free-look view of the segment being shown, with its pick and turn.
struct ChainLook {
    FreeLook fl;
    LookScript script;
    int has_script;
    int loaded_tiles;  // panorama generation in the texture, -1 none
    // The panorama generation the view shows, -1 none. It is decoded into the
    // texture when the view is first drawn or painted on, or before its tile
    // buffer is filled again (chain_look_settle).
    int want_tiles;
    int want_segment;
    char want_stem[CHAIN_STEM_CAP];
    int start_pose[3];
    int frames_elapsed, ticks;
    int auto_target;
    int picked;
    int pick_target;
    int turn_left;
    int pick_ready;      // a look-pick turn has ended: pick_target is taken on the next step
    int default_window;  // the window the gameplay layer points out, -1 none
    int ctrl_pick;       // the pick was made with Ctrl held in the hub
    // A free look starts with the pointer counted as centred until it moves
    // from where the look found it (entry_xy, once seen).
    int pointer_held, pointer_seen;
    int32_t entry_xy[2];
};

struct Chain {
    ChainOptions opt;
    char stem[CHAIN_STEM_CAP];
    int archive_open;
    L96File file;
    SceneTables tables;
    SpriteColours colours;
    PlayerState state;

    RingSlot ring[CHAIN_RING];
    int ring_start, ring_count;

    // Reader.
    int read_segment, read_group;
    int read_entered;  // the reader has done the first-visit work of read_segment
    int read_ended;
    int look_pick;
    int switch_pending;
    char switch_stem[CHAIN_STEM_CAP];
    int stopped;
    int tiles_follow;
    int tile_counter;
    int empty_run;  // segments without groups read in a row
    // With --one-level, the archive the chain would have gone on to; it joins
    // the history once the last queued group has been shown.
    char exit_stem[CHAIN_STEM_CAP];
    uint8_t* tile_buf[2];

    // Display.
    int shown_segment;
    int frame_in_group;
    int groups_shown;
    int64_t tick;
    int rec_groups, rec_frame;  // (groups_shown, frame_in_group) as of the last step

    // The decoder and the tick's pictures (chain_pictures.h).
    ChainPictures pics;

    // The last step's video, for chain_video_tick.
    int vt_decoded, vt_segment, vt_group, vt_frame, vt_consecutive;

    SpriteLayer layers[CHAIN_MAX_LAYERS];
    int layer_count;
    // The current layer with its picture data copied out of the ring, so it
    // outlives the group it came from.
    SpriteLayer current;
    uint8_t* fg_copy;
    size_t fg_cap;
    const uint8_t* fg_copied;  // the ring's foreground part fg_copy holds, until its group is freed; or null
    int with_kind8;
    int between_kind;  // 0 none, 1 video and sprites, 2 free-look camera
    // The sprites of the next tick's layer (id, x, y, width, height), or
    // next_count -1 when the next frame is not known.
    int16_t next[SPRITE_MAX_PER_LAYER][5];
    int next_count;
    SpriteLayer next_layers[CHAIN_MAX_LAYERS];  // the next group's layers while they are read
    SpriteLayer between;                        // current with moved sprites, for drawing
    // Free look: yaw, pitch, roll of this tick and the next.
    int pose_start[3], pose_end[3];

    // Free look (chain_look.cpp).
    ChainLook look;

    int level_number;
    int progress_unsaved;  // a write of the pilot's progress file failed
    int demo_loops;
    int audio_flush;
    int64_t skip_tick, scene_skip_tick, hub_tick;

    std::string history;
};

// ---- Sequencer and navigation (chain.cpp, chain_nav.cpp) ----

// Drops everything queued after a jump: the ring, the decoded-ahead frame and
// the in-between state; the next audio first clears the sink's queue.
void chain_reset(Chain* c);
// Moves the reader to a segment, redirecting to the pilot's save point.
void chain_start_read(Chain* c, int index);
// Leaves the archive through an exit value (-1 - k for exit k).
void chain_set_exit(Chain* c, int exit);
// A gameplay branch or a look pick.
void chain_apply_branch(Chain* c, int target);
// Queues a switch to another archive (or, with --one-level, ends the chain).
void chain_switch_to(Chain* c, const char* stem);
void chain_hist_add(Chain* c, const char* stem, int segment);
// Copies a group's prefetch part into the panorama buffer being filled, as
// tile row p (0 ... 19) of the 20 groups that carry it.
void chain_gather_tiles(Chain* c, const GroupBuffer& g, int p);
// Archive identity ignoring letter case, so that --level logos behaves as LOGOS.
bool chain_stem_is(const Chain* c, const char* stem);
bool chain_in_table(const Chain* c, int segment);

// ---- In-between record (chain_between.cpp) ----

// At the end of a tick of segment's group with chunks frames (group_finished:
// the tick ended its group and the ring moved on): the kind of in-between
// that follows, the next frame's sprites, in free look the pose the next tick
// renders, and with decode-ahead on the next video frame.
void chain_between_after_step(Chain* c, bool group_finished, int segment, int chunks);

// ---- Free look (chain_look.cpp) ----

// Prepares the view for a free-look tick of slot's segment (prev: the
// segment shown before): panorama, start pose, pick state, objects.
void chain_look_begin(Chain* c, const RingSlot& slot, int prev, SpriteLayer* layer);
// The camera move and the look pick after a free-look tick was rendered.
void chain_look_controls(Chain* c, const RingSlot& slot, SpriteLayer* layer);
// Draws the free-look view at pose (yaw, pitch, roll) into dst with the
// sprites of layer, leaving the camera where it is.
void chain_look_draw_at(Chain* c, const int pose[3], const SpriteLayer* layer, uint32_t* dst);
// Decodes the panorama the view shows into the texture if it is not there
// yet; tiles that cannot be decoded keep what the texture held, and are named
// on standard error.
void chain_look_settle(Chain* c);
// Applies a look pick whose turn has ended; called at the start of a step.
void chain_look_take_pick(Chain* c);
// Tells the gameplay layer that the segment starting is not a free-look one.
void chain_look_clear(Chain* c);
// The segment that leads into a free-look segment: the one just before it
// when its successor is this one, else the first such segment in the table;
// -1 when none.
int chain_find_leader(const Chain* c, int seg);

// ---- Pilot progress (chain_progress.cpp) ----

// The highest level the pilot has reached; runs without a pilot count as 1.
int chain_pilot_highest(const Chain* c);
// Level entered: a LEVELnn archive has just been opened (level_number set).
void chain_progress_level_entered(Chain* c);
// Save point: segment seg starts to show.
void chain_progress_save_point(Chain* c, int seg);
// The segment the reader moves to instead of index: the pilot's save point
// when index starts the level or is a resume point, else index.
int chain_progress_resume_at(const Chain* c, int index);
// Level done: the archive is left through an exit.
void chain_progress_level_done(Chain* c);
// Restart: F5 starts the level over from its beginning.
void chain_progress_restart(Chain* c);
