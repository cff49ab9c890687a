#include "kit/demo_packs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kPerFrame = 3;
// Depths of the scene's layers: standing still (water, text, snow), the three
// ridges and the kelp in front of them.
constexpr float kDepths[] = {0.0f, 0.25f, 0.55f, 1.0f, 1.15f};

int colour_distance(uint32_t a, uint32_t b) {
    return std::abs(int(a >> 16 & 255) - int(b >> 16 & 255)) + std::abs(int(a >> 8 & 255) - int(b >> 8 & 255)) +
           std::abs(int(a & 255) - int(b & 255));
}

// Sum of the colour differences between A's block (bx, by) and B's pixels
// moved by (dx, dy), the positions kept inside the picture.
long block_cost(const uint32_t* A, const uint32_t* B, int bx, int by, int dx, int dy) {
    long cost = 0;
    for (int y = by * MOTION_BLOCK; y < (by + 1) * MOTION_BLOCK; y++) {
        const int sy = std::clamp(y + dy, 0, FRAME_H - 1);
        for (int x = bx * MOTION_BLOCK; x < (bx + 1) * MOTION_BLOCK; x++)
            cost += colour_distance(A[y * FRAME_W + x], B[sy * FRAME_W + std::clamp(x + dx, 0, FRAME_W - 1)]);
    }
    return cost;
}

int quarter(float pixels) { return std::clamp(int(std::lround(pixels * 4.0f)), -127, 127); }

}  // namespace

MotionRecord demo_motion_record(const std::vector<float>& step_x, const std::vector<float>& step_y, int i, int n) {
    MotionRecord r;
    const float tau = float(i) / float(n + 1);
    for (int by = 0; by < MOTION_ROWS; by++)
        for (int bx = 0; bx < MOTION_COLS; bx++) {
            const size_t b = size_t(by * MOTION_COLS + bx);
            // The in-between's pixel was tau of the step back in A and is the
            // rest of the step ahead in B.
            r.set(MOTION_AX, by, bx, quarter(-tau * step_x[b]));
            r.set(MOTION_AY, by, bx, quarter(-tau * step_y[b]));
            r.set(MOTION_BX, by, bx, quarter((1 - tau) * step_x[b]));
            r.set(MOTION_BY, by, bx, quarter((1 - tau) * step_y[b]));
            r.set(MOTION_WEIGHT, by, bx, int(std::lround((1 - tau) * 255)));
        }
    return r;
}

void DemoPackRecorder::frame(int segment, int group, int frame, const DemoScene& scene, long t, const uint32_t* shown) {
    if (pack.segments.size() <= size_t(segment)) pack.segments.resize(size_t(segment) + 1);
    PackSegment& s = pack.segments[size_t(segment)];
    while (s.group_first.size() <= size_t(group)) s.group_first.push_back(uint32_t(frame));
    PackFrame f;
    f.hash = smooth_frame_hash(shown);
    s.frames.push_back(f);

    float cam[2];
    demo_scene_camera(&scene, t, &cam[0], &cam[1]);
    if (prev_segment == segment && prev_frame == frame - 1) {
        // The screen moves against the camera, nearer layers further.
        const float cdx = cam[0] - prev_cam[0], cdy = cam[1] - prev_cam[1];
        std::vector<float> sx(MOTION_PLANE), sy(MOTION_PLANE);
        for (int by = 0; by < MOTION_ROWS; by++)
            for (int bx = 0; bx < MOTION_COLS; bx++) {
                long best = -1;
                for (float z : kDepths) {
                    const float dx = -cdx * z, dy = -cdy * z;
                    long c = block_cost(prev.data(), shown, bx, by, int(std::lround(dx)), int(std::lround(dy)));
                    if (best < 0 || c < best) {
                        best = c;
                        sx[size_t(by * MOTION_COLS + bx)] = dx;
                        sy[size_t(by * MOTION_COLS + bx)] = dy;
                    }
                }
            }
        std::vector<MotionRecord> recs;
        for (int i = 1; i <= kPerFrame; i++) recs.push_back(demo_motion_record(sx, sy, i, kPerFrame));
        s.frames[size_t(frame - 1)].items = pack_motion_items(recs);
    }
    prev.assign(shown, shown + FRAME_PIXELS);
    prev_segment = segment;
    prev_frame = frame;
    prev_cam[0] = cam[0];
    prev_cam[1] = cam[1];
}

bool DemoPackRecorder::write(const std::string& path, int segments, std::string* error) {
    pack.kind = PACK_MOTION;
    pack.per_frame = kPerFrame;
    pack.segments.resize(size_t(std::max(segments, 0)));
    return pack.write(path, error);
}
