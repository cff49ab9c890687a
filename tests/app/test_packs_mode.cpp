// Pack-building mode through the program: which archives a LIST selects,
// the progress and final lines, and the exit statuses.
#include <gtest/gtest.h>

#include "app/packs_mode.h"
#include "packgen/packgen_fixture.h"

namespace {

// Checks archive selection twice: first by calling packs_select on fixed tables, then by running
// the whole program with --make-packs. ModeRun supplies the command line and environment, so a
// test only puts archives in the bed and reads back the exit status, standard error and pack
// files. Runs within one test share that bed, so packs and flags left by an earlier run shape the
// later ones.
TEST(PacksSelect, ListItemsMustEqualAStem) {
    const char stems[3][PACKGEN_STEM] = {"LOGOS", "LEVEL01", "LEVEL02"};
    // 1 marks a stem that already has its pack, so "missing" picks only LEVEL01, whose flag is 0.
    const int flags[3] = {1, 0, 1};
    // Wanted stems follow the order of the table, not of the list: "LEVEL02,LOGOS" gives LOGOS
    // first. Matching is case-sensitive, and empty items select nothing.
    struct Case {
        const char* list;
        std::vector<std::string> want;
    } cases[] = {
        {"all", {"LOGOS", "LEVEL01", "LEVEL02"}},
        {"missing", {"LEVEL01"}},
        {"LEVEL01,LEVEL0", {"LEVEL01"}},
        {"LEVEL02,LOGOS", {"LOGOS", "LEVEL02"}},
        {"level01", {}},
        {"", {}},
        {",,", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        PackJob job;
        packgen_job_clear(&job);
        EXPECT_EQ(packs_select(c.list, stems, flags, 3, &job), int(c.want.size()));
        std::vector<std::string> got(job.stems, job.stems + job.count);
        EXPECT_EQ(got, c.want);
    }
}

struct ModeRun {
    pgt::Bed bed;
    bft::RunResult run(const std::string& list, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--data", bed.data, "--make-packs", list, "--packs-on", "cpu", "--jobs", "1"};
        // Extra arguments go last so that a repeated option, such as a second --packs-on,
        // overrides the default above.
        args.insert(args.end(), more.begin(), more.end());
        return bft::run(bft::program_path(), args, {"BF_RIFE=" + bed.rife, "SDL_VIDEO_DRIVER=dummy"});
    }
};

TEST(PacksMode, BuildsTheSelectedArchivesAndReportsProgress) {
    ModeRun m;
    pgt::Archive a;
    a.video({10, 20, 30}, 3);
    ASSERT_TRUE(a.b.write(m.bed.data + "/LEVEL01.L96"));
    ASSERT_TRUE(a.b.write(m.bed.data + "/LEVEL02.L96"));
    bft::RunResult r = m.run("LEVEL01,LEVEL0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("packgen: LEVEL01 (1/1) 0%  ["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("packgen: 1 of 1 file(s) built\n"), std::string::npos) << r.err;
    EXPECT_EQ(bft::read_file(m.bed.pack("LEVEL01")), a.expected_pack());
    EXPECT_FALSE(bft::file_exists(m.bed.pack("LEVEL02")));

    // Now every archive but LEVEL02 has its pack: "missing" builds only it,
    // and then nothing is missing any more.
    r = m.run("missing");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("packgen: LEVEL02 (1/1) "), std::string::npos) << r.err;
    // An empty selection exits with 2, while a build that was tried and failed exits with 1.
    r = m.run("missing");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--make-packs: no matching .L96 files in " + m.bed.data +
                         " (LIST: all, missing, or e.g. LEVEL01,LEVEL02)\n"),
              std::string::npos)
        << r.err;
}

TEST(PacksMode, NothingToBuildAndFailures) {
    ModeRun m;
    bft::RunResult r = m.run("all");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--make-packs: no matching .L96 files"), std::string::npos) << r.err;

    pgt::Archive a;
    a.video({10, 20}, 2);
    ASSERT_TRUE(a.b.write(m.bed.data + "/LOGOS.L96"));
    m.bed.flag("fail");
    r = m.run("all");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("packgen: 0 of 1 file(s) built: LOGOS segment 0: RIFE failed\n"), std::string::npos) << r.err;

    // The fail flag is still set, yet the expected message names no archive or segment: the
    // missing GPU is reported instead of a RIFE failure.
    r = m.run("all", {"--packs-on", "gpu"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("packgen: 0 of 1 file(s) built: no usable Vulkan GPU\n"), std::string::npos) << r.err;
}

}  // namespace
