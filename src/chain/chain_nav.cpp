// Navigation: exits between archives, gameplay branches and look picks, the
// escape, skip, restart and hub keys.
#include <cstdio>
#include <cstring>

#include "chain/chain_internal.h"
#include "data/stems.h"
#include "game/game.h"

namespace {

constexpr int64_t kEscapeGap = 15;  // ticks between two accepted escapes
constexpr int64_t kSkipGap = 8;     // ticks between two cinematic skips
constexpr int64_t kJumpGap = 15;    // ticks between restart and hub jumps
constexpr int kEscIgnore = SCENE_ESC_IGNORE;
constexpr int kEscLeave = SCENE_ESC_LEAVE;

void jump_within(Chain* c, int target) {
    c->switch_pending = 0;
    if (chain_in_table(c, target)) {
        chain_start_read(c, target);
        c->read_ended = 0;
        c->shown_segment = -1;
    } else {
        c->read_ended = 1;
        if (!c->opt.single) chain_set_exit(c, target);
    }
}

bool in_opening(const Chain* c) {
    return chain_stem_is(c, STEM_LOGOS) || chain_stem_is(c, STEM_INTRO) || chain_stem_is(c, STEM_INTROB);
}

}  // namespace

void chain_switch_to(Chain* c, const char* stem) {
    c->read_ended = 1;
    if (c->opt.one_level) {
        chain_hist_add(c, stem, 0);
        c->stopped = 1;
        return;
    }
    std::snprintf(c->switch_stem, sizeof c->switch_stem, "%s", stem);
    c->switch_pending = 1;
}

void chain_set_exit(Chain* c, int exit) {
    int k = -1 - exit;
    if (exit >= 0 || k >= (int)c->file.exit_count) {
        std::fprintf(stderr, "chain: bad exit %d\n", exit);
        return;
    }
    const char* next = c->file.exits[k];
    if (c->opt.demo && chain_stem_is(c, STEM_FIRST_LEVEL)) next = STEM_LOGOS;
    chain_progress_level_done(c);
    if (std::strcmp(next, EXIT_SUCCESS_NAME) == 0) {
        std::fprintf(stderr, "chain: SUCCESS - game complete\n");
        return;
    }
    if (c->opt.hub_between_levels && !chain_stem_is(c, STEM_HUB) &&
        stem_is_level(next))
        next = STEM_HUB;
    if (c->opt.one_level) {
        // The exit is decided while the segment's last groups are still
        // queued; the history names it after them.
        std::snprintf(c->exit_stem, sizeof c->exit_stem, "%s", next);
        return;
    }
    chain_switch_to(c, next);
}

void chain_apply_branch(Chain* c, int target) {
    if (c->opt.verbose)
        std::fprintf(stderr, "branch request: %s:%d -> %d\n", c->stem, chain_segment(c), target);
    chain_reset(c);
    jump_within(c, target);
}

int chain_skip(Chain* c) {
    if (c->stopped || c->tick - c->skip_tick < kEscapeGap) return 0;
    c->skip_tick = c->tick;
    if (chain_stem_is(c, STEM_HUB)) {
        chain_reset(c);
        c->stopped = 1;
        return 2;
    }
    const char* next = chain_stem_is(c, STEM_LOGOS)    ? STEM_INTRO
                       : chain_stem_is(c, STEM_INTRO)  ? STEM_INTROB
                       : chain_stem_is(c, STEM_INTROB) ? STEM_FIRST_LEVEL
                                                       : nullptr;
    if (next) {
        chain_reset(c);
        chain_switch_to(c, next);
        return 1;
    }
    int t = scene_esc(&c->tables, chain_segment(c));
    if (t == kEscIgnore) return 0;
    chain_reset(c);
    if (t == kEscLeave)
        chain_switch_to(c, c->opt.demo ? STEM_LOGOS : STEM_HUB);
    else
        jump_within(c, t);
    return 1;
}

int chain_can_skip(const Chain* c) {
    if (c->stopped) return 0;
    if (in_opening(c)) return 1;
    if (!chain_in_table(c, c->shown_segment) || c->file.segments[c->shown_segment].type != SEGMENT_VIDEO) return 0;
    return !(c->opt.game && game_branch_pending(c->opt.game));
}

int chain_skip_scene(Chain* c) {
    if (!chain_can_skip(c) || c->tick - c->scene_skip_tick < kSkipGap) return 0;
    c->scene_skip_tick = c->tick;
    if (in_opening(c)) return chain_skip(c) == 1;
    if (c->opt.verbose) std::fprintf(stderr, "skip: %s:%d\n", c->stem, c->shown_segment);
    if (c->read_ended || c->switch_pending) {
        chain_reset(c);
        return 1;
    }
    chain_reset(c);
    if (c->read_segment == c->shown_segment) {
        const SegmentInfo& s = c->file.segments[c->read_segment];
        // The skipped groups still carry the next panorama: read them for it.
        for (int g = c->read_group; c->tiles_follow && g < s.groups; g++) {
            int p = g - s.groups + CHAIN_PANORAMA_GROUPS;
            if (p < 0) continue;
            GroupBuffer buf{};
            if (l96_read_group(&c->file, c->read_segment, g, &buf) != 0) break;
            chain_gather_tiles(c, buf, p);
            l96_group_free(&buf);
        }
        c->read_group = s.groups;
    } else {
        chain_start_read(c, c->read_segment);
    }
    c->shown_segment = -1;
    return 1;
}

int chain_restart_level(Chain* c) {
    if (c->stopped || c->tick - c->hub_tick < kJumpGap) return 0;
    if (c->opt.game && game_branch_pending(c->opt.game)) return 0;
    c->hub_tick = c->tick;
    chain_progress_restart(c);
    if (c->opt.verbose) std::fprintf(stderr, "F5: restart %s\n", c->stem);
    chain_reset(c);
    c->switch_pending = 0;
    c->read_segment = 0;
    c->read_group = 0;
    c->read_entered = 0;
    c->read_ended = 0;
    c->shown_segment = -1;
    return 1;
}

int chain_to_hub(Chain* c) {
    if (c->stopped || c->tick - c->hub_tick < kJumpGap || chain_stem_is(c, STEM_HUB)) return 0;
    c->hub_tick = c->tick;
    if (c->opt.verbose) std::fprintf(stderr, "F2: %s -> LEVEL00\n", c->stem);
    chain_reset(c);
    chain_switch_to(c, STEM_HUB);
    return 1;
}
