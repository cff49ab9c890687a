// The two ways of drawing a motion in-between agree: the picture built on the
// processor and the warp mesh drawn by the renderer, both read back from the
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/demo_art.h"
#include "kit/demo_packs.h"
#include "pack_fixture.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace {

// On SDL's software renderer and on its OpenGL renderer.
class Warp : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Renderers, Warp, ::testing::ValuesIn(bft::kRenderers), bft::renderer_test_name);

TEST_P(Warp, MeshAndProcessorGiveTheSamePicture) {
    // Two ticks of a demo scene and an in-between that moves every block by
    // a smooth field of steps of up to 6 pixels.
    DemoScene scene;
    demo_scene_init(&scene, DEMO_LOOK_REEF, 9);
    std::vector<uint32_t> A(FRAME_PIXELS), B(FRAME_PIXELS);
    demo_scene_render(&scene, 30, A.data());
    demo_scene_render(&scene, 31, B.data());
    std::vector<float> sx(MOTION_PLANE), sy(MOTION_PLANE);
    for (int r = 0; r < MOTION_ROWS; r++)
        for (int c = 0; c < MOTION_COLS; c++) {
            sx[size_t(r * MOTION_COLS + c)] = 6.0f * std::sin(r * 0.3f + c * 0.2f);
            sy[size_t(r * MOTION_COLS + c)] = 2.0f * std::cos(c * 0.25f);
        }
    PackBuilder b;
    b.per_frame = 3;
    PackSegment s;
    s.group_first = {0};
    PackFrame f0, f1;
    f0.hash = smooth_frame_hash(A.data());
    std::vector<MotionRecord> recs;
    for (int i = 1; i <= 3; i++) recs.push_back(demo_motion_record(sx, sy, i, 3));
    f0.items = pack_motion_items(recs);
    s.frames = {f0, f1};
    b.segments = {s};
    bft::TempDir dir;
    ASSERT_TRUE(bft::write_file(dir / "WARP.M60", b.bytes()));
    Smooth* sm = smooth_new_motion(dir.path.c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(smooth_prepare(sm, "WARP", 1, 0, 0, 0, 1, A.data(), B.data()), 3);
    testing::internal::GetCapturedStderr();

    {
        bft::ForceRenderer force(GetParam());
        ASSERT_EQ(plat_init(320, 200, 1, 22050, "Brinefall warp test"), 0);
    }
    ASSERT_EQ(plat_debug_renderer_name(), GetParam());
    plat_debug_capture(1);
    plat_set_filter(1);
    std::vector<uint32_t> clear(FRAME_PIXELS, 0);
    std::vector<WarpVertex> mesh(SMOOTH_MESH_VERTICES);
    for (int i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        plat_present_layers(smooth_frame(sm, i), clear.data(), 320, 200);
        std::vector<uint32_t> cpu, gpu;
        int w = 0, h = 0;
        ASSERT_EQ(plat_debug_read_window(&cpu, &w, &h), 1);
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 200);
        const uint32_t *a = nullptr, *bb = nullptr;
        ASSERT_EQ(smooth_motion_mesh(sm, i, mesh.data(), &a, &bb), 1);
        plat_present_warp(a, bb, i, mesh.data(), SMOOTH_MESH_COLS, SMOOTH_MESH_ROWS, clear.data(), clear.data(), 320,
                          200);
        ASSERT_EQ(plat_debug_read_window(&gpu, &w, &h), 1);
        // Away from the bottom rows (where the processor fades to black and
        // the renderer repeats the edge) the two differ by a few levels.
        long sum = 0, n = 0, far = 0;
        for (int y = 0; y < 190; y++)
            for (int x = 0; x < 320; x++)
                for (int sh : {0, 8, 16}) {
                    int d = std::abs(int(cpu[size_t(y * 320 + x)] >> sh & 255) - int(gpu[size_t(y * 320 + x)] >> sh & 255));
                    sum += d;
                    far += d > 24;
                    n++;
                }
        EXPECT_LT(double(sum) / double(n), 2.0);
        EXPECT_LT(double(far) / double(n), 0.01);
        // And the in-between is a new picture, not one of the ticks.
        long da = 0;
        for (int k = 0; k < FRAME_PIXELS; k++) da += (cpu[size_t(k)] & 0xFFFFFF) != (A[size_t(k)] & 0xFFFFFF);
        EXPECT_GT(da, FRAME_PIXELS / 4);
    }
    plat_debug_capture(0);
    plat_shutdown();
    plat_set_filter(2);
    smooth_free(sm);
}

}  // namespace
