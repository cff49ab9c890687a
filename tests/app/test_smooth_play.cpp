// In-between pictures in a paced play: a motion pack beside the archive gives
// new pictures between the ticks from the processor or the warp mesh, the
// end report counts them, and --no-smooth draws only the ticks.
#include <sys/stat.h>

#include <cstdio>

#include "data/cinepak.h"
#include "kit/pack_writer.h"
#include "platform/platform_test.h"
#include "play_fixture.h"
#include "smooth/smooth.h"

namespace {

// The frame the chain shows for the fixture's video: its solid-colour key
// frame decoded.
std::vector<uint32_t> shown_frame() {
    const std::vector<uint8_t>& coded = cfx::solid_frame(pfx::kVideoColour);
    CinepakDecoder d{};
    cinepak_init(&d, FRAME_W, FRAME_H);
    cinepak_decode(&d, coded.data(), coded.size());
    std::vector<uint32_t> f(d.picture, d.picture + FRAME_PIXELS);
    cinepak_free(&d);
    return f;
}

// A motion pack for `groups` groups of the fixture's one segment: every
// in-between darkens the picture by blending it with a black border pulled in
// from below (vectors pointing 40 pixels down), so that it differs from the
// tick.
void write_pack(const std::string& dir, const std::string& stem, int groups) {
    const uint32_t hash = smooth_frame_hash(shown_frame().data());
    PackBuilder b;
    PackSegment s;
    for (int g = 0; g < groups; g++) s.group_first.push_back(uint32_t(5 * g));
    for (int f = 0; f < 5 * groups; f++) {
        PackFrame pf;
        pf.hash = hash;
        if (f + 1 < 5 * groups) {
            std::vector<MotionRecord> recs(3);
            for (auto& r : recs) r.fill(0, 127, 0, 127, 128);
            pf.items = pack_motion_items(recs);
        }
        s.frames.push_back(pf);
    }
    b.segments = {s};
    mkdir((dir + "/smooth").c_str(), 0755);
    std::string error;
    ASSERT_TRUE(b.write(dir + "/smooth/" + stem + ".M60", &error)) << error;
}

class SmoothPlay : public pfx::PlayFixture {
protected:
    // Runs a paced play of four groups; the end report.
    std::string play(int source) {
        g_app.view.smooth_src = source;
        write_pack(dir.path, "PLAYT", 4);
        smooth_reset_stats();
        testing::internal::CaptureStderr();
        start(4, 0, 1);
        run_to_end();
        finish();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SmoothPlay, MotionPackGivesPicturesBetweenTheTicks) {
    for (int source : {1, 2}) {
        SCOPED_TRACE(source);
        std::string err = play(source);
        EXPECT_NE(err.find("smooth: using "), std::string::npos) << err;
        EXPECT_EQ(smooth_stat(SMOOTH_STAT_HASH_MISMATCH), 0u);
        // Of 19 pairs of ticks; a loaded machine steps several ticks in one
        // call, and only the last of them gets in-betweens, so one is all a
        // busy machine is sure to show.
        EXPECT_GE(smooth_stat(SMOOTH_STAT_SMOOTHED), 1u);
        EXPECT_GE(g_app.composer.between, 1u);
        EXPECT_GT(g_app.composer.presents, g_app.composer.presented);
        EXPECT_NE(err.find("in-between scenes shown"), std::string::npos);
        EXPECT_NE(err.find("presents/s"), std::string::npos);
    }
}

// F7's label says so when the source it chose has no pack for this level:
// here a motion pack and no pre-rendered one, then neither.
TEST_F(SmoothPlay, SourceLabelSaysWhenThereIsNoPackForTheLevel) {
    write_pack(dir.path, "PLAYT", 4);
    g_app.view.smooth_src = 1;
    start(4, 0, 1);
    ASSERT_EQ(play_tick(&pl), 0);
    const auto press = [&] {
        toast_show("", 0);
        plat_debug_key(PlatTestKey::f7, false, false);
        play_tick(&pl);
        const char* t = toast_text(plat_time_ms());
        return std::string(t ? t : "(none)");
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(press(), "VIDEO  MOTION PACK (GPU)");
    EXPECT_EQ(press(), "VIDEO  PRE-RENDERED  -  NONE FOR PLAYT");
    EXPECT_EQ(press(), "VIDEO  MOTION PACK (CPU)");
    ASSERT_EQ(std::remove((dir.path + "/smooth/PLAYT.M60").c_str()), 0);
    smooth_free(pl.smooth_motion);  // a reader that has not opened the pack yet
    pl.smooth_motion = smooth_new_motion(dir.path.c_str());
    EXPECT_EQ(press(), "VIDEO  MOTION PACK (GPU)  -  NONE FOR PLAYT");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("smooth source: motion (gpu)\nsmooth source: pre-rendered\nsmooth source: motion\n"),
              std::string::npos)
        << err;
    finish();
}

TEST_F(SmoothPlay, NoSmoothDrawsOnlyTheTicks) {
    g_app.view.smooth = 0;
    std::string err = play(1);
    EXPECT_EQ(g_app.composer.between, 0u);
    EXPECT_EQ(smooth_stat(SMOOTH_STAT_TICKS), 0u);
    EXPECT_EQ(err.find("smooth: "), std::string::npos) << err;
}

}  // namespace
