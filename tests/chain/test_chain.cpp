// The sequencer: opening, reading ahead with audio, stepping, successors,
// history, free-look panoramas and damaged archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "chain/chain.h"
#include "chain/chain_internal.h"
#include "chain/chain_fixture.h"
#include "data/diag.h"
#include "support/testutil.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each colour has one full channel and two empty ones, so two of them differ by 255 in two
// channels and near() can tell them apart despite its tolerance.
constexpr uint32_t RED = 0xff0000, GREEN = 0x00ff00, BLUE = 0x0000ff;

// Tally kept by audio_sink over a run. Silent buffers are counted in groups as well, so silent
// can't exceed groups, and first_bytes gets one entry per group in delivery order.
struct AudioLog {
    long groups = 0, flushes = 0, silent = 0;
    std::vector<uint8_t> first_bytes;
};

// Audio callback whose arg must point to an AudioLog. A null buffer counts as a flush; a real one
// must be exactly 14700 bytes, the third of a second that five ticks last.
void audio_sink(void* arg, const uint8_t* bytes, size_t len) {
    auto* log = (AudioLog*)arg;
    // The flush case has to return here, because the code below checks the length and reads
    // bytes[0].
    if (!bytes) {
        log->flushes++;
        return;
    }
    EXPECT_EQ(len, 14700u);
    log->groups++;
    log->first_bytes.push_back(bytes[0]);
    bool silent = true;
    // 128 is the midpoint of unsigned 8-bit samples, so one byte with another value makes the
    // whole buffer count as sound.
    for (size_t i = 0; i < len; i++) silent = silent && bytes[i] == 128;
    log->silent += silent;
}

// The options keep bare pointers into dir and name, so both strings must outlive the use of the
// returned struct. The tests pass the path of a TempDir that lives for the whole test.
ChainOptions options(const std::string& dir, const char* name, int single = 0) {
    ChainOptions o;
    o.data_dir = dir.c_str();
    o.name = name;
    o.single = single;
    return o;
}

// Colours close to the encoded ones: Cinepak is lossy.
bool near(uint32_t px, uint32_t rgb) {
    // Blue, green and red are compared one by one and the top byte is ignored. A difference of
    // exactly 24 still passes: 0xe7 against 0xff is near, 0xe6 is not.
    for (int sh : {0, 8, 16}) {
        int a = (px >> sh) & 0xff, b = (rgb >> sh) & 0xff;
        if (std::abs(a - b) > 24) return false;
    }
    return true;
}

// Result of run_chain. The centre list grows only on ticks that produced a frame, so its index is
// not a tick number once a group without video has played.
struct RunLog {
    long ticks = 0, produced = 0;
    int last_rc = 0;
    std::vector<uint32_t> centre;  // centre pixel of each produced frame
};

// Steps the chain until it ends, fails or reaches max_ticks. last_rc tells these apart: 0 is a
// normal end, a negative value a failure, and a positive one means the limit was hit.
RunLog run_chain(Chain* c, long max_ticks, AudioLog* audio = nullptr) {
    RunLog log;
    for (long t = 0; t < max_ticks; t++) {
        // Without an audio log there is no explicit fill, so such runs rely on chain_step alone to
        // get the groups it needs.
        if (audio) chain_fill(c, 10, audio_sink, audio);
        int produced = 0;
        log.last_rc = chain_step(c, &produced, audio ? audio_sink : nullptr, audio);
        // The breaking step is not counted, so ticks holds only the steps that succeeded.
        if (log.last_rc <= 0) break;
        log.ticks++;
        if (produced) {
            log.produced++;
            // Row 100, column 160 of the 320 x 200 picture is index 32160. The mask drops the top
            // byte so that only the colour is compared.
            log.centre.push_back(chain_frame(c)[100 * 320 + 160] & 0xffffff);
        }
    }
    return log;
}

// Opens by bare name and by file name, then with a segment just past the end, a negative one and
// an archive that doesn't exist.
TEST(ChainOpen, FindsArchivesAndRejectsBadStarts) {
    bft::TempDir dir;
    auto b = cfx::archive("LOGOS");
    cfx::video_segment(b, 0, 1, 1, RED);
    cfx::video_segment(b, 0, 1, -1, GREEN);
    // Found in a disc folder, with the file name in lower case.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "cd2"));
    ASSERT_TRUE(b.write(dir / "cd2/logos.l96"));
    struct Case {
        const char* name;
        int segment;
        bool opens;
        const char* message;
    } cases[] = {
        {"LOGOS", 0, true, ""},
        {"LOGOS.L96", 1, true, ""},
        {"LOGOS", 2, false, "chain: segment 2 out of range (LOGOS has 2)\n"},
        {"LOGOS", -1, false, "chain: segment -1 out of range (LOGOS has 2)\n"},
        {"INTRO", 0, false, "chain: INTRO.L96 not found under "},
    };
    for (const Case& k : cases) {
        ChainOptions o = options(dir.path, k.name);
        o.segment = k.segment;
        CaptureStderr();
        Chain* c = chain_open(o);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(c != nullptr, k.opens) << k.name << " " << k.segment;
        // An empty message is found at position 0 of any text, so the rows that open put no
        // condition on stderr.
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        // Twelve characters cover "chain: INTRO" and pick out the not-found row. Its message
        // continues with the temporary path, which the table can't spell out, so the ending is
        // checked apart.
        if (!k.opens && std::strncmp(k.message, "chain: INTRO", 12) == 0) {
            EXPECT_NE(err.find("(or its cd*/ dirs)\n"), std::string::npos);
        }
        if (c) {
            EXPECT_STREQ(chain_level(c), "LOGOS");
            EXPECT_EQ(chain_segment(c), k.segment);
        }
        // For the rows that fail to open, this passes null, which chain_close has to accept.
        chain_close(c);
    }
    chain_close(nullptr);
}

TEST(ChainStep, SingleSegmentPlaysItsGroupsAndEnds) {
    bft::TempDir dir;
    auto b = cfx::archive("LEVEL03");
    cfx::video_segment(b, 0, 1, 1, RED);
    L96Segment& s = b.add_segment(1);
    // The successor leads back to segment 0, but the chain is opened as single, so it must stop
    // after segment 1. The history check below would show a second entry otherwise.
    s.rec.next = 0;
    s.groups = {cfx::video_group(GREEN, 5), cfx::video_group(BLUE, 3), cfx::blank_group()};
    ASSERT_TRUE(cfx::write(b, dir.path, "LEVEL03"));
    ChainOptions o = options(dir.path, "LEVEL03.L96", 1);
    o.segment = 1;
    Chain* c = chain_open(o);
    ASSERT_NE(c, nullptr);
    AudioLog audio;
    RunLog log = run_chain(c, 100, &audio);
    // 5 + 3 video ticks, then a group without video lasting 5 ticks.
    EXPECT_EQ(log.ticks, 13);
    EXPECT_EQ(log.last_rc, 0);
    EXPECT_EQ(log.produced, 8);
    // This must stop the test on a mismatch, since centre[7] is read next. Entries 0 to 4 are the
    // green group, 5 to 7 the blue one.
    ASSERT_EQ(log.centre.size(), 8u);
    EXPECT_TRUE(near(log.centre[0], GREEN));
    EXPECT_TRUE(near(log.centre[7], BLUE));
    // Audio goes by group and not by tick: the three-tick group and the one without video each
    // deliver one full buffer.
    EXPECT_EQ(audio.groups, 3);
    EXPECT_STREQ(chain_history(c), "LEVEL03:1");
    int groups = -1, frame = -1;
    chain_shown(c, &groups, &frame);
    // Both values count from zero: the third group and its fifth tick were shown last, although
    // that group has no pictures.
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(frame, 4);
    // The frame stays the last picture after the chain ended.
    EXPECT_TRUE(near(chain_frame(c)[0] & 0xffffff, BLUE));
    EXPECT_EQ(chain_scene(c)[5], chain_frame(c)[5]);
    chain_close(c);
}

TEST(ChainFill, AudioPerGroupWithSilenceForShortParts) {
    bft::TempDir dir;
    auto b = cfx::archive("LOGOS");
    L96Segment& s = b.add_segment(0);
    s.rec.next = -1;
    // The groups differ in sample value and audio length only: a full part, one slightly short,
    // none at all and one too long. The distinct samples show which buffer came from which group.
    s.groups = {cfx::video_group(RED, 5, 200), cfx::video_group(RED, 5, 90, 14336), cfx::video_group(RED, 5, 60, 0),
                cfx::video_group(RED, 5, 70, 20000)};
    ASSERT_TRUE(cfx::write(b, dir.path, "LOGOS"));
    Chain* c = chain_open(options(dir.path, "LOGOS", 1));
    ASSERT_NE(c, nullptr);
    AudioLog audio;
    // Parts are whole sectors: seven sectors (14336 bytes) are too short.
    EXPECT_EQ(chain_fill(c, 10, audio_sink, &audio), 0);
    EXPECT_EQ(audio.groups, 4);
    EXPECT_EQ(audio.flushes, 0);
    // The short and the missing part are replaced as a whole by silence, so 90 and 60 never show
    // up. The long part keeps its own samples but is cut to the 14700 bytes the sink insists on.
    EXPECT_EQ(audio.first_bytes, (std::vector<uint8_t>{200, 128, 128, 70}));
    EXPECT_EQ(audio.silent, 2);
    chain_close(c);
}

TEST(ChainStep, SuccessorsHistoryAndArchiveSwitchAfterTheRingDrains) {
    bft::TempDir dir;
    // A segment whose next is -1 leaves its archive through the exits, so LOGOS:1 leads to INTRO.
    auto logos = cfx::archive("LOGOS", {"INTRO"});
    cfx::video_segment(logos, 0, 2, 1, RED);
    cfx::video_segment(logos, 0, 2, -1, GREEN);
    ASSERT_TRUE(cfx::write(logos, dir.path, "LOGOS"));
    auto intro = cfx::archive("INTRO", {"SUCCESS"});
    cfx::video_segment(intro, 0, 1, -1, BLUE);
    ASSERT_TRUE(cfx::write(intro, dir.path, "INTRO"));

    Chain* c = chain_open(options(dir.path, "LOGOS"));
    ASSERT_NE(c, nullptr);
    AudioLog audio;
    long logos_ticks = 0;
    RunLog all;
    for (int t = 0; t < 200; t++) {
        // The read-ahead asks for more than the four groups of LOGOS, which tempts the chain to
        // move to INTRO while LOGOS pictures are still waiting to be shown.
        chain_fill(c, 15, audio_sink, &audio);
        int produced = 0;
        int rc = chain_step(c, &produced, audio_sink, &audio);
        if (rc <= 0) break;
        all.ticks++;
        // The level is sampled after every step. If the archive switched as soon as reading
        // finished, fewer than 4 x 5 = 20 ticks would be counted for LOGOS.
        if (std::strcmp(chain_level(c), "LOGOS") == 0) logos_ticks++;
    }
    // All four LOGOS groups were shown before INTRO opened.
    EXPECT_EQ(logos_ticks, 20);
    EXPECT_EQ(all.ticks, 25);
    EXPECT_EQ(audio.groups, 5);
    EXPECT_STREQ(chain_history(c), "LOGOS:0 LOGOS:1 INTRO:0");
    chain_close(c);
}

TEST(ChainFill, AutoLookTakesTheFirstLookWindowOfASelfLoop) {
    bft::TempDir dir;
    auto b = cfx::archive("LEVEL02", {"LEVEL03"});
    cfx::video_segment(b, 0, 1, 1, RED);
    cfx::video_segment(b, 2, 1, 1, GREEN);  // a choice that comes back to itself
    cfx::video_segment(b, 0, 1, -1, BLUE);
    L96Scene window;
    window.flags = 0x80;
    // The window's target, segment 2, differs from the segment's own successor, 1, so the history
    // tells which of the two was followed.
    window.target = 2;
    cfx::add_scenes(b, 1, {window});
    ASSERT_TRUE(cfx::write(b, dir.path, "LEVEL02"));
    for (int auto_look : {0, 1}) {
        ChainOptions o = options(dir.path, "LEVEL02");
        o.auto_look = auto_look;
        o.one_level = 1;
        o.verbose = 1;
        Chain* c = chain_open(o);
        ASSERT_NE(c, nullptr);
        CaptureStderr();
        // Twenty ticks are four groups of five. Without auto-look they are used up by segment 0
        // and three rounds of segment 1; with it, the level is over after 15.
        run_chain(c, 20);
        std::string err = GetCapturedStderr();
        if (auto_look) {
            // LEVEL03 is recorded as the successor although no such archive was written; one_level
            // ends the run at the level's exit.
            EXPECT_STREQ(chain_history(c), "LEVEL02:0 LEVEL02:1 LEVEL02:2 LEVEL03:0");
            EXPECT_NE(err.find("auto-look: LEVEL02:1 -> 2\n"), std::string::npos) << err;
        } else {
            EXPECT_STREQ(chain_history(c), "LEVEL02:0 LEVEL02:1 LEVEL02:1 LEVEL02:1");
        }
        chain_close(c);
    }
}

TEST(ChainStep, VerboseSegmentLinesAndDecodeAhead) {
    bft::TempDir dir;
    auto b = cfx::archive("LOGOS");
    cfx::video_segment(b, 0, 2, 1, RED);
    cfx::video_segment(b, 0, 1, -1, GREEN);
    ASSERT_TRUE(cfx::write(b, dir.path, "LOGOS"));
    std::vector<uint32_t> plain, ahead;
    // The same archive is played with decode-ahead off and then on, and one pixel of every tick is
    // kept to compare the two runs.
    for (int on : {0, 1}) {
        ChainOptions o = options(dir.path, "LOGOS");
        o.verbose = 1;
        Chain* c = chain_open(o);
        ASSERT_NE(c, nullptr);
        chain_set_decode_ahead(c, on);
        CaptureStderr();
        int consecutive = 0, with_ahead = 0;
        for (int t = 0; t < 40; t++) {
            int produced = 0;
            if (chain_step(c, &produced, nullptr, nullptr) <= 0) break;
            VideoTick vt;
            chain_video_tick(c, &vt);
            EXPECT_EQ(vt.decoded, 1);
            EXPECT_STREQ(vt.stem, "LOGOS");
            consecutive += vt.consecutive;
            with_ahead += vt.ahead != nullptr;
            (on ? ahead : plain).push_back(chain_frame(c)[1234]);
        }
        std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("segment LOGOS:0 type 0 groups 2 (tick 0)\n"), std::string::npos) << err;
        // Segment 1 starts at tick 10, after two groups of five ticks.
        EXPECT_NE(err.find("segment LOGOS:1 type 0 groups 1 (tick 10)\n"), std::string::npos) << err;
        // Group 0 to group 1 continues the video; segment 0 to 1 does not
        // (the next segment's group is not read yet), nor does the last tick.
        EXPECT_GE(consecutive, 12);
        // With decode-ahead on, every tick that continues the video must offer a picture ahead;
        // with it off, none may.
        EXPECT_EQ(with_ahead, on ? consecutive : 0);
        chain_close(c);
    }
    EXPECT_EQ(plain, ahead);
}

TEST(ChainStep, FreeLookSegmentUsesThePanoramaOfItsLeader) {
    bft::TempDir dir;
    for (bool with_tiles : {true, false}) {
        auto b = cfx::archive("LEVEL05", {"LEVEL06"});
        L96Segment& lead = cfx::video_segment(b, 0, 20, 1, RED);
        // The leader's final yaw should become the starting yaw of the free-look segment, which
        // the start_pose check below confirms for both starting points.
        lead.rec.end_yaw = 300;
        if (with_tiles) l96w_put_panorama(lead, cfx::panorama(GREEN));
        L96Segment& look = cfx::blank_segment(b, 6, 2, -1);
        look.rec.look_mode = 1;
        look.rec.fov = 15360;
        ASSERT_TRUE(cfx::write(b, dir.path, "LEVEL05"));
        // Start in the leader, and directly in the free-look segment (the
        // panorama is then read from the leader's groups).
        for (int start : {0, 1}) {
            ChainOptions o = options(dir.path, "LEVEL05");
            o.segment = start;
            o.one_level = 1;
            Chain* c = chain_open(o);
            ASSERT_NE(c, nullptr);
            CaptureStderr();
            RunLog log = run_chain(c, 400);
            std::string err = GetCapturedStderr();
            // The leader adds 20 x 5 = 100 ticks only when the run starts in it; the two free-look
            // groups add 10 either way.
            EXPECT_EQ(log.ticks, (start == 0 ? 100 : 0) + 10);
            // Every free-look tick produces a frame: the view of the panorama
            // (black where its tiles could not be decoded).
            EXPECT_EQ(log.produced, log.ticks);
            ASSERT_FALSE(log.centre.empty());
            EXPECT_TRUE(near(log.centre.back(), with_tiles ? GREEN : 0)) << std::hex << log.centre.back();
            // The message names segment 1, whose view needs the tiles, and not the leader that
            // should have carried them.
            bool tile_errors = err.find("freelook: tile 0 of LEVEL05:1 not decodable\n") != std::string::npos;
            EXPECT_EQ(tile_errors, !with_tiles) << err;
            if (with_tiles) {
                const FreeLook& fl = c->look.fl;
                // Tile 0 sits at the bottom of the texture.
                EXPECT_TRUE(near(fl.tiles[(size_t)FL_TEX_W * (FL_TEX_H - 1)] & 0xffffff, GREEN));
                EXPECT_EQ(c->look.start_pose[0], 300);
            }
            EXPECT_STREQ(chain_history(c), start == 0 ? "LEVEL05:0 LEVEL05:1 LEVEL06:0" : "LEVEL05:1 LEVEL06:0");
            chain_close(c);
        }
    }
}

// A chain with pictures draws every free-look tick's view, decoding its
// panorama then: segment 3's undecodable panorama is named, and segment 1's
// view shows its own panorama, not what segment 4 reads into the same
// buffer later. A chain without pictures never decodes a panorama that no
// view needs.
TEST(ChainStep, AViewShowsItsOwnPanoramaAndOnlyDrawnViewsDecodeIt) {
    bft::TempDir dir;
    auto b = cfx::archive("LEVEL05", {"LEVEL06"});
    // Appends a free-look segment at the next free index. The calls below must stay in order,
    // because the next values and the expected history refer to those indices.
    auto look = [&](int groups, int next) {
        L96Segment& s = cfx::blank_segment(b, 6, groups, next);
        s.rec.look_mode = 1;
        s.rec.fov = 15360;
    };
    // Segment 1's panorama fills the whole buffer; segments 2 and 4 carry
    // only the last six tiles of theirs, so segment 3's view cannot be
    // decoded and segment 4 writes into segment 1's buffer. The reader stays
    // close until segment 1 has started, then runs ahead past segment 4.
    l96w_put_panorama(cfx::video_segment(b, 0, 20, 1, RED), cfx::panorama(GREEN));
    look(3, 2);
    l96w_put_panorama(cfx::video_segment(b, 0, 2, 3, RED), cfx::panorama(BLUE));
    look(1, 4);
    l96w_put_panorama(cfx::video_segment(b, 0, 2, 5, RED), cfx::panorama(RED));
    look(1, -1);
    ASSERT_TRUE(cfx::write(b, dir.path, "LEVEL05"));
    // Segment 0 has 20 groups of five ticks, so segment 1 starts at tick 100. Its three groups
    // last 15 ticks, which makes 114 the last one.
    constexpr long kFirstOfSegment1 = 20 * 5, kLastOfSegment1 = kFirstOfSegment1 + 3 * 5 - 1;
    for (const int pictures : {1, 0}) {
        SCOPED_TRACE(pictures);
        ChainOptions o = options(dir.path, "LEVEL05");
        o.one_level = 1;
        o.pictures = pictures;
        Chain* c = chain_open(o);
        ASSERT_NE(c, nullptr);
        CaptureStderr();
        int produced = 0;
        uint32_t centre = 0;
        // The fill limit is 2 up to and including tick 100 and 10 after it. A larger limit from
        // the start could let segment 4 overwrite the shared buffer before segment 1 begins, and
        // the case under test would not arise.
        for (long t = 0; chain_fill(c, t <= kFirstOfSegment1 ? 2 : 10, nullptr, nullptr) == 0 &&
                         chain_step(c, &produced, nullptr, nullptr) > 0;
             t++)
            if (t == kLastOfSegment1) centre = chain_frame(c)[100 * 320 + 160] & 0xffffff;
        const std::string err = GetCapturedStderr();
        EXPECT_STREQ(chain_history(c), "LEVEL05:0 LEVEL05:1 LEVEL05:2 LEVEL05:3 LEVEL05:4 LEVEL05:5 LEVEL06:0");
        EXPECT_EQ(err.find("tile 0 of LEVEL05:3 not decodable") != std::string::npos, pictures == 1) << err;
        // This matters for the run without pictures: no segment at all may report a tile there,
        // not just segment 3.
        EXPECT_EQ(err.find("not decodable") != std::string::npos, pictures == 1) << err;
        if (pictures) EXPECT_TRUE(near(centre, GREEN)) << std::hex << centre;
        chain_close(c);
    }
}

TEST(ChainDamage, AnArchiveCutInItsTablesSaysSo) {
    bft::TempDir dir;
    auto b = cfx::archive("LOGOS");
    cfx::video_segment(b, 0, 1, 1, RED);
    cfx::video_segment(b, 0, 2, -1, GREEN);
    L96Layout layout;
    const auto whole = b.build(&layout);
    ASSERT_FALSE(whole.empty());
    // Every length through the header and the tables: the archive either
    // opens or says why not; a run that ends without a word leaves the
    // player guessing.
    const size_t tables_end = std::min<size_t>(size_t(layout.offsets[0][0]), 1200);
    for (size_t n = 0; n <= tables_end; n += 2) {
        ASSERT_TRUE(bft::write_file(dir / "LOGOS.L96", std::vector<uint8_t>(whole.begin(), whole.begin() + long(n))));
        // Clearing here keeps the message of an earlier cut from satisfying the check for this
        // one.
        diag_clear();
        CaptureStderr();
        Chain* c = chain_open(options(dir.path, "LOGOS"));
        const std::string err = GetCapturedStderr();
        // Opening a cut archive is accepted. Only a refusal has to explain itself, both on stderr
        // and in the diagnostics.
        if (!c) {
            EXPECT_NE(err, "") << "cut at " << n;
            EXPECT_STRNE(diag_errors(), "") << "cut at " << n;
        }
        chain_close(c);
    }
}

TEST(ChainDamage, BrokenGroupsAndEndlessEmptySegmentsStopTheChain) {
    bft::TempDir dir;
    // A truncated archive: the last group of segment 1 is cut short.
    auto b = cfx::archive("LEVEL07");
    cfx::video_segment(b, 0, 2, 1, RED);
    cfx::video_segment(b, 0, 3, -1, GREEN);
    L96Layout layout;
    auto bytes = b.build(&layout);
    ASSERT_FALSE(bytes.empty());
    // Only 100 bytes of segment 1's third group remain. The four groups before it are whole, which
    // gives the 20 ticks expected below.
    bytes.resize((size_t)layout.offsets[1][2] + 100);
    ASSERT_TRUE(bft::write_file(dir / "LEVEL07.L96", bytes));
    // Segments without groups that lead to each other forever.
    auto e = cfx::archive("LEVEL08");
    cfx::video_segment(e, 0, 1, 1, RED);
    // Segments 1 and 2 have no groups and name each other as successor, so following them never
    // reaches anything to play.
    e.add_segment(0).rec.next = 2;
    e.add_segment(0).rec.next = 1;
    ASSERT_TRUE(cfx::write(e, dir.path, "LEVEL08"));

    struct Case {
        const char* stem;
        long ticks;
        const char* message;
    } cases[] = {
        {"LEVEL07", 20, "l96: short read for segment 1 group 2\n"},
        {"LEVEL08", 0, "chain: LEVEL08:"},
    };
    for (const Case& k : cases) {
        Chain* c = chain_open(options(dir.path, k.stem));
        ASSERT_NE(c, nullptr) << k.stem;
        CaptureStderr();
        RunLog log = run_chain(c, 2000);
        std::string err = GetCapturedStderr();
        // Damage must end with -1, not with the 0 of a normal end. For LEVEL08 the very first step
        // fails, although segment 0 has a playable group.
        EXPECT_EQ(log.last_rc, -1) << k.stem;
        EXPECT_EQ(log.ticks, k.ticks) << k.stem;
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        // The message is checked in two pieces around the segment number, so the test doesn't fix
        // at which segment the loop is noticed.
        if (std::strcmp(k.stem, "LEVEL08") == 0) {
            EXPECT_NE(err.find(": segments without groups loop forever\n"), std::string::npos) << err;
        }
        chain_close(c);
    }
}

}  // namespace

namespace {

TEST(ChainLookScript, AcceptsPosesAndPans) {
    bft::TempDir dir;
    auto b = cfx::archive("LOGOS");
    cfx::video_segment(b, 0, 1, -1, RED);
    ASSERT_TRUE(cfx::write(b, dir.path, "LOGOS"));
    // Expected result per script: whether it is accepted, how many poses are held afterwards and
    // the yaw units per tick of a pan. A rejected script can still leave the poses read before the
    // error, as "10,20 x" does.
    struct Case {
        const char* text;
        int ok;
        int count, pan;
    } cases[] = {
        {"10,20", 1, 1, 0},     {"10,20,30;40,50", 1, 2, 0}, {"10,20;", 1, 1, 0}, {" 1, -2", 1, 1, 0},
        {"pan", 1, 0, 8},       {"panorama", 1, 0, 8},       {"pan:-12", 1, 0, -12},
        {"pan:0", 0, 0, 0},     {"pan:x", 0, 0, 0},          {"", 0, 0, 0},       {"10", 0, 0, 0},
        {"10,20,30,40", 0, 0, 0}, {"10,20 x", 0, 1, 0},      {"10,,20", 0, 0, 0}, {"10,20;;", 0, 1, 0},
    };
    // One chain takes all scripts in turn, so each call must also clear what the previous one set:
    // "pan" right after a pose list has to show a count of 0.
    Chain* c = chain_open(options(dir.path, "LOGOS"));
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        EXPECT_EQ(chain_set_look_script(c, k.text) == 0, k.ok == 1) << k.text;
        EXPECT_EQ(c->look.script.count, k.count) << k.text;
        EXPECT_EQ(c->look.script.pan, k.pan) << k.text;
    }
    // 70 poses keep the first 64.
    std::string many;
    // Each pose has its own index as yaw, so a pose's value shows its place in the list.
    for (int i = 0; i < 70; i++) many += std::to_string(i) + ",0;";
    // Poses beyond the limit are dropped without an error; poses[63] holding yaw 63 shows that the
    // first ones are kept and not the last.
    EXPECT_EQ(chain_set_look_script(c, many.c_str()), 0);
    EXPECT_EQ(c->look.script.count, 64);
    EXPECT_EQ(c->look.script.poses[63][0], 63);
    chain_close(c);
}

}  // namespace
