// The pilot's progress as the chain moves on, one rule per event: a level
// entered, a save point reached (and the resume redirect at a level's start),
// a level done, a restart. Each rule applies only while the pilot plays the
// highest level reached and writes the progress file when it changes it.
#include <cstdio>

#include "chain/chain_internal.h"
#include "game/game.h"
#include "progress/save.h"

namespace {

// The pilot whose progress the archive being played can change, or null.
Progress* pilot_at_front(const Chain* c) {
    Progress* pilot = c->opt.pilot;
    return pilot && pilot->HighestLevel == c->level_number ? pilot : nullptr;
}

// Writes the pilot's record; false when the file could not be written (the
// save module has said why), and the chain then keeps the progress only in
// the record.
bool store(Chain* c, const Progress* pilot) {
    if (save_store(pilot) == 0) return true;
    c->progress_unsaved = 1;
    return false;
}

}  // namespace

int chain_progress_unsaved(const Chain* c) { return c->progress_unsaved; }

int chain_pilot_highest(const Chain* c) { return c->opt.pilot ? c->opt.pilot->HighestLevel : 1; }

void chain_progress_level_entered(Chain* c) {
    // A hub pick with Ctrl held starts the level from its beginning.
    Progress* pilot = pilot_at_front(c);
    if (c->look.ctrl_pick && c->level_number != 0 && pilot && pilot->SavePoint != 0) {
        pilot->SavePoint = 0;
        store(c, pilot);
        if (c->opt.verbose) std::fprintf(stderr, "save: Ctrl pick, %s restarts from its beginning\n", c->stem);
    }
}

void chain_progress_save_point(Chain* c, int seg) {
    Progress* pilot = pilot_at_front(c);
    if (!pilot) return;
    Game* game = c->opt.game;
    const SegmentRule& rule = c->tables.rules[seg];
    if (rule.save_point) {
        if (pilot->SavePoint < seg) {
            pilot->SavePoint = seg;
            if (game) pilot->ACTNum = game_act_ammo(game);
            if (store(c, pilot))
                std::fprintf(stderr, "save: %s:%d is the new save point (ACT %d)\n", c->stem, seg, pilot->ACTNum);
            else
                std::fprintf(stderr, "save: %s:%d reached, kept in memory only (ACT %d)\n", c->stem, seg, pilot->ACTNum);
        } else if (pilot->SavePoint == seg) {
            if (game) {
                game_checkpoint(game);
                game_set_act_ammo(game, pilot->ACTNum);
            }
            std::fprintf(stderr, "save: resumed %s at save point %d\n", c->stem, seg);
        }
    } else if ((seg == 0 || rule.resume_point) && pilot->SavePoint != 0) {
        if (game) game_set_act_ammo(game, pilot->ACTNum);
    }
}

int chain_progress_resume_at(const Chain* c, int index) {
    Progress* pilot = pilot_at_front(c);
    if (c->opt.single || !pilot || !(index == 0 || c->tables.rules[index].resume_point) || pilot->SavePoint <= 0 ||
        pilot->SavePoint >= (int)c->file.segment_count)
        return index;
    if (c->opt.verbose && index != pilot->SavePoint)
        std::fprintf(stderr, "save: %s:%d -> resume at save point %d\n", c->stem, index, pilot->SavePoint);
    return pilot->SavePoint;
}

void chain_progress_level_done(Chain* c) {
    Progress* pilot = pilot_at_front(c);
    if (!pilot) return;
    pilot->SavePoint = 0;
    pilot->HighestLevel = c->level_number + 1;
    if (store(c, pilot))
        std::fprintf(stderr, "save: %s complete -> HighestLevel %d, SavePoint 0\n", c->stem, pilot->HighestLevel);
    else
        std::fprintf(stderr, "save: %s complete -> HighestLevel %d, kept in memory only\n", c->stem,
                     pilot->HighestLevel);
}

void chain_progress_restart(Chain* c) {
    Progress* pilot = pilot_at_front(c);
    if (pilot && pilot->SavePoint != 0) {
        pilot->SavePoint = 0;
        store(c, pilot);
    }
}
