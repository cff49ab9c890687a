/*
 * Keeps the shared generator state; a draw advances it first, then takes bits 16 to 30 of the new
 * state.
 */
#include "data/random.h"

namespace {
// 1 until the first seeding.
uint32_t g_rand_state = 1;
}  // namespace

void scene_srand(uint32_t seed) {
    // Every mixing step is reversible, so different seeds give different states.
    uint32_t x = seed;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    g_rand_state = x;
}

int scene_rand() {
    g_rand_state = scene_rand_advance(g_rand_state);
    return scene_rand_value(g_rand_state);
}

uint32_t scene_rand_state() { return g_rand_state; }
void scene_rand_set_state(uint32_t state) { g_rand_state = state; }
