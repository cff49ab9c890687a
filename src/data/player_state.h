// The player's state as branch decisions and the frame composer read it.
// The gameplay layer fills it each tick; a run without gameplay uses the
// default from scene_default_state. Kept header-only and free of other
// modules so that the chain and the gameplay layer can both use it.
#pragma once
#include <cstdint>

struct PlayerState {
    int hull;         // hundredths of a percent; 10000 = full hull
    int kills;        // actors killed by the player since the last reset
    int span;         // a span of kills and the part of it already spent, which scale
    int spent;        // the kill thresholds of branch rules; 0 from the gameplay layer
    int aim_x, aim_y;            // aim point in frame pixels
    const int8_t* states;        // one state byte per actor, or null without tables
    int count;                   // number of actor state bytes
};
