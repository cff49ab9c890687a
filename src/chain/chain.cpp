// The sequencer: opening archives, the read-ahead ring with its audio, and
// stepping tick by tick with decode, foreground and free look.
#include "chain/chain.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chain/chain_internal.h"
#include "data/data_files.h"
#include "data/diag.h"
#include "data/stems.h"
#include "game/game.h"

namespace {

uint8_t g_silence[CHAIN_GROUP_AUDIO];

constexpr int kMaxEmptySegments = 1024;

const SegmentInfo& seg_info(const Chain* c, int i) { return c->file.segments[i]; }
int seg_count(const Chain* c) { return (int)c->file.segment_count; }

void copy_stem(char* dst, const char* src) {
    size_t n = 0;
    while (src[n] && src[n] != '.' && n < CHAIN_STEM_CAP - 1) n++;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void close_level(Chain* c) {
    if (!c->archive_open) return;
    sprites_free(&c->colours);
    scene_free(&c->tables);
    l96_close(&c->file);
    c->archive_open = 0;
}

int open_level(Chain* c, const char* stem) {
    const char* dir = c->opt.data_dir ? c->opt.data_dir : ".";
    char name[CHAIN_STEM_CAP + 8], path[1400];
    std::snprintf(name, sizeof name, "%s.L96", stem);
    if (!data_find_file(dir, name, DATA_DISCS, path, sizeof path)) {
        diag_missing_file(name, dir, "chain: %s.L96 not found under %s (or its cd*/ dirs)\n", stem, dir);
        return -1;
    }
    const size_t said = std::strlen(diag_errors());
    if (l96_open(&c->file, path) != 0) {
        // A table the archive cannot read back fails without a message of
        // its own.
        if (std::strlen(diag_errors()) == said) diag_error_file(path, "chain: cannot load tables of %s\n", path);
        return -1;
    }
    if (scene_load(&c->tables, &c->file) != 0 || sprites_load(&c->colours, &c->file) != 0) {
        diag_error_file(path, "chain: cannot load tables of %s\n", path);
        sprites_free(&c->colours);
        scene_free(&c->tables);
        l96_close(&c->file);
        return -1;
    }
    char shown[CHAIN_STEM_CAP];
    copy_stem(shown, stem);
    std::memcpy(c->stem, shown, sizeof shown);
    c->archive_open = 1;
    if (stem_is_level(c->stem)) {
        c->level_number = stem_level_number(c->stem);
        chain_progress_level_entered(c);
    }
    c->look.ctrl_pick = 0;
    if (c->opt.game && game_level_load(c->opt.game, &c->file, &c->colours) != 0) {
        diag_error_file(path, "chain: cannot load the gameplay tables of %s\n", path);
        return -1;
    }
    return 0;
}

// Reads the panorama of a free-look segment from the groups of the segment
// that leads into it, when the reader did not pass through that segment.
void gather_from_leader(Chain* c, int seg) {
    int leader = chain_find_leader(c, seg);
    if (leader < 0) return;
    int count = seg_info(c, leader).groups;
    for (int j = std::max(0, CHAIN_PANORAMA_GROUPS - count); j < CHAIN_PANORAMA_GROUPS; j++) {
        GroupBuffer g{};
        if (l96_read_group(&c->file, leader, count - CHAIN_PANORAMA_GROUPS + j, &g) != 0) return;
        chain_gather_tiles(c, g, j);
        l96_group_free(&g);
    }
    c->tile_counter++;
}

void enter_read_segment(Chain* c) {
    const SegmentInfo& s = seg_info(c, c->read_segment);
    c->look_pick = s.type == SEGMENT_FREELOOK ? scene_auto_pick(&c->tables, c->read_segment) : SCENE_NO_PICK;
    c->tiles_follow = (s.type == SEGMENT_VIDEO || s.type == SEGMENT_COMBAT) && s.next >= 0 && s.next < seg_count(c) &&
                      seg_info(c, s.next).type == SEGMENT_FREELOOK;
    if (s.type == SEGMENT_FREELOOK && !c->tiles_follow && c->tile_counter == 0) gather_from_leader(c, c->read_segment);
    c->read_entered = 1;
}

// Decides what follows the segment whose reading just ended. Returns false
// when the decision has to wait for the screen to catch up.
bool finish_read_segment(Chain* c) {
    Game* game = c->opt.game;
    if (game && !c->opt.single) {
        if (game_branch_pending(game) || c->ring_count >= 3) return false;
        game_fill_state(game, &c->state);
    }
    if (c->tiles_follow) c->tile_counter++;
    if (c->opt.single) {
        c->read_ended = 1;
        return true;
    }
    int seg = c->read_segment;
    int succ = scene_successor(&c->tables, seg, &c->state, c->look_pick);
    if (succ == seg && c->opt.auto_look) {
        const SegmentRule& rule = c->tables.rules[seg];
        for (int i = 0; i < rule.record_count; i++) {
            const BranchRecord& r = c->tables.records[rule.first_record + i];
            if (r.flags & 0x80) {
                succ = r.target;
                if (c->opt.verbose) std::fprintf(stderr, "auto-look: %s:%d -> %d\n", c->stem, seg, succ);
                break;
            }
        }
    }
    if (c->opt.demo && succ == 0 && chain_stem_is(c, STEM_FIRST_LEVEL)) {
        std::snprintf(c->switch_stem, sizeof c->switch_stem, "%s", STEM_LOGOS);
        c->switch_pending = 1;
        c->read_ended = 1;
        return true;
    }
    if (chain_in_table(c, succ)) {
        chain_start_read(c, succ);
    } else {
        c->read_ended = 1;
        chain_set_exit(c, succ);
    }
    return true;
}

int perform_switch(Chain* c) {
    c->switch_pending = 0;
    close_level(c);
    if (open_level(c, c->switch_stem) != 0) {
        c->stopped = 1;
        return -1;
    }
    if (c->opt.demo && chain_stem_is(c, STEM_LOGOS)) c->demo_loops++;
    chain_start_read(c, 0);
    c->read_ended = 0;
    c->shown_segment = -1;
    return 0;
}

int read_one_group(Chain* c, ChainAudioFn audio, void* arg) {
    const SegmentInfo& s = seg_info(c, c->read_segment);
    RingSlot& slot = c->ring[(c->ring_start + c->ring_count) % CHAIN_RING];
    if (l96_read_group(&c->file, c->read_segment, c->read_group, &slot.group) != 0) {
        c->stopped = 1;
        return -1;
    }
    slot.segment = c->read_segment;
    slot.group_index = c->read_group;
    slot.look_counter = s.type == SEGMENT_FREELOOK ? c->tile_counter : -1;
    slot.look_pick = c->look_pick;
    int p = c->read_group - s.groups + CHAIN_PANORAMA_GROUPS;
    if (c->tiles_follow && p >= 0) chain_gather_tiles(c, slot.group, p);
    if (audio) {
        if (c->audio_flush) audio(arg, nullptr, 0);
        const GroupBuffer& g = slot.group;
        bool full = g.part[L96_PART_AUDIO] && g.part_len[L96_PART_AUDIO] >= (size_t)CHAIN_GROUP_AUDIO;
        audio(arg, full ? g.part[L96_PART_AUDIO] : g_silence, CHAIN_GROUP_AUDIO);
    }
    c->audio_flush = 0;
    c->ring_count++;
    c->read_group++;
    c->empty_run = 0;
    return 0;
}

// ---- Stepping ----

void segment_start(Chain* c, const RingSlot& slot) {
    int seg = slot.segment;
    const SegmentInfo& s = seg_info(c, seg);
    c->shown_segment = seg;
    chain_hist_add(c, c->stem, seg);
    Game* game = c->opt.game;
    if (game) game_segment_start(game, seg, s.record);
    chain_progress_save_point(c, seg);
    if (s.type != SEGMENT_FREELOOK) chain_look_clear(c);
    if (c->opt.verbose)
        std::fprintf(stderr, "segment %s:%d type %d groups %d (tick %ld)\n", c->stem, seg, s.type, s.groups,
                     (long)c->tick);
}

// Keeps the tick's layer with its picture data in the chain's own storage,
// so it can still be drawn after the ring slot is freed; when the copy
// cannot be made current stays as it was.
void keep_current_layer(Chain* c, const GroupBuffer& g, const SpriteLayer& layer) {
    const uint8_t* fg = g.part[L96_PART_FG];
    size_t len = g.part_len[L96_PART_FG];
    if (fg != c->fg_copied) {
        // Once per group: its ticks share the part.
        if (len > c->fg_cap) {
            auto* grown = (uint8_t*)std::realloc(c->fg_copy, len);
            if (!grown) return;
            c->fg_copy = grown;
            c->fg_cap = len;
        }
        if (len) std::memcpy(c->fg_copy, fg, len);
        c->fg_copied = fg;
    }
    c->current = layer;
    for (int i = 0; i < c->current.count; i++) {
        Sprite& sp = c->current.sprites[i];
        if (sp.data && sp.data >= fg && sp.data < fg + len)
            sp.data = c->fg_copy + (sp.data - fg);
        else
            sp.data = nullptr;
    }
}

// Takes a look pick whose turn has ended and a branch the gameplay layer asks for.
void take_branches(Chain* c) {
    chain_look_take_pick(c);
    Game* game = c->opt.game;
    int branch = 0;
    if (game && game_take_branch(game, &branch) && branch != 0) chain_apply_branch(c, branch);
}

// Begins a tick of slot's group: what chain_shown reports, and on the
// group's first tick the segment's start and the group's layers. Returns
// the tick's layer, or null.
SpriteLayer* begin_group(Chain* c, const RingSlot& slot) {
    c->rec_groups = c->groups_shown;
    c->rec_frame = c->frame_in_group;
    c->vt_decoded = 0;
    c->vt_consecutive = 0;
    if (c->frame_in_group == 0) {
        if (slot.segment != c->shown_segment || slot.group_index == 0) segment_start(c, slot);
        const uint8_t* fg = slot.group.part[L96_PART_FG];
        size_t fg_len = slot.group.part_len[L96_PART_FG];
        c->layer_count = fg && fg_len ? fg_parse(fg, fg_len, c->layers, CHAIN_MAX_LAYERS) : 0;
    }
    return c->frame_in_group < c->layer_count ? &c->layers[c->frame_in_group] : nullptr;
}

// A free-look tick (prev: the segment shown before it): the view at the
// tick's pose becomes the tick's picture, then the camera's controls run.
void step_free_look(Chain* c, const RingSlot& slot, int prev, SpriteLayer* layer) {
    Game* game = c->opt.game;
    chain_look_begin(c, slot, prev, layer);
    if (game) game_frame_pre(game, layer, nullptr);
    c->pose_start[0] = c->look.fl.yaw;
    c->pose_start[1] = c->look.fl.pitch;
    c->pose_start[2] = c->look.fl.roll;
    uint32_t* view = chain_pictures_view(&c->pics);
    // Pictures nobody looks at get no view (nor lasting sprites painted on
    // the panorama), but the panorama is checked where a view would be drawn.
    if (!c->pics.checking) {
        chain_look_settle(c);
        fl_frame(&c->look.fl, &c->colours, layer, view, 1);
    } else if (game || fl_paints_panorama(&c->look.fl, layer)) {
        chain_look_settle(c);
    }
    chain_pictures_show(&c->pics, view);
    chain_look_controls(c, slot, layer);
}

// A video tick with the chunk's header: its frame, decoded or taken from
// the one decoded ahead, with the layer's sprites over it where the segment
// shows sprites. -1 when the decoder cannot be made.
int step_video(Chain* c, const RingSlot& slot, SpriteLayer* layer, const uint8_t* header) {
    Game* game = c->opt.game;
    const GroupBuffer& g = slot.group;
    const int chunk = c->frame_in_group;
    if (game) game_frame_pre(game, layer, header);
    const uint32_t* frame = chain_pictures_decode(&c->pics, {slot.segment, slot.group_index, chunk},
                                                  g.chunk_frame[chunk], g.chunk_len[chunk], c->tick);
    if (!frame) return -1;
    c->vt_decoded = 1;
    c->vt_segment = slot.segment;
    c->vt_group = slot.group_index;
    c->vt_frame = chunk;
    // The chunk header asks for kind-8 sprites (without a gameplay layer).
    const int kind8 = game ? 0 : (int)(l96_chunk_flags(header) & L96_CHUNK_COMBAT);
    const int type = seg_info(c, slot.segment).type;
    chain_pictures_show(&c->pics, frame);
    if (layer && !game) c->with_kind8 = kind8;
    if (type == SEGMENT_HUD || type == SEGMENT_FREELOOK || !layer) return 0;
    // Pictures nobody looks at get no sprites.
    if (c->pics.checking) return 0;
    chain_pictures_show(&c->pics, chain_pictures_draw_sprites(&c->pics, &c->colours, *layer, frame, kind8));
    return 0;
}

// After a tick that produced a picture: its layer kept for the in-betweens,
// then the gameplay layer's pass over the picture (header: the chunk's, or
// null without video).
void step_gameplay(Chain* c, const RingSlot& slot, SpriteLayer* layer, const uint8_t* header) {
    if (layer)
        keep_current_layer(c, slot.group, *layer);
    else
        c->current.count = 0;  // no sprites of an earlier tick over this one's in-betweens
    Game* game = c->opt.game;
    if (!game) return;
    // The gameplay layer's pictures are composed over the tick's picture;
    // pictures nobody looks at get none.
    const bool frame_flag = seg_info(c, slot.segment).type != SEGMENT_HUD;
    if (game_frame_post(game, layer, header, frame_flag) && !c->pics.checking)
        chain_pictures_gameplay(&c->pics, game, c->opt.scene_layers != 0);
}

// One tick on: at the end of its group the ring moves to the next group.
// Then the record for the in-betweens.
void advance(Chain* c, RingSlot& slot) {
    const int seg = slot.segment, group = slot.group_index, chunks = slot.group.chunks;
    c->frame_in_group++;
    c->tick++;
    const bool finished = c->frame_in_group >= (chunks > 0 ? chunks : CHAIN_TICKS_PER_GROUP);
    if (finished) {
        l96_group_free(&slot.group);
        c->fg_copied = nullptr;
        c->frame_in_group = 0;
        c->groups_shown++;
        c->ring_start = (c->ring_start + 1) % CHAIN_RING;
        c->ring_count--;
        const RingSlot& nx = c->ring[c->ring_start];
        c->vt_consecutive = c->vt_decoded && c->ring_count > 0 && nx.segment == seg && nx.group_index == group + 1;
    } else {
        c->vt_consecutive = c->vt_decoded;
    }
    chain_between_after_step(c, finished, seg, chunks);
}

}  // namespace

// ---- Shared with the chain's other files ----

bool chain_stem_is(const Chain* c, const char* stem) { return strcasecmp(c->stem, stem) == 0; }

bool chain_in_table(const Chain* c, int segment) { return segment >= 0 && segment < seg_count(c); }

void chain_hist_add(Chain* c, const char* stem, int segment) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s%s:%d", c->history.empty() ? "" : " ", stem, segment);
    entry[47] = '\0';
    if (c->history.capacity() < 256) c->history.reserve(256);
    c->history += entry;
}

void chain_gather_tiles(Chain* c, const GroupBuffer& g, int p) {
    const int b = (c->tile_counter + 1) & 1;
    // The view's panorama still waiting in this buffer is decoded first, as
    // it was when its segment started.
    if (c->look.want_tiles >= 0 && (c->look.want_tiles & 1) == b) chain_look_settle(c);
    // Buffers are made when a panorama is first read; without one the
    // panorama reads as empty slots.
    if (!c->tile_buf[b]) c->tile_buf[b] = (uint8_t*)std::calloc(FL_TILES, FL_TILE_SLOT);
    uint8_t* buf = c->tile_buf[b];
    if (!buf) return;
    const uint8_t* src = g.part[L96_PART_PREFETCH];
    size_t len = src ? g.part_len[L96_PART_PREFETCH] : 0;
    int tiles = p == CHAIN_PANORAMA_GROUPS - 1 ? 1 : 5;
    for (int t = 0; t < tiles; t++) {
        uint8_t* dst = buf + (size_t)(5 * p + t) * FL_TILE_SLOT;
        size_t off = (size_t)t * FL_TILE_SLOT;
        if (off + FL_TILE_SLOT <= len)
            std::memcpy(dst, src + off, FL_TILE_SLOT);
        else
            std::memset(dst, 0, FL_TILE_SLOT);
    }
}

void chain_start_read(Chain* c, int index) {
    c->read_segment = chain_progress_resume_at(c, index);
    c->read_group = 0;
    c->read_entered = 0;
}

void chain_reset(Chain* c) {
    c->exit_stem[0] = '\0';
    chain_pictures_drop_ahead(&c->pics);
    c->between_kind = 0;
    c->next_count = -1;
    for (RingSlot& s : c->ring) l96_group_free(&s.group);
    c->fg_copied = nullptr;
    c->ring_start = c->ring_count = 0;
    c->frame_in_group = 0;
    c->groups_shown = 0;
    c->audio_flush = 1;
}

// ---- Interface ----

Chain* chain_open(const ChainOptions& opt) {
    std::memset(g_silence, 128, sizeof g_silence);
    Chain* c = new (std::nothrow) Chain();
    if (!c) return nullptr;
    c->opt = opt;
    chain_pictures_init(&c->pics, opt.game != nullptr, opt.pictures);
    c->shown_segment = -1;
    c->look.loaded_tiles = -1;
    c->look.want_tiles = -1;
    c->look.pick_target = -1;
    c->look.default_window = -1;
    c->skip_tick = -15;
    c->scene_skip_tick = -100;
    c->hub_tick = -15;
    if (fl_init(&c->look.fl, false) != 0) {
        chain_close(c);
        return nullptr;
    }
    c->look.fl.check_only = opt.pictures ? 0 : 1;
    scene_default_state(&c->state);
    scene_srand(opt.seed);
    copy_stem(c->stem, opt.name ? opt.name : "");
    char stem[CHAIN_STEM_CAP];
    std::memcpy(stem, c->stem, sizeof stem);
    if (open_level(c, stem) != 0) {
        chain_close(c);
        return nullptr;
    }
    if (opt.segment < 0 || opt.segment >= seg_count(c)) {
        diag_error("chain: segment %d out of range (%s has %u)\n", opt.segment, c->stem,
                     c->file.segment_count);
        chain_close(c);
        return nullptr;
    }
    chain_start_read(c, opt.segment);
    return c;
}

void chain_close(Chain* c) {
    if (!c) return;
    for (RingSlot& s : c->ring) l96_group_free(&s.group);
    chain_pictures_free(&c->pics);  // a view waiting to be drawn is dropped with it
    close_level(c);
    fl_free(&c->look.fl);
    std::free(c->tile_buf[0]);
    std::free(c->tile_buf[1]);
    std::free(c->fg_copy);
    delete c;
}

int chain_fill(Chain* c, int want, ChainAudioFn audio, void* arg) {
    if (c->stopped) return 0;
    int limit = std::min(want, 15);
    while (c->ring_count <= limit) {
        if (c->read_ended) {
            if (!c->switch_pending || c->ring_count > 0) break;
            if (perform_switch(c) != 0) return -1;
        }
        const SegmentInfo& s = seg_info(c, c->read_segment);
        if (!c->read_entered) enter_read_segment(c);
        if (c->read_group < s.groups) {
            if (read_one_group(c, audio, arg) != 0) return -1;
            if (c->read_group < s.groups) continue;
        } else if (s.groups == 0 && ++c->empty_run > kMaxEmptySegments) {
            diag_error("chain: %s:%d: segments without groups loop forever\n", c->stem, c->read_segment);
            c->stopped = 1;
            return -1;
        }
        if (!finish_read_segment(c)) break;
    }
    if (c->read_ended && !c->switch_pending && c->ring_count == 0) {
        c->stopped = 1;
        if (c->exit_stem[0]) chain_hist_add(c, c->exit_stem, 0);
        c->exit_stem[0] = '\0';
    }
    return 0;
}

int chain_step(Chain* c, int* produced, ChainAudioFn audio, void* arg) {
    *produced = 0;
    take_branches(c);
    if (c->ring_count == 0) {
        if (chain_fill(c, 1, audio, arg) != 0) return -1;
        if (c->ring_count == 0) return 0;
    }
    RingSlot& slot = c->ring[c->ring_start];
    const int prev = c->shown_segment;
    SpriteLayer* layer = begin_group(c, slot);
    const uint8_t* header = nullptr;
    if (slot.group.chunks > 0) {
        header = slot.group.chunk_header[c->frame_in_group];
        if (step_video(c, slot, layer, header) != 0) return -1;
        *produced = 1;
    } else if (seg_info(c, slot.segment).type == SEGMENT_FREELOOK) {
        step_free_look(c, slot, prev, layer);
        *produced = 1;
    } else if (Game* game = c->opt.game) {
        game_frame_pre(game, layer, nullptr);
        game_frame_post(game, layer, nullptr, 0);
    }
    if (*produced) step_gameplay(c, slot, layer, header);
    advance(c, slot);
    return 1;
}

const uint32_t* chain_frame(const Chain* c) { return chain_pictures_frame(&c->pics); }

const uint32_t* chain_scene(const Chain* c) { return chain_pictures_scene(&c->pics); }

const uint32_t* chain_overlay(const Chain* c) { return c->pics.overlay; }

const uint32_t* chain_scene_base(const Chain* c) { return c->pics.base; }

const char* chain_level(const Chain* c) { return c->stem; }
int chain_segment(const Chain* c) { return c->shown_segment >= 0 ? c->shown_segment : c->read_segment; }
int chain_demo_loops(const Chain* c) { return c->demo_loops; }
const char* chain_history(const Chain* c) { return c->history.c_str(); }

void chain_shown(const Chain* c, int* groups, int* frame) {
    *groups = c->rec_groups;
    *frame = c->rec_frame;
}

void chain_set_decode_ahead(Chain* c, int on) { chain_pictures_set_decode_ahead(&c->pics, on); }

void chain_video_tick(const Chain* c, VideoTick* out) {
    *out = VideoTick{};
    out->decoded = c->vt_decoded;
    out->segment = c->vt_segment;
    out->group = c->vt_group;
    out->frame = c->vt_frame;
    out->consecutive = c->vt_consecutive;
    out->stem = c->stem;
    out->video = chain_pictures_video(&c->pics);
    out->ahead = chain_pictures_ahead(&c->pics);
}

int chain_between_kind(const Chain* c) { return c->between_kind; }
int chain_finished(const Chain* c) { return c->stopped && c->ring_count == 0; }
