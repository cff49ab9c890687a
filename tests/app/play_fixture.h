// A play loop over a small archive made with the kit: one segment of
// solid-colour video groups, opened as a single-segment run in a window of
// scale 1 (the offscreen driver and the dummy audio device, which every test
// program chooses in tests/support).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/play.h"
#include "app/present.h"
#include "chain/chain.h"
#include "chain/chain_fixture.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace pfx {

constexpr uint32_t kVideoColour = 0x00C08040;

// Writes DIR/STEM.L96 with one segment of `groups` video groups.
inline void write_archive(const std::string& dir, const std::string& stem, int groups) {
    L96Builder b = cfx::archive(stem);
    cfx::video_segment(b, 0, groups, -1, kVideoColour);
    ASSERT_TRUE(cfx::write(b, dir, stem));
}

class PlayFixture : public ::testing::Test {
protected:
    bft::TempDir dir;
    PlayLoop pl{};
    bool started = false;

    void SetUp() override {
        app_state_reset();
        g_app.view.filter_cli = 0;  // nearest, so that read-back pixels are the frame's own
    }
    void TearDown() override {
        if (started) finish();
        plat_debug_capture(0);
        plat_set_filter(2);
        plat_set_volume(255);
        app_state_reset();
    }

    std::string stem_name;
    ChainOptions options(const std::string& stem) {
        stem_name = stem;
        ChainOptions o;
        o.data_dir = dir.path.c_str();
        o.name = stem_name.c_str();
        o.single = 1;
        return o;
    }

    // Opens a play of `groups` groups (5 ticks each) of archive `stem`.
    void start(int groups, int64_t limit, int paced, const std::string& stem = "PLAYT") {
        write_archive(dir.path, stem, groups);
        ASSERT_EQ(play_init(&pl, options(stem), 1, limit, paced), 0);
        started = true;
    }
    int finish() {
        started = false;
        return play_finish(&pl);
    }
    // Calls play_tick like the program does until it asks to end; the number
    // of calls made.
    int run_to_end(int max_calls = 100000) {
        int calls = 0;
        while (calls < max_calls) {
            calls++;
            if (play_tick(&pl) != 0) break;
            plat_delay_ms(pl.ended ? 10 : pl.paced ? 2 : 1);
        }
        return calls;
    }
    static uint32_t rgb(uint32_t v) { return v & 0x00FFFFFFu; }
    static uint32_t halved(uint32_t v) { return (v >> 1) & 0x007F7F7Fu; }
    // The last picture the window showed at (x, y) (scale 1: frame pixels).
    static uint32_t shown(int x, int y) {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        if (!plat_debug_read_window(&px, &w, &h) || x >= w || y >= h) return 0xDEADBEEF;
        return rgb(px[(size_t)y * w + x]);
    }
};

}  // namespace pfx
