// The initial window: the scaled frame when it fits the display's usable
// area, else the largest size of the frame's aspect inside it, said on
// standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

TEST(WindowSize, FitsTheScaledFrameIntoTheUsableArea) {
    struct Case {
        int w, h, scale, uw, uh;
        int want_w, want_h, reduced;
    };
    const Case cases[] = {
        {320, 200, 3, 1280, 800, 960, 600, 0},      // the default fits
        {320, 200, 4, 1280, 800, 1280, 800, 0},     // exactly the area
        {320, 200, 10, 1280, 800, 1280, 800, 1},    // --scale 10 on a laptop screen
        {320, 200, 10, 1280, 770, 1232, 770, 1},    // a panel takes 30 rows: the height limits
        {320, 200, 5, 1280, 1024, 1280, 800, 1},    // a 5:4 screen: the width limits
        {320, 200, 6, 800, 1280, 800, 500, 1},      // a portrait screen
        {640, 480, 3, 1280, 800, 1066, 800, 1},     // the launcher's 4:3 frame
        {320, 200, 1000000, 1920, 1080, 1728, 1080, 1},  // no overflow on absurd scales
        {320, 200, 10, 0, 0, 3200, 2000, 0},        // display unknown: as asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " x" << c.scale << " in " << c.uw << "x" << c.uh);
        int w = 0, h = 0;
        EXPECT_EQ(plat_fit_window(c.w, c.h, c.scale, c.uw, c.uh, &w, &h), c.reduced);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

// SDL takes the usable area from this hint when it is set, so the window
// opens against a display of the test's choosing.
class FakeDisplay : public ::testing::Test {
protected:
    std::string saved;
    void SetUp() override {
        const char* v = std::getenv("SDL_DISPLAY_USABLE_BOUNDS");
        saved = v ? v : "";
    }
    void TearDown() override {
        plat_debug_capture(0);
        if (plat_is_up()) plat_shutdown();
        setenv("SDL_DISPLAY_USABLE_BOUNDS", saved.c_str(), 1);
    }
    // Opens the window at scale on a display whose usable area is bounds
    // ("x,y,w,h"); what start-up said and the size of the first picture.
    std::string open(const char* bounds, int scale, int* w, int* h) {
        setenv("SDL_DISPLAY_USABLE_BOUNDS", bounds, 1);
        testing::internal::CaptureStderr();
        const int rc = plat_init(320, 200, scale, 22050, "Brinefall test");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 0);
        plat_debug_capture(1);
        std::vector<uint32_t> scene(320 * 200, 0x204060), clear(320 * 200, 0), px;
        plat_present_layers(scene.data(), clear.data(), 320, 200);
        EXPECT_EQ(plat_debug_read_window(&px, w, h), 1);
        return err;
    }
};

TEST_F(FakeDisplay, ScaleTenOnALaptopScreenOpensAtTheScreenSizeAndSaysSo) {
    int w = 0, h = 0;
    std::string err = open("0,0,1280,800", 10, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    EXPECT_EQ(err, "window: scale 10 (3200x2000) does not fit the usable display area 1280x800; opening 1280x800\n");
    EXPECT_FLOAT_EQ(plat_hud_scale(), 4.0f);
}

TEST_F(FakeDisplay, AScaleThatFitsOpensAsAskedWithoutAWord) {
    int w = 0, h = 0;
    std::string err = open("0,30,1280,770", 3, &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(err, "");
}

}  // namespace
