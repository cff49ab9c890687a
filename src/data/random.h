// The program's one random stream (a 32-bit linear congruential generator),
// shared by branch resolution and the gameplay layer so that a seed
// reproduces a whole run. Main thread only.
#pragma once
#include <cstdint>

// Seeds the stream (the seed is mixed first, so nearby seeds differ).
void scene_srand(uint32_t seed);
// The next draw, 0 .. 32767.
int scene_rand();
// The stream's state, for callers that draw on a copy and keep it or not.
uint32_t scene_rand_state();
void scene_rand_set_state(uint32_t state);
// One step of the generator and the draw a state gives.
inline uint32_t scene_rand_advance(uint32_t state) { return state * 214013u + 2531011u; }
inline int scene_rand_value(uint32_t state) { return int((state >> 16) & 0x7fff); }
