// The navigation keys shared by the play loop and headless runs: skip the
// cinematic, restart the level, back to the hub; scripted --keys entries due
// at a tick act as the same keys.
#pragma once
#include <cstdint>

struct Chain;

// Key bits of the navigation keys (as the platform reports them).
constexpr int FKEY_F2 = 0x1;
constexpr int FKEY_F5 = 0x2;
constexpr int FKEY_ENTER = 0x40;

// Adds the scripted keys due at tick to keys, then applies ENTER (skip the
// cinematic), F5 (restart) and F2 (hub), in this order.
void fkeys(Chain* chain, int64_t tick, int keys);

// Whether a scripted key with this code is due at tick.
bool scripted_key_due(int code, int64_t tick);
// Whether any scripted key is due at tick.
bool scripted_key_at(int64_t tick);
