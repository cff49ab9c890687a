// Pieces of the chain shared between the sequencer and the navigation code.
#pragma once
#include "chain/chain.h"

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
// At the end of a tick: the next frame's sprites and, in free look, the pose
// the next tick renders (group_finished: the tick ended its group).
void chain_between_record(Chain* c, bool group_finished, int segment);
