// A window from the offscreen video driver at a chosen scale, into which a
// vector batch is presented over a black frame and read back at output
// resolution. With BF_HUD_TEST_DUMP=DIR every picture read back is also
// written to DIR as hudN.ppm, to look at.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hud/vg.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace hudtest {

struct Shot {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
    // One channel (shift 0 blue, 8 green, 16 red) at (x, y).
    int chan(int x, int y, int sh) const { return int((at(x, y) >> sh) & 255); }
    // Red on the black frame: the coverage of a white or red drawing.
    int red(int x, int y) const { return chan(x, y, 16); }
};

// Opens a window of 320 x 200 frame pixels times scale with capture on, on
// the renderer of the test's parameter (bft::kRenderers).
class Screen : public ::testing::TestWithParam<const char*> {
protected:
    VgBatch batch{};
    std::vector<uint32_t> black = std::vector<uint32_t>(320 * 200, 0);
    std::vector<uint32_t> clear = std::vector<uint32_t>(320 * 200, 0);

    void open(int scale) {
        {
            bft::ForceRenderer force(GetParam());
            ASSERT_EQ(plat_init(320, 200, scale, 22050, "Brinefall HUD test"), 0);
        }
        ASSERT_EQ(plat_debug_renderer_name(), GetParam());
        plat_debug_capture(1);
        plat_set_filter(0);
    }
    void TearDown() override {
        vg_free(&batch);
        if (!plat_is_up()) return;
        plat_set_hud(nullptr, 0, nullptr, 0, nullptr, 0);
        plat_debug_capture(0);
        plat_shutdown();
    }
    // Starts a batch at the window's HUD scale.
    void begin() { vg_begin(&batch, plat_hud_scale()); }
    // Hands the batch and the atlas to the platform, presents and reads back.
    Shot present() {
        int gen = 0;
        const uint8_t* atlas = vg_atlas(&gen);
        plat_set_hud(batch.vertices, batch.vertex_count, batch.indices, batch.index_count, atlas, gen);
        plat_present_layers(black.data(), clear.data(), 320, 200);
        Shot s;
        EXPECT_EQ(plat_debug_read_window(&s.px, &s.w, &s.h), 1);
        if (const char* dir = std::getenv("BF_HUD_TEST_DUMP")) {
            static int n = 0;
            std::string name = std::string(dir) + "/hud" + std::to_string(n++) + ".ppm";
            if (FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", s.w, s.h);
                for (uint32_t p : s.px) {
                    unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
        return s;
    }
};

}  // namespace hudtest
