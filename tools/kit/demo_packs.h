// The demo game's motion packs (STEM.M60), made while its archives are
// rendered. Every frame is hashed as the engine's decoder shows it (the
// encoder's own reconstruction), and the motion between two frames comes from
// the camera that rendered them: each ridge layer of a scene slides by the
// camera's step times its depth, so for every 8 x 8 block the layer step (or
// standing still) that best carries frame A's block onto frame B is the
// block's motion, and the in-betweens move along it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kit/demo_art.h"
#include "kit/pack_writer.h"

struct DemoPackRecorder {
    PackBuilder pack;
    // The frame before the current one, to pair with it.
    std::vector<uint32_t> prev;
    int prev_segment = -1, prev_frame = -1;
    float prev_cam[2] = {0, 0};

    // Frame `frame` (counted from 0 across the segment) of group `group` of
    // segment `segment`, rendered from `scene` at tick t and shown as `shown`
    // (320 x 200). Frames come in order; a free-look segment never sends any.
    void frame(int segment, int group, int frame, const DemoScene& scene, long t, const uint32_t* shown);
    // Writes the pack for an archive of `segments` segments; false with *error.
    bool write(const std::string& path, int segments, std::string* error);
};

// The motion record of in-between i of n between two frames whose blocks
// move by the given per-block steps (pixels from A to B).
MotionRecord demo_motion_record(const std::vector<float>& step_x, const std::vector<float>& step_y, int i, int n);
