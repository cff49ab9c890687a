// The navigation keys shared by the play loop and headless runs: skip the
// cinematic, restart the level, back to the hub; scripted --keys entries due
// at a tick act as the same keys.
#pragma once
#include <cstdint>

struct Chain;

// keys holds the platform's play-key bits (PLAT_KEY_*). Adds the scripted
// keys due at tick, then applies PLAT_KEY_SKIP (skip the cinematic),
// PLAT_KEY_RESTART (F5) and PLAT_KEY_HUB (F2), in this order.
void fkeys(Chain* chain, int64_t tick, int keys);

// Whether a scripted key with this code is due at tick.
bool scripted_key_due(int code, int64_t tick);
// Whether any scripted key is due at tick.
bool scripted_key_at(int64_t tick);
