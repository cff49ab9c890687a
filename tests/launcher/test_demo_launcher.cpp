// The demo game's launcher executable: a valid resource-only PE file from
// which the launcher loads every bitmap it draws, the same bytes each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/peres.h"
#include "kit/demo_launcher.h"
#include "launcher/menu.h"
#include "support/testutil.h"

namespace {

TEST(DemoLauncher, WritesAnExecutableTheLauncherOpens) {
    bft::TempDir d;
    std::string error;
    ASSERT_EQ(demo_launcher_write(d / "BF.EXE", 1, &error), 0) << error;
    std::vector<uint8_t> exe = bft::read_file(d / "BF.EXE");
    ASSERT_GT(exe.size(), 1000u);
    EXPECT_EQ(exe[0], 'M');
    EXPECT_EQ(exe[1], 'Z');

    Menu* m = menu_create(exe.data(), exe.size(), "");
    ASSERT_NE(m, nullptr);
    const int needed[] = {104, 105, 110, 111, 112, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
                          131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
                          149, 150, 151, 152, 153, 154, 155, 157, 158, 159, 166, 170, 171, 172, 173, 174, 175, 176,
                          177, 178, 179, 182};
    for (int id : needed) EXPECT_NE(m->images[id].pixels, nullptr) << id;
    EXPECT_EQ(pe_list_bitmaps(exe.data(), exe.size(), nullptr, 0), int(std::size(needed)));
    // The exit hatch opens in growing frames that fit above its bottom edge.
    for (int id = 134; id < 137; ++id) EXPECT_LT(m->images[id].h, m->images[id + 1].h) << id;
    EXPECT_LE(m->images[138].h, 452);
    // The credits strip is transparent between its letters.
    EXPECT_EQ(m->images[110].pixels[0], 0u);
    // The whole screen draws.
    std::vector<uint32_t> px(MENU_W * MENU_H, 0);
    menu_draw(m, px.data());
    for (uint32_t c : px) ASSERT_EQ(c >> 24, 0xFFu);
    menu_free(m);

    std::string again;
    ASSERT_EQ(demo_launcher_write(d / "again.exe", 1, &again), 0);
    EXPECT_TRUE(bft::read_file(d / "again.exe") == exe);
    EXPECT_EQ(demo_launcher_write(d / "missing/BF.EXE", 1, &error), -1);
    EXPECT_NE(error.find("missing/BF.EXE"), std::string::npos);
}

}  // namespace
