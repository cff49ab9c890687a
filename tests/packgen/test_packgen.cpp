// The pack generator end to end on kit-built archives with a fake
// interpolation program: the exact pack, the smooth-able pair rule, damaged
// flow dumps, failures, cancellation, worker counts and folder names that a
// shell would misread.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "data/pack.h"
#include "packgen_fixture.h"
#include "platform/platform.h"

namespace {

using pgt::Archive;
using pgt::Bed;

// Three video segments (grey levels: identical pair, mean difference 28, 40,
// small steps), a free-look segment and one without video.
Archive three_segments() {
    // The tests lean on these numbers: segments 0 to 4 hold 5, 0, 2, 0 and 7 frames, 14 in all.
    // Three segments have a pair to interpolate, which makes three program runs, and segment 4 is
    // the largest.
    Archive a;
    a.video({100, 100, 128, 168, 172}, 2);  // pairs: same, 28, 40, 4
    a.free_look();
    a.video({60, 70}, 1);
    a.no_video();
    a.video({10, 20, 30, 40, 50, 60, 70}, 3);
    return a;
}

void write_archive(const Bed& bed, const Archive& a, const std::string& stem) {
    // A failing ASSERT returns from this helper alone, so the calling test carries on without its
    // archive.
    ASSERT_TRUE(a.b.write(bed.data + "/" + stem + ".L96"));
}

int run_job(PackJob* job, std::string* err = nullptr) {
    // The capture must be closed by GetCapturedStderr before another one starts, so a test that
    // captures stderr itself calls packgen_run directly.
    testing::internal::CaptureStderr();
    int rc = packgen_run(job);
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return rc;
}

std::string message(PackJob* job) {
    char m[256];
    packgen_job_message(job, m, sizeof m);
    return m;
}

TEST(PackgenRules, SmoothablePairsByMeanDifference) {
    struct Case {
        int a, b;
        // Solid frames make the mean difference equal to the grey step. The cases sit on both
        // sides of the limits: 0 is refused, 1 and 28 pass, 29 is refused, and swapping the two
        // frames changes nothing.
        int want;
    } cases[] = {{100, 100, 0}, {100, 128, 1}, {128, 100, 1}, {100, 129, 0}, {100, 140, 0}, {5, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(packgen_smoothable(pgt::solid(c.a).data(), pgt::solid(c.b).data()), c.want);
    }
}

TEST(PackgenRules, FlowDumpsReduceToBlockMeans) {
    for (int m = 1; m <= 3; m++) {
        std::vector<uint8_t> d = pgt::flow_dump(m);
        uint8_t rec[MOTION_RECORD];
        ASSERT_EQ(packgen_flow_record(d.data(), d.size(), rec), 0);
        // Motion is stored in quarter pixels and the weight in 255ths. For m = 2 the means 1.0,
        // -0.5, -2.0 and 1.5 become 4, -2, -8 and 6, and weight 0.5 gives 127.5, stored as 128.
        EXPECT_EQ(0, std::memcmp(rec, pgt::flow_record(m).bytes.data(), MOTION_RECORD)) << m;
    }
    // Clamping: 40 pixels is past the 127 quarter pixels a byte holds; the
    // weight stays within 0..255; not-a-number counts as no motion.
    std::vector<uint8_t> d = pgt::flow_dump(1);
    // Overwrites one whole plane of d, which starts 16 header bytes plus plane * 64000 floats in.
    // With every sample equal, the block mean is exactly v.
    auto put = [&](int plane, float v) {
        for (int i = 0; i < 64000; i++) std::memcpy(&d[16 + 4 * (size_t(plane) * 64000 + size_t(i))], &v, 4);
    };
    put(0, 40.0f);
    put(1, -40.0f);
    put(2, std::nanf(""));
    put(4, 2.0f);
    uint8_t rec[MOTION_RECORD];
    ASSERT_EQ(packgen_flow_record(d.data(), d.size(), rec), 0);
    EXPECT_EQ(int8_t(rec[0]), 127);
    // The clamp is symmetric: -40 pixels is -160 quarter pixels and ends at -127, not at the -128
    // a signed byte could still hold.
    EXPECT_EQ(int8_t(rec[MOTION_PLANE]), -127);
    EXPECT_EQ(rec[2 * MOTION_PLANE], 0);
    EXPECT_EQ(rec[4 * MOTION_PLANE], 255);

    // A wider picture: only its top-left 320 x 200 counts.
    std::vector<uint8_t> wide(16 + 5 * 330 * 210 * 4);
    // The buffer is sized for five planes of 330 x 210, so header and length agree and the larger
    // picture is the one unusual thing about this dump.
    int32_t head[4] = {330, 210, 4, 1};
    std::memcpy(wide.data(), head, 16);
    EXPECT_EQ(packgen_flow_record(wide.data(), wide.size(), rec), 0);
    // Damaged headers and short planes.
    struct Bad {
        // These four go into the header in this order; a good dump has 4 and 1 in the last two.
        // The 0x7fffffff case has a plane size whose byte count does not fit in 64 bits, so it
        // must be refused without trusting a wrapped product.
        int32_t w, h, a, b;
        size_t len;
    } bad[] = {{319, 200, 4, 1, pgt::kFlowBytes}, {320, 199, 4, 1, pgt::kFlowBytes}, {320, 200, 5, 1, pgt::kFlowBytes},
               {320, 200, 4, 2, pgt::kFlowBytes}, {320, 200, 4, 1, pgt::kFlowBytes / 2}, {320, 200, 4, 1, 15},
               {0x7fffffff, 0x7fffffff, 4, 1, pgt::kFlowBytes}};
    for (const Bad& b : bad) {
        std::vector<uint8_t> f = pgt::flow_dump(1);
        int32_t h[4] = {b.w, b.h, b.a, b.b};
        std::memcpy(f.data(), h, 16);
        // Passes b.len instead of f.size(): the buffer keeps its full size, so the cases of half
        // length and of 15 bytes, less than a header, test the length argument alone.
        EXPECT_EQ(packgen_flow_record(f.data(), b.len, rec), -1) << b.w << "x" << b.h << " " << b.len;
    }
}

TEST(Packgen, BuildsTheExactPackInPathsAShellWouldMisread) {
    Bed bed;
    Archive a = three_segments();
    write_archive(bed, a, "LEVEL01");
    PackJob job;
    bed.job(&job, {"LEVEL01"}, 2);
    std::string err;
    ASSERT_EQ(run_job(&job, &err), 0) << message(&job);
    EXPECT_EQ(job.state.load(), PACKJOB_DONE);
    EXPECT_EQ(job.built.load(), 1);
    EXPECT_EQ(message(&job), "LEVEL01.M60 written");
    EXPECT_NE(err.find("packgen: CPU  2 processes, 1 file(s) -> " + bed.data + "/smooth\n"), std::string::npos) << err;
    EXPECT_NE(err.find("packgen: LEVEL01.M60 written\n"), std::string::npos);
    // 5 + 2 + 7 frames. With a single archive in the job, the counters for the current file and
    // for the whole job must agree.
    EXPECT_EQ(job.frames_total.load(), 14);
    EXPECT_EQ(job.frames_done.load(), 14);
    EXPECT_EQ(job.all_total.load(), 14);
    EXPECT_EQ(job.all_done.load(), 14);
    EXPECT_GT(job.started_ms.load(), 0);

    std::vector<uint8_t> got = bft::read_file(bed.pack("LEVEL01"));
    EXPECT_EQ(got, a.expected_pack());
    // Three segments, one run of the program each; the folder names reached
    // it unchanged, nothing was run by a shell, and the temp folder is gone.
    EXPECT_EQ(bed.runs(), 3);
    std::string args = bft::read_text(bed.rife + "/args.log");
    // The fake program logs one argument per line, so a match with a newline at both ends proves
    // that the path arrived as a single argument, with its quotes and spaces intact.
    EXPECT_NE(args.find("\n" + bed.data + "/smooth/.packgen-tmp/LEVEL01-s000/in\n"), std::string::npos) << args;
    // Four outputs are asked for per frame, so -n 20 belongs to the segment of five frames. Two
    // workers may log in either order, hence a search and not a fixed position.
    EXPECT_NE(args.find("\n" + bed.rife + "/rife-v4.6\n-n\n20\n-g\n-1\n-j\n2:1:2\n"), std::string::npos) << args;
    // The folder names contain "touch x" and "touch y" as command substitutions. Had a shell
    // expanded them, these files would exist in the folder it ran in.
    EXPECT_FALSE(bft::file_exists(bed.root / "x"));
    EXPECT_FALSE(bft::file_exists("x"));
    EXPECT_FALSE(bft::file_exists(bed.root / "y"));
    EXPECT_FALSE(bft::file_exists(bed.data + "/smooth/.packgen-tmp"));
    EXPECT_FALSE(bft::file_exists(bed.pack("LEVEL01") + ".part"));

    // The reader takes the frame-by-frame hashes and the pairs that got
    // in-betweens: the pair of mean difference 28 does, 0 and 40 do not.
    const uint8_t* p = got.data();
    PackHeader h;
    ASSERT_EQ(pack_parse_header(p, got.size(), PACK_MOTION, got.size(), &h), 0);
    EXPECT_EQ(h.segments, 5u);
    PackIndexEntry e;
    pack_parse_index_entry(p + PACK_HEADER_SIZE, &e);
    ASSERT_EQ(e.frames, 5u);
    std::vector<uint32_t> sizes;
    for (int f = 0; f < 5; f++) {
        PackFrameEntry fe;
        // A segment's data starts with 4 bytes per group, followed by the frame entries. Five
        // frames in groups of two make three groups, so the first entry lies 12 bytes after
        // e.offset.
        pack_parse_frame_entry(p + e.offset + 4 * e.groups + PACK_FRAME_ENTRY * f, &fe);
        sizes.push_back(fe.size);
        EXPECT_EQ(fe.hash, smooth_frame_hash(a.shown[0][size_t(f)].data()));
    }
    // An entry's size is that of the in-betweens following its frame: none for 100/100, some for
    // 100/128, none for 128/168, some for 168/172, and none for the last frame, which has no
    // successor.
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_GT(sizes[1], 0u);
    EXPECT_EQ(sizes[2], 0u);
    EXPECT_GT(sizes[3], 0u);
    EXPECT_EQ(sizes[4], 0u);
    // The free-look segment and the one without video keep an empty index entry, so segment
    // numbers in the pack match those of the archive.
    for (int s : {1, 3}) {
        PackIndexEntry z;
        pack_parse_index_entry(p + PACK_HEADER_SIZE + PACK_INDEX_ENTRY * s, &z);
        EXPECT_EQ(z.offset, 0u);
        EXPECT_EQ(z.frames, 0u);
    }
}

TEST(PackgenRules, RateAndTimeLeftFromTheCounters) {
    struct Case {
        int64_t started, now, done, total, all_done, all_total;
        // The rate comes from the whole job, in frames per second, and serves both estimates. In
        // the fourth case 150 frames in 10 s give 15; the current file has 50 left, 50 / 15 s, and
        // the job 150, 10 s. Without a rate both times are -1.
        double rate, left_current, left_all;
    } cases[] = {
        {0, 5000, 0, 100, 0, 300, 0, -1, -1},                 // not started
        {1000, 1000, 10, 100, 10, 300, 0, -1, -1},            // no time gone
        {1000, 5000, 0, 100, 0, 300, 0, -1, -1},              // nothing done yet
        {1000, 11000, 50, 100, 150, 300, 15, 50.0 / 15, 10},  // second archive half done
        {1000, 3000, 100, 100, 300, 300, 150, 0, 0},          // all done
    };
    for (const Case& c : cases) {
        PackJob job;
        packgen_job_clear(&job);
        job.started_ms.store(c.started);
        job.frames_done.store(c.done);
        job.frames_total.store(c.total);
        job.all_done.store(c.all_done);
        job.all_total.store(c.all_total);
        PackProgress p = packgen_job_progress(&job, uint64_t(c.now));
        EXPECT_DOUBLE_EQ(p.rate, c.rate) << c.now << " " << c.all_done;
        EXPECT_DOUBLE_EQ(p.left_current, c.left_current) << c.now << " " << c.all_done;
        EXPECT_DOUBLE_EQ(p.left_all, c.left_all) << c.now << " " << c.all_done;
        EXPECT_EQ(p.done_all, c.all_done);
        EXPECT_EQ(p.total_all, c.all_total);
    }
    char text[32];
    // Negative means unknown, fractions of a second are dropped, and minutes run on past 59
    // instead of turning into hours. The first entry spells out std::pair because the list's type
    // is deduced from it.
    for (auto [secs, want] : {std::pair{-1.0, "--"}, {0.0, "0:00"}, {65.4, "1:05"}, {3600.0, "60:00"}}) {
        packgen_format_time(secs, text, sizeof text);
        EXPECT_STREQ(text, want);
    }
}

TEST(Packgen, OneAndTwoWorkersGiveTheSamePack) {
    std::vector<uint8_t> packs[2];
    for (int jobs : {1, 2}) {
        // A new bed for each worker count, so the second run cannot find the first one's pack.
        Bed bed;
        write_archive(bed, three_segments(), "LEVEL01");
        PackJob job;
        bed.job(&job, {"LEVEL01"}, jobs);
        ASSERT_EQ(run_job(&job), 0) << message(&job);
        packs[jobs - 1] = bft::read_file(bed.pack("LEVEL01"));
    }
    // Two empty results would also compare equal, so rule that out first.
    EXPECT_FALSE(packs[0].empty());
    EXPECT_EQ(packs[0], packs[1]);
}

TEST(Packgen, AShortFlowDumpLeavesOnlyItsFrameWithoutInbetweens) {
    Bed bed;
    Archive a;
    a.video({10, 20, 30, 40}, 4);
    write_archive(bed, a, "LEVEL03");
    bed.flag("short", "7");  // output 7 = in-between 2 after frame 1
    PackJob job;
    bed.job(&job, {"LEVEL03"});
    ASSERT_EQ(run_job(&job), 0);
    // expected_pack finds the frame from the output number: (7 - 2) / 4 = 1. One bad dump out of
    // three costs frame 1 its whole set, while frames 0 and 2 keep theirs and the run still
    // succeeds.
    EXPECT_EQ(bft::read_file(bed.pack("LEVEL03")), a.expected_pack(7));
}

TEST(Packgen, ArchivesWithoutVideoAndSegmentsOfOneFrame) {
    Bed bed;
    Archive a;
    a.free_look();
    a.no_video();
    a.video({50}, 1);
    write_archive(bed, a, "INTRO");
    PackJob job;
    bed.job(&job, {"INTRO"});
    ASSERT_EQ(run_job(&job), 0);
    // The pack is written all the same, with two empty segments and one frame that has a hash but
    // no in-betweens.
    EXPECT_EQ(bft::read_file(bed.pack("INTRO")), a.expected_pack());
    EXPECT_EQ(bed.runs(), 0);  // one frame: nothing to interpolate
}

TEST(Packgen, FailuresStopTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        const char* flag;   // file beside the fake program
        bool no_program;
        const char* stem;
        const char* message;
        int device;
    } cases[] = {
        {"missing archive", nullptr, false, "LEVEL09", "LEVEL09.L96 not found", PACKDEV_CPU},
        {"program fails (on the largest segment, which goes first)", "fail", false, "LEVEL01", "LEVEL01 segment 4: RIFE failed", PACKDEV_CPU},
        {"no program", nullptr, true, "LEVEL01",
         "RIFE not found: put the rife folder from the release next to the game (or set BF_RIFE)", PACKDEV_CPU},
        {"gpu only, probe fails", "fail", false, "LEVEL01", "no usable Vulkan GPU", PACKDEV_GPU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bed bed;
        write_archive(bed, three_segments(), "LEVEL01");
        // With "fail" every run of the program exits 3. On the CPU the first to hit it is a
        // segment's run; with the GPU demanded it is the probe, hence the different messages.
        if (c.flag) bed.flag(c.flag);
        PackJob job;
        bed.job(&job, {c.stem});
        job.device = c.device;
        if (c.no_program) {
            // Both ways to name the folder must lead nowhere: the job's own field is emptied and
            // BF_RIFE points to a folder that does not exist.
            job.rife_dir[0] = 0;
            bft::set_env("BF_RIFE", (bed.root / "nowhere").c_str());
        }
        std::string err;
        EXPECT_EQ(run_job(&job, &err), -1);
        // The environment belongs to the whole process, so the variable is cleared before the
        // checks and cannot reach the next case.
        bft::set_env("BF_RIFE", nullptr);
        EXPECT_EQ(job.state.load(), PACKJOB_FAILED);
        EXPECT_EQ(message(&job), c.message);
        EXPECT_EQ(job.built.load(), 0);
        EXPECT_FALSE(bft::file_exists(bed.pack("LEVEL01")));
        EXPECT_FALSE(bft::file_exists(bed.data + "/smooth/.packgen-tmp"));
        if (c.device == PACKDEV_CPU && !c.no_program) {
            EXPECT_NE(err.find(std::string("packgen: failed: ") + c.message + "\n"), std::string::npos) << err;
        }
    }
}

TEST(Packgen, DeviceChoiceFromTheProbe) {
    struct Case {
        const char* name;  // device line of the probe; null = none
        int device;
        // A software renderer such as llvmpipe makes the automatic choice fall back to the CPU,
        // yet it is accepted when the GPU is asked for. A probe that succeeds without a device
        // line still counts as a GPU, under a generic name.
        const char* text;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", PACKDEV_AUTO, "CPU  3 processes"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", PACKDEV_GPU, "GPU  llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"Radeon RX 6600", PACKDEV_AUTO, "GPU  Radeon RX 6600"},
        {nullptr, PACKDEV_AUTO, "GPU  Vulkan device 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bed bed;
        Archive a;
        a.video({10, 20}, 2);
        write_archive(bed, a, "LOGOS");
        if (c.name) bed.flag("gpuname", c.name);
        PackJob job;
        bed.job(&job, {"LOGOS"}, 3);
        job.device = c.device;
        ASSERT_EQ(run_job(&job), 0) << message(&job);
        char text[96];
        packgen_job_device_text(&job, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        std::string args = bft::read_text(bed.rife + "/args.log");
        bool gpu = std::string(c.text).rfind("GPU", 0) == 0;
        EXPECT_NE(args.find(gpu ? "-g\n0\n-j\n1:2:2\n" : "-g\n-1\n-j\n2:1:2\n"), std::string::npos) << args;
        // The two-frame segment asks for 8 outputs as well, so it is the 1:1:1 after -j that tells
        // the probe from the real run.
        EXPECT_NE(args.find("-n\n8\n-g\n0\n-j\n1:1:1\n"), std::string::npos);  // the probe
        EXPECT_FALSE(bft::file_exists(bed.data + "/smooth/.packgen-tmp"));
    }
}

TEST(Packgen, WorkerCountFromJobs) {
    struct Case {
        int jobs;
        // Requests above 64 are cut to 64, and 0 means half the processors, kept within 1 to 64.
        // The single-frame archive needs no program run, so 64 workers cost nothing here.
        int want;
    } cases[] = {{200, 64}, {0, std::max(1, std::min(64, plat_cpu_count() / 2))}, {5, 5}};
    for (const Case& c : cases) {
        Bed bed;
        Archive a;
        a.video({10}, 1);
        write_archive(bed, a, "LOGOS");
        PackJob job;
        bed.job(&job, {"LOGOS"}, c.jobs);
        ASSERT_EQ(run_job(&job), 0);
        char text[96];
        packgen_job_device_text(&job, text, sizeof text);
        EXPECT_EQ(std::string(text), "CPU  " + std::to_string(c.want) + " processes");
    }
}

TEST(Packgen, CancelInTheSecondOfThreeStemsKeepsTheFirstPack) {
    Bed bed;
    for (const char* stem : {"LEVEL01", "LEVEL02", "LEVEL03"}) write_archive(bed, three_segments(), stem);
    bed.flag("hold");
    PackJob job;
    bed.job(&job, {"LEVEL01", "LEVEL02", "LEVEL03"});
    // A value packgen_run is not expected to return, so a result that was never stored cannot pass
    // for success.
    int rc = -2;
    testing::internal::CaptureStderr();
    std::thread t([&] { rc = packgen_run(&job); });
    // Waits up to about 10 s for the program to report that it is held inside LEVEL02, so the
    // cancel lands in the middle of a run.
    for (int i = 0; i < 2000 && !bft::file_exists(bed.rife + "/started2"); i++) plat_delay_ms(5);
    EXPECT_EQ(job.current.load(), 1);
    // The cancel must be stored before "go" releases the program; the other way round LEVEL02
    // might be finished first. The join then comes before rc is read, as the thread writes it.
    job.cancel.store(1);
    bed.flag("go");
    t.join();
    testing::internal::GetCapturedStderr();
    // Cancelling is not a failure: the return value is 0 and the state alone tells it from a
    // finished job.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(job.state.load(), PACKJOB_CANCELLED);
    EXPECT_EQ(job.built.load(), 1);
    EXPECT_TRUE(bft::file_exists(bed.pack("LEVEL01")));
    EXPECT_FALSE(bft::file_exists(bed.pack("LEVEL02")));
    EXPECT_FALSE(bft::file_exists(bed.pack("LEVEL02") + ".part"));
    EXPECT_FALSE(bft::file_exists(bed.pack("LEVEL03")));
    EXPECT_EQ(bed.runs(), 4);  // three for LEVEL01, the held one of LEVEL02
}

TEST(Packgen, ListsArchivesInTheirFixedOrderWithPackFlags) {
    Bed bed;
    Archive a;
    a.video({10}, 1);
    std::filesystem::create_directory(bed.data + "/cd2");
    std::filesystem::create_directory(bed.data + "/smooth");
    ASSERT_TRUE(a.b.write(bed.data + "/LEVEL02.L96"));
    ASSERT_TRUE(a.b.write(bed.data + "/cd2/logos.l96"));
    ASSERT_TRUE(a.b.write(bed.data + "/EPILOG.L96"));
    ASSERT_TRUE(a.b.write(bed.data + "/OTHER.L96"));
    // One pack lies in smooth and the other beside its archive, and both set the flag. Their
    // content is no valid pack, so the flag goes by the file's presence.
    bft::write_text(bed.data + "/smooth/LEVEL02.M60", "x");
    bft::write_text(bed.data + "/EPILOG.M60", "x");
    char stems[32][PACKGEN_STEM];
    int flags[32];
    // OTHER is not a known stem and is left out. The order is not alphabetical, and logos.l96, in
    // lower case inside cd2, is listed under its upper-case stem.
    ASSERT_EQ(packgen_list(bed.data.c_str(), stems, flags, 32), 3);
    EXPECT_STREQ(stems[0], "LOGOS");
    EXPECT_STREQ(stems[1], "LEVEL02");
    EXPECT_STREQ(stems[2], "EPILOG");
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 1);
    // The flags may be null, and the count stops at the room given, here 2 of the 3 archives.
    EXPECT_EQ(packgen_list(bed.data.c_str(), stems, nullptr, 2), 2);
    char path[2048];
    ASSERT_EQ(packgen_find_l96(bed.data.c_str(), "LOGOS", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), bed.data + "/cd2/logos.l96");
}

}  // namespace
