// Vertex records shared by the modules that build triangles (the vector HUD,
// the motion packs) and the platform layer that draws them. Plain data, free
// of every other module.
#pragma once
#include <cstdint>

// One vertex of the vector HUD (20 bytes): position in logical (frame)
// pixels, colour 0xAARRGGBB not premultiplied, atlas coordinate 0..1.
struct HudVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(HudVertex) == 20);

// One vertex of a motion mesh (28 bytes): position in logical pixels, the
// texture coordinates in video frames A and B (0..1), and the opacity of A.
struct WarpVertex {
    float x, y;
    float ua, va;
    float ub, vb;
    float wa;
};
static_assert(sizeof(WarpVertex) == 28);
