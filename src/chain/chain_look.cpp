// Free look: the view of a free-look segment (panorama, start pose,
// default window), the camera move each tick, the look pick with its turn,
// and what the gameplay layer is told about the view.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chain/chain_internal.h"
#include "data/stems.h"
#include "game/game.h"

namespace {

// Bounds the list in choose_default_window: enabled windows beyond the 64th are not considered
// there. Clicks are not bound by it.
constexpr int kMaxLookWindows = 64;

// Builds the record afresh from the current pose and pick state. Without a default window,
// window_yaw, window_pitch and in_window stay 0.
void publish_look(Chain* c, int seg) {
    Game* game = c->opt.game;
    if (!game) return;
    LookRecord r{};
    r.active = 1;
    r.mode = c->look.fl.mode;
    r.yaw = c->look.fl.yaw;
    r.pitch = c->look.fl.pitch;
    int highest = chain_pilot_highest(c);
    r.over_window = scene_hotspot_pick(&c->tables, seg, c->look.fl.yaw, c->look.fl.pitch, c->look.fl.hub, highest) >= 0;
    r.can_pick = !c->look.picked && c->look.frames_elapsed >= c->file.segments[seg].record.look_frames;
    r.default_window = c->look.picked ? -1 : c->look.default_window;
    if (r.default_window >= 0) {
        // default_window counts from the segment's own first record, so the rule's first_record is
        // added to reach the shared table.
        const BranchRecord& w = c->tables.records[c->tables.rules[seg].first_record + r.default_window];
        // A window may straddle the yaw wrap, with left greater than right. With left at FL_TURN -
        // 96 and right at 100 the span is 196 and the middle comes out at yaw 2; a plain average
        // would point to the opposite side.
        int span = w.right - w.left;
        if (span < 0) span += FL_TURN;
        r.window_yaw = (w.left + span / 2) % FL_TURN;
        r.window_pitch = (w.top + w.bottom) / 2;
        // For a window across the wrap, the yaw is inside when it lies past either edge; no yaw
        // could satisfy both tests at once.
        bool in_yaw = w.left <= w.right ? (c->look.fl.yaw >= w.left && c->look.fl.yaw <= w.right)
                                        : (c->look.fl.yaw >= w.left || c->look.fl.yaw <= w.right);
        r.in_window = in_yaw && c->look.fl.pitch >= w.top && c->look.fl.pitch <= w.bottom;
    }
    r.turning = c->look.turn_left > 0;
    game_set_look(game, &r);
}

// Gathers the windows open to the pilot in table order, then chooses one; -1 stays when none is
// enabled.
void choose_default_window(Chain* c, int seg) {
    int highest = chain_pilot_highest(c);
    int enabled[kMaxLookWindows];
    int n = 0;
    int records = c->tables.rules[seg].record_count;
    for (int w = 0; w < records && n < kMaxLookWindows; w++)
        if (scene_look_enabled(&c->tables, seg, w, c->look.fl.hub, highest)) enabled[n++] = w;
    c->look.default_window = -1;
    if (n == 0) return;
    if (c->look.fl.hub) {
        // In the hub the window follows progress: highest level 3 gives window 2, and 15 or more
        // gives window 14. If that window is not enabled, the first enabled one is taken.
        int w = highest < 1 ? 0 : std::min(highest - 1, 14);
        c->look.default_window = scene_look_enabled(&c->tables, seg, w, 1, highest) ? w : enabled[0];
    } else {
        // The seed makes the choice repeatable: seed 7 with three enabled windows gives
        // enabled[1].
        c->look.default_window = enabled[c->opt.seed % (uint32_t)n];
    }
}

// The view starts where the segment before it left the camera. With no segment shown yet (prev
// negative) the leader's end pose stands in, or all zeros if there is no leader.
void start_pose_for(const Chain* c, int seg, int prev, int pose[3]) {
    int from = prev >= 0 ? prev : chain_find_leader(c, seg);
    pose[0] = pose[1] = pose[2] = 0;
    if (from < 0) return;
    const SegmentRecord& r = c->file.segments[from].record;
    pose[0] = r.end_yaw;
    pose[1] = r.end_pitch;
    pose[2] = r.end_roll;
}

}  // namespace

void chain_look_begin(Chain* c, const RingSlot& slot, int prev, SpriteLayer* layer) {
    int seg = slot.segment;
    const SegmentInfo& s = c->file.segments[seg];
    // Entry from a different segment. When a free-look segment repeats, prev equals seg, so the
    // pose, the script clock and the default window carry on and only the first-group block below
    // runs.
    if (c->frame_in_group == 0 && seg != prev) {
        // The tiles are decoded when a view is drawn: a run that asks for no
        // pictures never decodes them.
        if (c->look.want_tiles != slot.look_counter) {
            c->look.want_tiles = slot.look_counter;
            c->look.want_segment = seg;
            // The stem is copied because decoding may come later, and chain_look_settle names the
            // panorama's origin in its error message.
            std::memcpy(c->look.want_stem, c->stem, sizeof c->look.want_stem);
        }
        start_pose_for(c, seg, prev, c->look.start_pose);
        fl_view_set(&c->look.fl, c->look.start_pose[0], c->look.start_pose[1], c->look.start_pose[2]);
        c->look.fl.fov = c->tables.rules[seg].fov;
        c->look.fl.mode = s.record.look_mode;
        c->look.fl.hub = chain_stem_is(c, STEM_HUB);
        c->look.fl.highest_level = chain_pilot_highest(c);
        c->look.ticks = 0;
        c->look.picked = 0;
        c->look.pick_target = -1;
        c->look.turn_left = 0;
        c->look.pointer_held = 1;
        c->look.pointer_seen = 0;
        fl_turn_reset(&c->look.fl);
        choose_default_window(c, seg);
    }
    // Comes after the entry block, since the script pose is worked out from start_pose and ticks,
    // both set there.
    if (c->look.has_script)
        fl_script_pose(&c->look.fl, &c->look.script, c->look.ticks, c->look.start_pose[0], c->look.start_pose[1],
                       c->look.start_pose[2]);
    if (c->frame_in_group == 0 && slot.group_index == 0) {
        c->look.frames_elapsed = 0;
        // A turn still under way keeps its target across a repeat of the segment. A finished one
        // must already have been consumed by chain_look_take_pick, or its target would be lost
        // here.
        if (c->look.turn_left <= 0) {
            c->look.fl.auto_on = 0;
            c->look.fl.ease_on = 0;
            c->look.picked = 0;
            c->look.pick_target = -1;
        }
        if (c->tables.rules[seg].record_count > 0) {
            bool real = slot.look_pick != SCENE_NO_PICK;
            c->look.auto_target = real ? slot.look_pick : s.next;
            // An automatic pick counts as made: clicks are ignored, nothing is fired and no
            // default window is published.
            if (real) c->look.picked = 1;
        } else {
            c->look.auto_target = 0;
        }
    }
    fl_fixup_objects(&c->look.fl, layer);
}

// Works on the camera after this tick's picture, so a move shows on the next tick. A running turn
// has priority and shuts out input; otherwise a script, the automatic turn or the pointer drives
// the view, and a click may then start a turn.
void chain_look_controls(Chain* c, const RingSlot& slot, SpriteLayer* layer) {
    int seg = slot.segment;
    const SegmentInfo& s = c->file.segments[seg];
    // Ticks left after this one: with 12 groups, group 11 at frame 0 gives 4, and at frame 4 gives
    // 0.
    int frames_left = (s.groups - slot.group_index) * CHAIN_TICKS_PER_GROUP - c->frame_in_group - 1;
    Game* game = c->opt.game;
    int highest = chain_pilot_highest(c);
    if (c->look.turn_left > 0) {
        c->look.turn_left = fl_turn_step(&c->look.fl);
        if (c->look.turn_left == 0) {
            // The branch is not taken here; chain_look_take_pick applies it at the start of the
            // next step.
            c->look.pick_ready = 1;
            if (c->opt.verbose) std::fprintf(stderr, "look-pick: %s:%d -> %d\n", c->stem, seg, c->look.pick_target);
        }
    } else {
        // Without a gameplay layer there is no pointer: it rests at the
        // centre with no button down, so the camera holds and nothing is picked.
        InputState in{160, 100, 0, 0};
        if (game) {
            game_poll_input(game, layer);
            in = game_input(game);
        }
        if (!c->look.has_script) {
            bool moved = false;
            // Exit values are negative and so never become a target to turn to.
            int target = c->look.auto_target > 0 ? c->look.auto_target
                         : ((c->look.fl.mode == 2 || c->look.fl.mode == 3) && s.next > 0) ? s.next
                                                                                 : 0;
            if (!c->look.picked && target > 0 && chain_in_table(c, target) &&
                c->file.segments[target].type != SEGMENT_FREELOOK) {
                const SegmentRecord& r = c->file.segments[target].record;
                moved = fl_auto_turn(&c->look.fl, r.look_yaw, r.look_pitch, r.look_roll, frames_left) != 0;
            }
            if (!moved) {
                int32_t xy[2] = {in.x, in.y};
                // A pointer left off-centre by the fighting before does not
                // spin the view: it counts as centred until it moves.
                ChainLook& look = c->look;
                if (look.pointer_held && !look.pointer_seen) {
                    look.entry_xy[0] = xy[0], look.entry_xy[1] = xy[1];
                    look.pointer_seen = 1;
                }
                // One pixel on either axis releases the pointer until another segment is entered.
                // A pointer resting at (250, 90) is passed on as (160, 100); once it reads (251,
                // 90), that position is used.
                if (look.pointer_held && (xy[0] != look.entry_xy[0] || xy[1] != look.entry_xy[1])) look.pointer_held = 0;
                if (look.pointer_held) xy[0] = 160, xy[1] = 100;
                fl_control(&c->look.fl, xy);
            }
        }
        int look_frames = s.record.look_frames;
        if (!c->look.picked && (in.buttons & 3) && c->look.frames_elapsed > look_frames) {
            // The window is chosen by where the camera points after this tick's move, not by the
            // pointer position.
            int w = scene_hotspot_pick(&c->tables, seg, c->look.fl.yaw, c->look.fl.pitch, c->look.fl.hub, highest);
            if (w >= 0) {
                int target = c->tables.records[c->tables.rules[seg].first_record + w].target;
                c->look.picked = 1;
                c->look.pick_target = target;
                bool ctrl = c->look.fl.hub && (in.buttons & 8);
                if (ctrl) c->look.ctrl_pick = 1;
                // A target outside the table, such as an exit, has no look pose to aim at, so the
                // turn keeps yaw and pitch and only brings roll to 0.
                if (chain_in_table(c, target)) {
                    const SegmentRecord& r = c->file.segments[target].record;
                    c->look.turn_left = fl_turn_begin(&c->look.fl, r.look_yaw, r.look_pitch, r.look_roll, frames_left);
                } else {
                    c->look.turn_left = fl_turn_begin(&c->look.fl, c->look.fl.yaw, c->look.fl.pitch, 0, frames_left);
                }
                if (c->opt.verbose)
                    std::fprintf(stderr, "look-pick: %s:%d window %d -> %d (turn %d frames%s)\n", c->stem, seg, w,
                                 target, c->look.turn_left, ctrl ? ", Ctrl" : "");
                publish_look(c, seg);
            }
        }
        // Comes after the pick, so a click that chose a window does not also fire.
        if (!c->look.picked && game) game_look_fire(game, layer);
    }
    if (c->opt.verbose && frames_left == 0)
        std::fprintf(stderr, "freelook %s:%d last frame pose %d,%d,%d (auto target %d)\n", c->stem, seg, c->look.fl.yaw,
                     c->look.fl.pitch, c->look.fl.roll, c->look.auto_target);
    // frames_elapsed restarts with each pass through the segment, while ticks restarts only on
    // entry from another one, so a script runs on through repeats.
    c->look.frames_elapsed++;
    c->look.ticks++;
    publish_look(c, seg);
}

void chain_look_settle(Chain* c) {
    ChainLook& look = c->look;
    if (look.want_tiles < 0 || look.loaded_tiles == look.want_tiles) return;
    // A buffer that was never filled reads as empty slots.
    static const uint8_t kNoTiles[FL_TILE_SLOT] = {};
    // Generations alternate between two buffers: 5 uses buffer 1, 6 uses buffer 0, and 7 uses
    // buffer 1 again. Generation 5 must therefore be decoded before 7 is gathered.
    const uint8_t* buf = c->tile_buf[look.want_tiles & 1];
    for (int t = 0; t < FL_TILES; t++) {
        const uint8_t* slot = buf ? buf + (size_t)t * FL_TILE_SLOT : kNoTiles;
        if (fl_load_tile(&look.fl, t, slot, FL_TILE_SLOT) != 0)
            std::fprintf(stderr, "freelook: tile %d of %s:%d not decodable\n", t, look.want_stem, look.want_segment);
    }
    // Set even when a tile failed, so a bad panorama is reported once and not decoded again on
    // every draw.
    look.loaded_tiles = look.want_tiles;
}

void chain_look_draw_at(Chain* c, const int pose[3], const SpriteLayer* layer, uint32_t* dst) {
    chain_look_settle(c);
    FreeLook& fl = c->look.fl;
    // In-between pictures are drawn at poses the camera never takes; without the restore they
    // would shift the start of the next move.
    const int keep[3] = {fl.yaw, fl.pitch, fl.roll};
    fl.yaw = pose[0];
    fl.pitch = pose[1];
    fl.roll = pose[2];
    fl_frame(&fl, &c->colours, layer, dst, 2);
    fl.yaw = keep[0];
    fl.pitch = keep[1];
    fl.roll = keep[2];
}

// The segment that leads into a free-look segment: the one just before it
// when its successor is this one, else the first such segment in the table.
int chain_find_leader(const Chain* c, int seg) {
    const SegmentInfo* segs = c->file.segments;
    if (seg > 0 && segs[seg - 1].next == seg && segs[seg - 1].type != SEGMENT_FREELOOK) return seg - 1;
    // The type test also keeps a free-look segment that repeats itself from being its own leader.
    for (int i = 0; i < (int)c->file.segment_count; i++)
        if (segs[i].next == seg && segs[i].type != SEGMENT_FREELOOK) return i;
    return -1;
}

void chain_look_take_pick(Chain* c) {
    if (!c->look.pick_ready) return;
    // Flag and target are cleared before the branch is applied, so one pick leads to one branch.
    c->look.pick_ready = 0;
    int target = c->look.pick_target;
    c->look.pick_target = -1;
    chain_apply_branch(c, target);
}

void chain_look_clear(Chain* c) {
    Game* game = c->opt.game;
    if (!game) return;
    LookRecord none{};
    // Zero would name the first window, so "none" has to be set explicitly.
    none.default_window = -1;
    game_set_look(game, &none);
}

// Null text is parsed as an empty string. A nonzero result switches scripting off, even if an
// earlier script was active, and is returned to the caller.
int chain_set_look_script(Chain* c, const char* text) {
    int rc = fl_script_parse(&c->look.script, text ? text : "");
    c->look.has_script = rc == 0;
    return rc;
}
