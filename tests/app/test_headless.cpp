// Headless runs of the program: the printed sequence and tick count, limits,
// scripted keys, frame dumps, attract loops and damaged archives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/headless.h"
#include "chain/chain_fixture.h"
#include "support/testutil.h"

namespace {

// Runs the built program on small generated archives and compares its exit status, standard output
// and standard error with expected text. World writes a chain of archives into a temporary folder
// and starts the program on it; sequence_of() takes the order of played segments from standard
// output, while tick counts and messages are looked for in standard error. Tests of damage
// overwrite LEVEL01 in a World of their own before the run, so no case sees another's files. The
// expected tick counts rest on one rule: each group in these archives plays for five ticks. The
// PPM writer is also called directly, to reach failures a run would not easily show.
constexpr uint32_t RED = 0xff0000, GREEN = 0x00ff00, GREY = 0x808080;

// Each pair in segments is a colour and a group count. The colour value 1 is reserved as the
// combat marker, so it cannot be used as a real colour; combat segments are painted GREY instead.
void add(const std::string& dir, const std::string& stem, const std::vector<std::string>& exits,
         const std::vector<std::pair<uint32_t, int>>& segments, L96Builder* out = nullptr) {
    auto b = cfx::archive(stem, exits);
    for (size_t i = 0; i < segments.size(); i++) {
        // Segments are linked in list order and the last gets -1. With two segments the links are
        // 1 and -1, after which play goes on to the archive's exit.
        int next = i + 1 < segments.size() ? (int)i + 1 : -1;
        cfx::video_segment(b, segments[i].first == 1 ? 1 : 0, segments[i].second, next,
                           segments[i].first == 1 ? GREY : segments[i].first);
    }
    // The builder is handed back so that a caller can build the same archive again, with its
    // layout, and damage the bytes.
    if (out) *out = b;
    // A failed ASSERT returns from this function only, so the caller carries on with the archive
    // missing.
    ASSERT_TRUE(cfx::write(b, dir, stem));
}

// LOGOS (two segments) -> INTRO -> INTROB -> LEVEL01 (a two-group
// cinematic, then a combat segment) -> LEVEL02 -> SUCCESS; LEVEL00 leads to
// LEVEL01. A type of 1 marks a combat segment.
void make_world(const std::string& dir) {
    add(dir, "LOGOS", {"INTRO"}, {{RED, 1}, {GREEN, 1}});
    add(dir, "INTRO", {"INTROB"}, {{GREY, 1}});
    add(dir, "INTROB", {"LEVEL01"}, {{GREY, 1}});
    add(dir, "LEVEL00", {"LEVEL01"}, {{GREY, 2}});
    add(dir, "LEVEL01", {"LEVEL02"}, {{GREY, 2}, {1, 1}});
    add(dir, "LEVEL02", {"SUCCESS"}, {{GREY, 1}});
}

struct World {
    bft::TempDir dir;
    World() { make_world(dir.path); }
    // The caller's arguments follow the fixed ones. A test that needs a progress file cannot use
    // this, because "--save none" is already passed.
    bft::RunResult run(std::vector<std::string> args) {
        std::vector<std::string> all = {"--data", dir.path, "--save", "none"};
        all.insert(all.end(), args.begin(), args.end());
        // Both variables point into the temporary folder, so lookups through them do not reach the
        // home of whoever runs the tests.
        return bft::run(bft::program_path(), all, {"HOME=" + dir.path, "XDG_DATA_HOME=" + dir.path});
    }
};

std::string sequence_of(const std::string& out) {
    auto p = out.find("sequence: ");
    if (p == std::string::npos) return "<none>";
    auto e = out.find('\n', p);
    // The 10 is the length of "sequence: ". Without a closing newline e is npos, and substr cuts
    // the oversized length at the end of the text.
    return out.substr(p + 10, e - p - 10);
}

// The tick counts follow from the groups. From LOGOS to the end there are 2 + 1 + 1 + 3 + 1 = 8
// groups, so 40 ticks. F5 at tick 12 restarts LEVEL01: 12 + 15 = 27 ticks, and the last 3 of 30
// fall in LEVEL02. SKIP at tick 1 leaves only the combat group: 1 + 5 = 6. The demo plays 35 ticks
// and stops one tick into the second LOGOS. With --one-level the next archive still appears in the
// sequence, although no tick is spent in it.
TEST(Headless, RunsLimitsAndScriptedKeys) {
    World w;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* ticks;
        const char* sequence;
        const char* message;
    } cases[] = {
        {{"--headless", "--level", "LOGOS", "--count", "7"}, 0, "ticks 7, wrote 0 frames\n", "LOGOS:0 LOGOS:1", ""},
        {{"--headless", "--level", "LOGOS"}, 0, "ticks 40, wrote 0 frames\n",
         "LOGOS:0 LOGOS:1 INTRO:0 INTROB:0 LEVEL01:0 LEVEL01:1 LEVEL02:0", "chain: SUCCESS - game complete\n"},
        {{"--headless", "--file", "LEVEL01.L96"}, 0, "ticks 10, wrote 0 frames\n", "LEVEL01:0", ""},
        {{"--headless", "--level", "LEVEL01", "--stop-level", "LEVEL02"}, 0, "ticks 16, wrote 0 frames\n",
         "LEVEL01:0 LEVEL01:1 LEVEL02:0", "reached LEVEL02, stopping\n"},
        {{"--headless", "--level", "LEVEL01", "--one-level"}, 0, "ticks 15, wrote 0 frames\n",
         "LEVEL01:0 LEVEL01:1 LEVEL02:0", ""},
        {{"--headless", "--level", "LOGOS", "--one-level", "--keys", "ESC@2"}, 0, "ticks 2, wrote 0 frames\n",
         "LOGOS:0 INTRO:0", ""},
        {{"--headless", "--level", "LEVEL01", "--count", "20", "--keys", "F2@3,"}, 0, "ticks 20, wrote 0 frames\n",
         "LEVEL01:0 LEVEL00:0 LEVEL01:0", ""},
        {{"--headless", "--level", "LEVEL01", "--one-level", "--keys", "SKIP@1", "--verbose"}, 0,
         "ticks 6, wrote 0 frames\n", "LEVEL01:0 LEVEL01:1 LEVEL02:0", "skip: LEVEL01:0\n"},
        {{"--headless", "--level", "LEVEL01", "--count", "30", "--keys", "F5@12"}, 0, "ticks 30, wrote 0 frames\n",
         "LEVEL01:0 LEVEL01:1 LEVEL01:0 LEVEL01:1 LEVEL02:0", ""},
        {{"--headless", "--demo"}, 0, "ticks 36, wrote 0 frames\n",
         "LOGOS:0 LOGOS:1 INTRO:0 INTROB:0 LEVEL01:0 LEVEL01:1 LOGOS:0", "demo: 1 attract loop(s) done\n"},
        {{"--headless", "--level", "LOGOS", "--look-script", "10"}, 2, "", "<none>", "bad --look-script 10\n"},
        {{"--headless", "--level", "LEVEL09"}, 1, "", "<none>", "chain: LEVEL09.L96 not found under "},
        {{"--headless", "--level", "LOGOS", "--segment", "2"}, 1, "", "<none>",
         "chain: segment 2 out of range (LOGOS has 2)\n"},
    };
    for (const Case& k : cases) {
        // The table has no case names, so the joined arguments identify a failing row.
        std::string what;
        for (auto& a : k.args) what += a + " ";
        bft::RunResult r = w.run(k.args);
        EXPECT_EQ(r.status, k.status) << what << r.err;
        EXPECT_NE(r.err.find(k.ticks), std::string::npos) << what << r.err;
        EXPECT_EQ(sequence_of(r.out), k.sequence) << what;
        // An empty expected string is found in any text, so rows with "" for ticks or message
        // check nothing there.
        EXPECT_NE(r.err.find(k.message), std::string::npos) << what << r.err;
    }
}

TEST(Headless, DumpsEveryNthFrameAsPpm) {
    World w;
    std::string out = w.dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // Ticks 0 to 11 are played and those divisible by 5 are dumped: 0, 5 and 10, hence three
    // files. The number in a file name is the tick, not a running count.
    bft::RunResult r = w.run({"--dump-frames", out, "--every", "5", "--count", "12", "--level", "LOGOS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ticks 12, wrote 3 frames\n"), std::string::npos) << r.err;
    // LOGOS:0 is red, LOGOS:1 green and INTRO:0 grey.
    struct Frame {
        const char* name;
        uint32_t rgb;
    } frames[] = {{"frame_000000.ppm", RED}, {"frame_000005.ppm", GREEN}, {"frame_000010.ppm", GREY}};
    for (const Frame& f : frames) {
        const char* name = f.name;
        std::vector<uint8_t> ppm = bft::read_file(out + "/" + name);
        const std::string header = "P6\n320 200\n255\n";
        // This has to be fatal, since the pixel read below indexes into the buffer without a
        // further check.
        ASSERT_EQ(ppm.size(), header.size() + 320 * 200 * 3) << name;
        EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
        // Red, green, blue byte order (Cinepak is lossy: near the colour).
        const uint8_t* px = ppm.data() + header.size() + (100 * 320 + 160) * 3;
        for (int ch = 0; ch < 3; ch++) {
            // The shift is 16, 8 and 0 for channels 0, 1 and 2, so RED gives 255, 0, 0.
            int want = (f.rgb >> (16 - 8 * ch)) & 0xff;
            EXPECT_NEAR(px[ch], want, 24) << name << " channel " << ch;
        }
    }
    // Tick 1 is not a multiple of 5, and tick 15 lies past the limit of 12.
    EXPECT_FALSE(bft::file_exists(out + "/frame_000001.ppm"));
    EXPECT_FALSE(bft::file_exists(out + "/frame_000015.ppm"));

    // A dump folder that does not exist fails the run at its first frame.
    std::string missing = w.dir / "missing";
    r = w.run({"--dump-frames", missing, "--level", "LOGOS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + missing + "/frame_000000.ppm\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ticks 0, wrote 0 frames\n"), std::string::npos) << r.err;
    // The segment is already in the sequence although no tick was completed: it is entered before
    // its first frame is written.
    EXPECT_EQ(sequence_of(r.out), "LOGOS:0");
}

// Damage in LEVEL01's second segment shows only when play gets there: LOGOS, INTRO, INTROB and
// LEVEL01:0 take 10 + 5 + 5 + 10 = 30 ticks, and LEVEL01:1 never enters the sequence. With the
// missing exit that segment still plays, which makes 35.
TEST(Headless, DamagedArchivesInTheMiddleOfAChainEndTheRun) {
    struct Case {
        const char* name;
        const char* message;
        const char* ticks;
        const char* sequence;
    } cases[] = {
        {"truncated group", "l96: short read for segment 1 group 0\n", "ticks 30, wrote 0 frames\n",
         "LOGOS:0 LOGOS:1 INTRO:0 INTROB:0 LEVEL01:0"},
        {"exit to a missing archive", "chain: LEVELXX.L96 not found under ", "ticks 35, wrote 0 frames\n",
         "LOGOS:0 LOGOS:1 INTRO:0 INTROB:0 LEVEL01:0 LEVEL01:1"},
        {"malformed group", "l96: malformed group (segment 1 group 0)\n", "ticks 30, wrote 0 frames\n",
         "LOGOS:0 LOGOS:1 INTRO:0 INTROB:0 LEVEL01:0"},
    };
    for (const Case& k : cases) {
        World w;
        L96Builder b;
        if (std::string(k.name) == "exit to a missing archive") {
            // This archive is well formed; only its exit names a file that does not exist.
            add(w.dir.path, "LEVEL01", {"LEVELXX"}, {{GREY, 2}, {1, 1}});
        } else {
            add(w.dir.path, "LEVEL01", {"LEVEL02"}, {{GREY, 2}, {1, 1}}, &b);
            L96Layout layout;
            auto bytes = b.build(&layout);
            ASSERT_FALSE(bytes.empty());
            // Byte offset in the file of the first group of segment 1.
            uint64_t at = (uint64_t)layout.offsets[1][0];
            if (std::string(k.name) == "truncated group") {
                // Keeps 3000 bytes of the group, so the file ends inside its audio part of 8 *
                // 2048 = 16384 bytes.
                bytes.resize(at + 3000);
            } else {
                // The first chunk's length word no longer matches its frame.
                uint64_t video = at + 8 * 2048;  // after the audio part
                bytes[video] ^= 0x40;
            }
            ASSERT_TRUE(bft::write_file(w.dir / "LEVEL01.L96", bytes));
        }
        bft::RunResult r = w.run({"--headless", "--level", "LOGOS"});
        EXPECT_EQ(r.status, 1) << k.name << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.name << r.err;
        // A damaged archive is named on the line after the message.
        if (std::string(k.message).rfind("l96: ", 0) == 0) {
            EXPECT_NE(r.err.find(k.message + std::string("l96: in ")), std::string::npos) << k.name << r.err;
        }
        EXPECT_NE(r.err.find(k.ticks), std::string::npos) << k.name << r.err;
        EXPECT_EQ(sequence_of(r.out), k.sequence) << k.name;
    }
}

// Without dumped frames the video frames and panorama tiles are only
// checked, not drawn: the run prints what a run that draws every picture
// prints, decoding errors of damaged frames and tiles included.
TEST(Headless, CheckingFramesRunsAsDrawingThem) {
    struct Case {
        const char* name;
        size_t at;  // in the first frame of LEVEL01's second segment, or in its panorama's tile 5
        std::vector<uint8_t> bytes;
        const char* error;
        bool look;  // LEVEL01's second segment is a free-look one
    } cases[] = {
        {"whole frames", 0, {}, nullptr, false},
        {"unknown strip id", 10, {0x42}, "cinepak: tick 30 decode error -3\n", false},
        {"chunk running past its strip", 24, {0xFF, 0xF0}, "cinepak: tick 30 decode error -4\n", false},
        {"free look over a damaged tile", 10, {0x42}, "freelook: tile 5 of LEVEL01:1 not decodable\n", true},
    };
    for (const Case& k : cases) {
        World w;
        auto b = cfx::archive("LEVEL01", {"LEVEL02"});
        // The leading cinematic keeps LEVEL01's second segment starting at tick 30, the tick named
        // in the expected errors.
        L96Segment& lead = cfx::video_segment(b, 0, 2, 1, GREY);
        if (k.look) {
            std::vector<uint8_t> tiles = cfx::panorama(GREEN);
            // The tile is damaged before it is packed, so the archive is built normally around it.
            // The offset counts from 68 bytes into tile 5.
            std::copy(k.bytes.begin(), k.bytes.end(), tiles.begin() + long(5 * L96W_TILE_BYTES + 68 + k.at));
            // The panorama is stored with segment 0, though the free-look segment that shows it is
            // segment 1.
            l96w_put_panorama(lead, tiles);
            L96Segment& look = cfx::blank_segment(b, 6, 2, -1);
            look.rec.look_mode = 1;
            look.rec.fov = 15360;
            ASSERT_TRUE(cfx::write(b, w.dir.path, "LEVEL01"));
        } else {
            cfx::video_segment(b, 1, 1, -1, GREY);
            L96Layout layout;
            auto bytes = b.build(&layout);
            ASSERT_FALSE(bytes.empty());
            // Skips the audio part and the chunk header to reach the Cinepak data itself. The
            // group's own structure stays intact, so the damage meets the decoder instead of being
            // refused as a malformed group. In that data, offset 10 is the first strip's id and
            // offset 24 the size of its first chunk, which becomes 0xFFF0.
            const uint64_t frame = (uint64_t)layout.offsets[1][0] + 8 * 2048 + L96_CHUNK_HEADER;
            std::copy(k.bytes.begin(), k.bytes.end(), bytes.begin() + long(frame + k.at));
            ASSERT_TRUE(bft::write_file(w.dir / "LEVEL01.L96", bytes));
        }
        std::string out = w.dir / "out";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        const std::vector<std::string> args = {"--headless", "--level", "LOGOS", "--verbose"};
        // The run is far shorter than 1000 ticks, so only frame 0 is written, while dumping still
        // makes the program draw.
        bft::RunResult checked = w.run(args), drawn = w.run({"--dump-frames", out, "--every", "1000", "--level", "LOGOS", "--verbose"});
        EXPECT_EQ(checked.status, drawn.status) << k.name;
        EXPECT_EQ(checked.out, drawn.out) << k.name;
        // The dump's one frame is all that differs.
        std::string err = drawn.err;
        const std::string one = ", wrote 1 frames\n";
        const size_t wrote = err.find(one);
        ASSERT_NE(wrote, std::string::npos) << k.name << err;
        err.replace(wrote, one.size(), ", wrote 0 frames\n");
        EXPECT_EQ(checked.err, err) << k.name;
        if (k.error) {
            EXPECT_NE(checked.err.find(k.error), std::string::npos) << k.name << checked.err;
        }
        // Two empty outputs would also compare equal; this makes sure there was something to
        // compare.
        EXPECT_NE(checked.out.find("stats: "), std::string::npos) << k.name << checked.out;
    }
}

TEST(Headless, LevelCompletionUpdatesTheProgressFile) {
    World w;
    std::string save = w.dir / "progress.ini";
    // Started without World::run because this test needs a real progress file. Pilot Bob begins at
    // HighestLevel 1, and finishing LEVEL01 raises it to 2.
    bft::RunResult r = bft::run(bft::program_path(),
                                {"--data", w.dir.path, "--save", save, "--pilot", "Bob", "--highest", "1",
                                 "--headless", "--level", "LEVEL01", "--one-level"},
                                {"HOME=" + w.dir.path, "XDG_DATA_HOME=" + w.dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pilot Bob: HighestLevel 1 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("save: LEVEL01 complete -> HighestLevel 2, SavePoint 0\n"), std::string::npos) << r.err;
    std::string text = bft::read_text(save);
    EXPECT_NE(text.find("[pilot Bob]\nHighestLevel=2\nSavePoint=0\n"), std::string::npos) << text;
}

TEST(Headless, PpmWriterReportsFailures) {
    bft::TempDir dir;
    std::vector<uint32_t> frame(320 * 200, 0x123456);
    EXPECT_EQ(headless_write_ppm((dir / "a.ppm").c_str(), frame.data()), 0);
    std::vector<uint8_t> ppm = bft::read_file(dir / "a.ppm");
    ASSERT_EQ(ppm.size(), 15u + 192000u);
    // The header is 15 bytes long, so the first pixel starts at index 15; 0x123456 must come out
    // as 12, 34, 56, red first.
    EXPECT_EQ(ppm[15], 0x12);
    EXPECT_EQ(ppm[16], 0x34);
    EXPECT_EQ(ppm[17], 0x56);
    EXPECT_EQ(headless_write_ppm((dir / "no/such/dir.ppm").c_str(), frame.data()), -1);
    // On Linux this device opens normally but refuses the data with "no space left", so it tests a
    // failed write, where the path above tests a failed open. Systems without it skip the check.
    if (bft::file_exists("/dev/full")) {
        EXPECT_EQ(headless_write_ppm("/dev/full", frame.data()), -1);
    }
}

}  // namespace
