// The demo game's motion packs against its own archives played by the chain:
// every frame's hash matches, every pair of frames in a segment gets three
// in-betweens, and they are new pictures between the two ticks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "chain/chain.h"
#include "kit/demo_game.h"
#include "kit/demo_packs.h"
#include "smooth/smooth.h"
#include "support/testutil.h"

namespace {

// Mean colour distance per pixel between two frames.
double distance(const uint32_t* a, const uint32_t* b) {
    long sum = 0;
    for (int i = 0; i < FRAME_PIXELS; i++)
        for (int sh : {0, 8, 16}) sum += std::abs(int(a[i] >> sh & 255) - int(b[i] >> sh & 255));
    return double(sum) / FRAME_PIXELS;
}

TEST(DemoPacks, MatchTheArchivesFrameByFrame) {
    // One archive and its pack, made as the demo generator makes them.
    bft::TempDir dir;
    DemoGameOptions opt;
    opt.percent = 6;
    DemoPackRecorder packs;
    opt.packs = &packs;
    std::string error;
    L96Builder b;
    ASSERT_EQ(demo_game_build("LEVEL01", opt, &b, &error), 0) << error;
    ASSERT_TRUE(b.write(dir / "LEVEL01.L96"));
    ASSERT_TRUE(packs.write(dir / "LEVEL01.M60", int(b.segments.size()), &error)) << error;

    ChainOptions o;
    o.data_dir = dir.path.c_str();
    o.name = "LEVEL01";
    o.one_level = 1;
    Chain* c = chain_open(o);
    ASSERT_NE(c, nullptr);
    chain_set_decode_ahead(c, 1);
    Smooth* sm = smooth_new_motion(dir.path.c_str());
    smooth_reset_stats();
    testing::internal::CaptureStderr();
    int ticks = 0, between = 0, closer = 0, consecutive = 0;
    std::vector<uint32_t> a(FRAME_PIXELS);
    for (int i = 0; i < 2000; i++) {
        int produced = 0;
        ASSERT_EQ(chain_fill(c, 10, nullptr, nullptr), 0);
        int rc = chain_step(c, &produced, nullptr, nullptr);
        ASSERT_GE(rc, 0);
        if (rc == 0) break;
        ticks++;
        VideoTick vt;
        chain_video_tick(c, &vt);
        if (!vt.decoded) continue;
        consecutive += vt.consecutive && vt.ahead;
        int n = smooth_prepare(sm, vt.stem, vt.decoded, vt.segment, vt.group, vt.frame, vt.consecutive, vt.video,
                               vt.ahead);
        if (n == 0) continue;
        ASSERT_EQ(n, 3);
        between++;
        // The middle in-between differs from both ticks, and lies between
        // them: closer to each than they are to one another.
        const uint32_t* mid = smooth_frame(sm, 2);
        const double ab = distance(vt.video, vt.ahead);
        if (ab > 1 && distance(mid, vt.video) < ab && distance(mid, vt.ahead) < ab) closer++;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(ticks, 20) << between << " " << closer << " " << consecutive;
    EXPECT_EQ(smooth_stat(SMOOTH_STAT_HASH_MISMATCH), 0u);
    EXPECT_EQ(smooth_stat(SMOOTH_STAT_ERRORS), 0u);
    EXPECT_EQ(between, consecutive);
    EXPECT_GT(between, ticks / 2);
    EXPECT_GT(closer, between / 2);
    smooth_free(sm);
    chain_close(c);
}

TEST(DemoPacks, InBetweensMoveAlongTheStep) {
    // A block that moves 8 pixels right: a third of the way, A is sampled 8/3
    // pixels to the left and B 16/3 to the right, A weighing two thirds.
    std::vector<float> sx(MOTION_PLANE, 8.0f), sy(MOTION_PLANE, -2.0f);
    MotionRecord r = demo_motion_record(sx, sy, 1, 2);
    EXPECT_EQ(int8_t(r.bytes[MOTION_AX * MOTION_PLANE]), -11);  // -8/3 pixels in quarters
    EXPECT_EQ(int8_t(r.bytes[MOTION_BX * MOTION_PLANE]), 21);
    EXPECT_EQ(int8_t(r.bytes[MOTION_AY * MOTION_PLANE]), 3);
    EXPECT_EQ(int8_t(r.bytes[MOTION_BY * MOTION_PLANE]), -5);
    EXPECT_EQ(r.bytes[MOTION_WEIGHT * MOTION_PLANE], 170);
    // Far steps are clamped to what a record holds.
    std::fill(sx.begin(), sx.end(), 60.0f);
    EXPECT_EQ(int8_t(demo_motion_record(sx, sy, 2, 2).bytes[MOTION_BX * MOTION_PLANE]), 80);
    EXPECT_EQ(int8_t(demo_motion_record(sx, sy, 1, 2).bytes[MOTION_BX * MOTION_PLANE]), 127);
}

}  // namespace
