// Scene tables of one archive: each segment's default successor, its branch
// records (conditions on hull, kills, aim, actors, or chance), its look
// windows and its escape rule. Branch draws come from the program's one
// random stream (data/random.h).
#pragma once
#include <climits>
#include <cstdint>

#include "data/player_state.h"
#include "data/random.h"

struct L96File;

// The value of "no look target was picked".
constexpr int SCENE_NO_PICK = INT_MIN;
// What the escape key does when the segment has no forward escape target.
constexpr int SCENE_ESC_IGNORE = -1000;
constexpr int SCENE_ESC_LEAVE = -1001;

// Branch record flags.
enum : uint32_t {
    SCENE_AIM = 0x1,            // aim point inside the window
    SCENE_HULL_ABOVE = 0x2,
    SCENE_HULL_BELOW = 0x4,
    SCENE_KILLS_ABOVE = 0x8,
    SCENE_KILLS_BELOW = 0x10,
    SCENE_ANY_DOWN = 0x20,      // at least one listed actor is down
    SCENE_NONE_DOWN = 0x40,     // no listed actor is down
    SCENE_LOOK = 0x80,          // the record is a look window
    SCENE_FIRST_UP = 0x100,     // the first actor is up, or another listed one is down too
    SCENE_RANDOM = 0x200,       // exactly this value: taken with the record's chance
    SCENE_ANY_MODE = 0x80000000u,  // one passing test suffices
};

struct SegmentRule {
    int type;
    int next;          // default successor: segment index, or an exit when negative
    int esc_target;
    int first_record;
    int record_count;  // 0 when the records would run past the table
    int save_point;    // reaching the segment records a save point
    int resume_point;  // a pilot's saved state is applied here
    uint16_t fov;      // field of view in 1/256 degree
};

struct BranchRecord {
    int target;      // segment index, or an exit when negative
    uint32_t flags;
    int hull;        // hull threshold in percent
    int value;       // kill-count threshold
    int16_t actors[12];  // actor numbers; -1 = empty slot
    int16_t left, top, right, bottom;  // aim window, or look window (yaw, pitch)
    uint8_t chance;  // percent, for random records
};

struct SceneTables {
    int segment_count;
    int record_count;
    SegmentRule* rules;      // segment_count entries
    BranchRecord* records;   // record_count entries
};

// Reads the segment rules and branch records of an open archive. 0, or -1
// with the tables left empty.
int scene_load(SceneTables* t, const L96File* f);
void scene_free(SceneTables* t);

// The state used when there is no gameplay layer: full hull, no kills, aim
// at the frame's centre, no actors.
void scene_default_state(PlayerState* s);


int scene_branch_resolve(const SceneTables* t, int segment, const PlayerState* s);
// For free-look segments: the target chosen by the segment's random records,
// or SCENE_NO_PICK when it has none.
int scene_auto_pick(const SceneTables* t, int segment);
// The segment that follows; pick is a chosen look target or SCENE_NO_PICK.
int scene_successor(const SceneTables* t, int segment, const PlayerState* s, int pick);
// Escape target, or SCENE_ESC_IGNORE / SCENE_ESC_LEAVE.
int scene_esc(const SceneTables* t, int segment);
// Whether look window w may be picked (in the hub only the levels reached).
int scene_look_enabled(const SceneTables* t, int segment, int window, int hub, int highest);
// The first pickable look window containing (x, y), or -1.
int scene_hotspot_pick(const SceneTables* t, int segment, int x, int y, int hub, int highest);
