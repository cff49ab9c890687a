// Pack readers in a build that reads no packs: smooth_new and
// smooth_new_motion return null, so the play loop draws tick frames alone.
// The per-object calls accept the null they are given and report nothing.
#include "smooth/smooth.h"

Smooth* smooth_new(const char*) { return nullptr; }
Smooth* smooth_new_motion(const char*) { return nullptr; }
void smooth_free(Smooth*) {}
unsigned smooth_stat(int) { return 0; }
int smooth_prepare(Smooth*, const char*, int, int, int, int, int, const uint32_t*, const uint32_t*) { return 0; }
int smooth_is_motion(const Smooth*) { return 0; }
void smooth_build(Smooth*, int) {}
const uint32_t* smooth_frame(Smooth*, int) { return nullptr; }
int smooth_motion_mesh(Smooth*, int, WarpVertex*, const uint32_t**, const uint32_t**) { return 0; }
