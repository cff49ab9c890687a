// The packs page: picking keys, the job that Enter fills, and what is drawn
// in each state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/packs_page.h"
#include "launcher/menu_fixture.h"
#include "packgen/packgen_fixture.h"
#include "platform/platform.h"

namespace {

struct PageBed {
    pgt::Bed bed;
    PacksPage page{};
    // Archives named by stems; those in `packs` get a pack.
    void archives(const std::vector<std::string>& stems, const std::vector<std::string>& packs = {}) {
        pgt::Archive a;
        a.video({10}, 1);
        mkdir((bed.data + "/smooth").c_str(), 0755);
        for (const auto& s : stems) a.b.write(bed.data + "/" + s + ".L96");
        for (const auto& s : packs) bft::write_text(bed.pack(s), "x");
        packs_page_init(&page, bed.data.c_str(), 1);
    }
    std::vector<int> picked() const { return std::vector<int>(page.picked, page.picked + page.count); }
};

int count_colour(const std::vector<uint32_t>& c, uint32_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += c[size_t(y * PACKS_PAGE_W + x)] == colour;
    return n;
}

TEST(PacksPage, PickingKeys) {
    PageBed b;
    b.archives({"LOGOS", "LEVEL01", "LEVEL02"}, {"LEVEL01"});
    EXPECT_EQ(b.picked(), (std::vector<int>{1, 0, 1}));  // picked = no pack yet
    struct Step {
        int keys;
        const char* typed;
        std::vector<int> picked;
        int cursor, device;
    } steps[] = {
        {0, "a", {1, 1, 1}, 0, 0},                 // one unpicked: picks all
        {0, "A", {0, 0, 0}, 0, 0},                 // all picked: unpicks all
        {PLAT_MKEY_UP, " ", {0, 0, 1}, 2, 0},      // up wraps to the last
        {PLAT_MKEY_DOWN, " ", {1, 0, 1}, 0, 0},    // down wraps to the first
        {0, "m", {1, 0, 1}, 0, 0},                 // exactly the missing ones
        {0, "ggg", {1, 0, 1}, 0, 0},               // 0 -> 1 -> 2 -> 0
        {0, "Gx", {1, 0, 1}, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        packs_page_keys(&b.page, s.keys, s.typed);
        EXPECT_EQ(b.picked(), s.picked);
        EXPECT_EQ(b.page.cursor, s.cursor);
        EXPECT_EQ(b.page.device, s.device);
    }
    PackJob job;
    EXPECT_EQ(packs_page_fill_job(&b.page, &job, b.bed.data.c_str()), 2);
    EXPECT_STREQ(job.stems[0], "LOGOS");
    EXPECT_STREQ(job.stems[1], "LEVEL02");
    EXPECT_EQ(job.device, 1);
    EXPECT_EQ(std::string(job.data_dir), b.bed.data);

    packs_page_keys(&b.page, 0, "a");
    packs_page_keys(&b.page, 0, "a");
    EXPECT_EQ(packs_page_fill_job(&b.page, &job, b.bed.data.c_str()), 0);  // nothing picked: nothing starts
    packs_page_keys(&b.page, 0, "a");
    b.page.rife_found = 0;
    EXPECT_EQ(packs_page_fill_job(&b.page, &job, b.bed.data.c_str()), 0);  // no program: nothing starts
}

TEST(PacksPage, DrawsEachState) {
    PageBed b;
    b.archives({"LOGOS", "INTRO", "INTROB", "LEVEL00", "LEVEL01", "LEVEL02", "LEVEL03", "LEVEL04", "LEVEL05",
                "LEVEL06", "LEVEL07", "LEVEL08"},
               {"LOGOS"});
    ASSERT_EQ(b.page.count, 12);
    PackJob job;
    packgen_job_clear(&job);
    std::vector<uint32_t> c(size_t(PACKS_PAGE_W) * PACKS_PAGE_H);

    // Picking: title, the cursor bar on the first row, the 11th and 12th
    // archives in a second column at x = 324, READY for the packed archive.
    packs_page_draw(&b.page, &job, c.data(), 0);
    EXPECT_GT(count_colour(c, 0xFF62F0CF, 24, 20, 400, 44), 100);
    EXPECT_GT(count_colour(c, 0xFF122331, 18, 101, 304, 115), 1000);
    EXPECT_GT(count_colour(c, 0xFFD6E6EE, 324, 104, 600, 112), 20);
    EXPECT_GT(count_colour(c, 0xFFD6E6EE, 324, 122, 600, 130), 20);
    EXPECT_GT(count_colour(c, 0xFF62F0CF, 24, 104, 300, 112), 10);   // READY
    EXPECT_EQ(count_colour(c, 0xFFFFBF47, 0, 290, 640, 340), 0);     // no progress

    // Building the second of two stems, half way: the heading, the bar
    // filled to the middle, and no cursor bar.
    packs_page_fill_job(&b.page, &job, b.bed.data.c_str());
    job.current.store(1);
    job.built.store(1);
    job.frames_total.store(200);
    job.frames_done.store(100);
    job.all_total.store(400);
    job.all_done.store(300);
    job.started_ms.store(1000);
    b.page.building = 1;
    b.page.job_state = PACKJOB_RUNNING;
    packs_page_draw(&b.page, &job, c.data(), 61000);
    EXPECT_GT(count_colour(c, 0xFFFFBF47, 24, 300, 640, 316), 100);
    EXPECT_EQ(count_colour(c, 0xFFFFBF47, 24, 322, 320, 330), 296 * 8);
    EXPECT_EQ(count_colour(c, 0xFF1F3A4D, 320, 322, 616, 330), 296 * 8);
    // The rate and time-left line, and the selection's bar three quarters full.
    EXPECT_GT(count_colour(c, 0xFFD6E6EE, 24, 352, 640, 360), 100);
    EXPECT_EQ(count_colour(c, 0xFF62F0CF, 24, 364, 468, 368), 444 * 4);
    EXPECT_EQ(count_colour(c, 0xFF1F3A4D, 468, 364, 616, 368), 148 * 4);
    EXPECT_EQ(count_colour(c, 0xFF122331, 0, 100, 640, 300), 0);

    // Failed: the result line in the failure colour.
    b.page.building = 0;
    b.page.job_state = PACKJOB_FAILED;
    packs_page_draw(&b.page, &job, c.data(), 0);
    EXPECT_GT(count_colour(c, 0xFFFF5A3D, 24, 300, 640, 308), 50);
    EXPECT_EQ(count_colour(c, 0xFFFFBF47, 0, 290, 640, 340), 0);

    // Without the program the two RIFE lines take the processor line's place.
    b.page.rife_found = 0;
    b.page.job_state = 0;
    packs_page_draw(&b.page, &job, c.data(), 0);
    EXPECT_GT(count_colour(c, 0xFFFF5A3D, 24, 80, 640, 98), 100);
}

TEST(PacksPage, ShotThroughTheLauncher) {
    // BF_TEST_PACKS_SHOT opens the page from the launcher, saves its picture
    // and ends the program with 0.
    pgt::Bed bed;
    pgt::Archive a;
    a.video({10}, 1);
    ASSERT_TRUE(a.b.write(bed.data + "/LOGOS.L96"));
    ASSERT_TRUE(bft::write_file(bed.data + "/BF.EXE", menu_fixture_exe()));
    std::string shot = bed.root / "shot.bmp";
    std::vector<std::string> env = {"BF_TEST_PACKS_SHOT=" + shot, "BF_RIFE=" + bed.rife,
                                    "SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy"};
    bft::RunResult r = bft::run(bft::program_path(), {"--data", bed.data, "--save", "none"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> bmp = bft::read_file(shot);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[18] | bmp[19] << 8, 640);
}

}  // namespace
