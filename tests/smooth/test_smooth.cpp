// The pack reader: lookup in the data folder, what each damaged part of a
// pack costs (never more than the frames it covers), the counters, the
// in-betweens built on the processor against a plain reading of the
// reconstruction rules, and the warp mesh.
#include "smooth/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "kit/bytes.h"
#include "pack_fixture.h"

namespace {

using namespace packtest;
using Bytes = std::vector<uint8_t>;

// A snapshot of the reader's counters. They belong to the process and not to one Smooth, so a test
// cannot expect absolute values: it takes a snapshot before the calls and compares the growth
// through since().
struct Stats {
    unsigned v[SMOOTH_STATS];
    static Stats now() {
        Stats s;
        for (int i = 0; i < SMOOTH_STATS; i++) s.v[i] = smooth_stat(i);
        return s;
    }
    unsigned since(const Stats& before, int i) const { return v[i] - before.v[i]; }
};

// Frees the reader at the end of the scope, also when a failed ASSERT leaves the test early, and
// converts to the plain pointer the API takes.
struct SmoothPtr {
    Smooth* s;
    explicit SmoothPtr(Smooth* p) : s(p) {}
    ~SmoothPtr() { smooth_free(s); }
    operator Smooth*() const { return s; }
};

class Reader : public ::testing::Test {
protected:
    bft::TempDir dir;
    // The decoder is a global setting, so a test that stopped before resetting it would otherwise
    // change how the next one behaves.
    void SetUp() override { smooth_set_decoder(nullptr); }
    // A failed ASSERT returns from put() only; the test is marked as failed but carries on with
    // its next line.
    void put(const std::string& name, const Bytes& b) { ASSERT_TRUE(bft::write_file(dir / name, b)); }
    void put(const std::string& name, const PackBuilder& b) { put(name, b.bytes()); }
};

// Two segments of two groups of 5 frames make 20 ticks. The fixture gives the last frame of a
// segment no records, hence 18 smoothed and 2 without. Frame 4 of group 0 does get in-betweens:
// its next frame is the first of group 1, so a group's end does not interrupt the motion.
TEST_F(Reader, ServesEveryFrameOfAKitBuiltPackAndCountsTheLastOnesWithout) {
    put("LEVEL01.M60", motion_pack(2));
    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    ASSERT_TRUE(sm.s);
    EXPECT_EQ(smooth_is_motion(sm), 1);
    Stats before = Stats::now();
    Tick t;
    for (int s = 0; s < 2; s++)
        for (int g = 0; g < 2; g++)
            for (int f = 0; f < 5; f++) {
                SCOPED_TRACE(testing::Message() << s << ":" << g << ":" << f);
                int last = g == 1 && f == 4;
                EXPECT_EQ(t.prepare(sm, "LEVEL01", s, g, f), last ? 0 : 3);
            }
    Stats after = Stats::now();
    EXPECT_EQ(after.since(before, SMOOTH_STAT_TICKS), 20u);
    EXPECT_EQ(after.since(before, SMOOTH_STAT_SMOOTHED), 18u);
    EXPECT_EQ(after.since(before, SMOOTH_STAT_WITHOUT), 2u);
    EXPECT_EQ(after.since(before, SMOOTH_STAT_HASH_MISMATCH), 0u);
    EXPECT_EQ(after.since(before, SMOOTH_STAT_ERRORS), 0u);
}

TEST_F(Reader, TickFlagsAndMissingFramesGiveNothing) {
    put("LEVEL01.M60", motion_pack(1));
    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    // These are the pictures the pack was made from, so a wrong hash cannot be the reason for the
    // refusals below.
    Pic a = frame(tick_of(0, 0)), b = frame(tick_of(0, 1));
    Stats before = Stats::now();
    // A motion reader without frame B: nothing, and not even a tick counted.
    EXPECT_EQ(smooth_prepare(sm, "LEVEL01", 1, 0, 0, 0, 1, a.data(), nullptr), 0);
    EXPECT_EQ(Stats::now().since(before, SMOOTH_STAT_TICKS), 0u);
    struct Case {
        const char* name;
        const char* stem;
        int video, segment, group, frame, next;
    };
    // The pack has one segment with 2 groups and 10 frames, which puts each index just outside:
    // segment 1, group 2, and frame 5 of group 1, which is 5 + 5 = 10 counted from the segment's
    // start. All of these are ordinary ticks without in-betweens: they count as a tick and as
    // WITHOUT.
    const Case cases[] = {
        {"no video", "LEVEL01", 0, 0, 0, 0, 1},       {"no next frame", "LEVEL01", 1, 0, 0, 0, 0},
        {"empty stem", "", 1, 0, 0, 0, 1},           {"segment past S", "LEVEL01", 1, 1, 0, 0, 1},
        {"negative segment", "LEVEL01", 1, -1, 0, 0, 1}, {"group past G", "LEVEL01", 1, 0, 2, 0, 1},
        {"frame past F", "LEVEL01", 1, 0, 1, 5, 1},   {"another archive", "LEVEL02", 1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stats b4 = Stats::now();
        EXPECT_EQ(smooth_prepare(sm, c.stem, c.video, c.segment, c.group, c.frame, c.next, a.data(), b.data()), 0);
        Stats now = Stats::now();
        EXPECT_EQ(now.since(b4, SMOOTH_STAT_TICKS), 1u);
        EXPECT_EQ(now.since(b4, SMOOTH_STAT_WITHOUT), 1u);
        EXPECT_EQ(smooth_frame(sm, 1), nullptr);
    }
}

TEST_F(Reader, WrongHashesCostOnlyTheirOwnFrames) {
    PackBuilder b = motion_pack(1);
    b.segments[0].frames[2].hash ^= 1;
    b.segments[0].frames[6].hash = 0;
    put("INTRO.M60", b);
    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    Tick t;
    Stats before = Stats::now();
    // The loop stops before frame 9, the last one, which has no records anyway. Frames 1 and 5
    // still get their in-betweens although the frame after them has a wrong hash in the pack: the
    // stored hash is compared with frame A, not with frame B.
    for (int f = 0; f < 9; f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(t.prepare(sm, "INTRO", 0, f / 5, f % 5), f == 2 || f == 6 ? 0 : 3);
    }
    EXPECT_EQ(Stats::now().since(before, SMOOTH_STAT_HASH_MISMATCH), 2u);
    // A frame A that is not the one the pack was made from.
    Pic other = frame(77), next = frame(78);
    // Position 0:0:1 was made from tick 1, so tick 77 must be refused there, although the pack
    // itself is intact.
    EXPECT_EQ(smooth_prepare(sm, "INTRO", 1, 0, 0, 1, 1, other.data(), next.data()), 0);
    EXPECT_EQ(Stats::now().since(before, SMOOTH_STAT_HASH_MISMATCH), 3u);
}

// Damage to one frame's chunk costs that frame (an error) and nothing else.
TEST_F(Reader, DamagedChunksAreErrorsOfTheirFrameOnly) {
    // A case is broken in one of two places: damage changes the builder before the pack is
    // written, patch changes the finished bytes. The patch also gets the builder, which it needs
    // to find offsets in those bytes.
    struct Case {
        const char* name;
        std::function<void(PackBuilder&)> damage;
        std::function<void(const PackBuilder&, Bytes&)> patch;
        int stat;
    };
    // Entry of frame 1 in segment 0: the hash at byte 0, the chunk size at 4 and the chunk's file
    // offset at 8. chunk_at reads just the low 32 bits of that offset, which is enough for packs
    // this small.
    auto entry = [](const PackBuilder& b, Bytes& bytes) { return &bytes[pack_frame_entry_offset(b, 0, 1)]; };
    auto chunk_at = [&](const PackBuilder& b, Bytes& bytes) {
        const uint8_t* e = entry(b, bytes);
        return size_t(e[8] | e[9] << 8 | e[10] << 16 | e[11] << 24);
    };
    const Case cases[] = {
        {"second item runs past the chunk", {}, [&](const PackBuilder& b, Bytes& x) {
             // Walks over the first item, a length word and len0 bytes, to reach the second item's
             // length word, and makes that larger than the chunk.
             size_t at = chunk_at(b, x);
             uint32_t len0 = x[at] | x[at + 1] << 8 | x[at + 2] << 16 | uint32_t(x[at + 3]) << 24;
             kit::put_le32(&x[at + 4 + len0], 100000);
         }, SMOOTH_STAT_ERRORS},
        {"chunk size cut by one byte", {}, [&](const PackBuilder& b, Bytes& x) {
             uint8_t* e = entry(b, x);
             kit::put_le32(e + 4, (e[4] | e[5] << 8 | e[6] << 16 | uint32_t(e[7]) << 24) - 1);
         }, SMOOTH_STAT_ERRORS},
        {"chunk above 4 MiB", {}, [&](const PackBuilder& b, Bytes& x) { kit::put_le32(entry(b, x) + 4, PACK_MAX_CHUNK + 1); },
         SMOOTH_STAT_ERRORS},
        {"chunk past the end of the file", {}, [&](const PackBuilder& b, Bytes& x) {
             // A chunk with three items holds at least three length words, 12 bytes, so it cannot
             // fit in the last 10 bytes of the file.
             kit::put_le32(entry(b, x) + 8, uint32_t(x.size() - 10));
         }, SMOOTH_STAT_ERRORS},
        {"record inflating to 4999 bytes", [](PackBuilder& b) {
             // One final stored block of 4999 bytes (LEN 0x1387, NLEN its complement).
             std::vector<uint8_t> stored = {0x01, 0x87, 0x13, 0x78, 0xEC};
             stored.resize(5 + 4999, 0);
             // The first two items stay good: one bad record is enough to lose all in-betweens of
             // the frame.
             b.segments[0].frames[1].items[2] = stored;
         }, {}, SMOOTH_STAT_ERRORS},
        {"payload of noise", [](PackBuilder& b) { b.segments[0].frames[1].items[0] = {1, 2, 3, 4, 5, 6, 7}; }, {},
         SMOOTH_STAT_ERRORS},
        {"chunk size 0", [](PackBuilder& b) { b.segments[0].frames[1].items.clear(); }, {}, SMOOTH_STAT_WITHOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackBuilder b = motion_pack(1);
        if (c.damage) c.damage(b);
        Bytes bytes = b.bytes();
        if (c.patch) c.patch(b, bytes);
        put("LEVEL02.M60", bytes);
        // A new reader per case, because a reader keeps what it found out about a pack, while the
        // file under this name changes with each case.
        SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
        Tick t;
        EXPECT_EQ(t.prepare(sm, "LEVEL02", 0, 0, 0), 3);
        Stats before = Stats::now();
        EXPECT_EQ(t.prepare(sm, "LEVEL02", 0, 0, 1), 0);
        EXPECT_EQ(Stats::now().since(before, c.stat), 1u);
        EXPECT_EQ(smooth_frame(sm, 1), nullptr);  // nothing stale from frame 0
        EXPECT_EQ(t.prepare(sm, "LEVEL02", 0, 0, 2), 3);
    }
}

TEST_F(Reader, BadIndexEntriesCostOnlyTheirSegment) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> patch;  // on segment 5's index entry
    };
    // An entry holds the offset in bytes 0 to 7, the frame count at 8 and the group count at 12.
    // In the last case a million frames at 16 bytes each would need 16 MB, far more than the file
    // has.
    const Case cases[] = {
        {"all zeros", [](Bytes& e) { std::fill(e.begin(), e.end(), 0); }},
        {"no frames", [](Bytes& e) { kit::put_le32(&e[8], 0); }},
        {"too many frames", [](Bytes& e) { kit::put_le32(&e[8], PACK_MAX_FRAMES + 1); }},
        {"no groups", [](Bytes& e) { kit::put_le32(&e[12], 0); }},
        {"too many groups", [](Bytes& e) { kit::put_le32(&e[12], PACK_MAX_GROUPS + 1); }},
        {"offset 0", [](Bytes& e) { kit::put_le32(&e[0], 0); }},
        {"block past the end", [](Bytes& e) { kit::put_le32(&e[8], 1000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven segments leave segment 5 a neighbour on both sides; 4 and 6 must still be served.
        Bytes bytes = motion_pack(7).bytes();
        Bytes e(&bytes[PACK_HEADER_SIZE + 5 * PACK_INDEX_ENTRY], &bytes[PACK_HEADER_SIZE + 6 * PACK_INDEX_ENTRY]);
        c.patch(e);
        std::copy(e.begin(), e.end(), bytes.begin() + PACK_HEADER_SIZE + 5 * PACK_INDEX_ENTRY);
        put("EPILOG.M60", bytes);
        SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
        Tick t;
        EXPECT_EQ(t.prepare(sm, "EPILOG", 4, 0, 0), 3);
        Stats before = Stats::now();
        EXPECT_EQ(t.prepare(sm, "EPILOG", 5, 0, 0), 0);
        EXPECT_EQ(t.prepare(sm, "EPILOG", 5, 0, 1), 0);
        EXPECT_EQ(Stats::now().since(before, SMOOTH_STAT_WITHOUT), 2u);
        EXPECT_EQ(t.prepare(sm, "EPILOG", 6, 1, 3), 3);
    }
}

TEST_F(Reader, LooksInTheDataFolderFirstAndStopsAtAnInvalidPack) {
    // The packs of one archive differ in their number of in-betweens, so the value prepare returns
    // tells which file was opened: LOGOS gives 2 from the data folder and not 3 from smooth, INTRO
    // gives 5 from cd2 and not 3. For INTROB the broken file in the data folder ends the search,
    // even though smooth has a good one.
    std::filesystem::create_directory(dir / "smooth");
    std::filesystem::create_directory(dir / "cd2");
    PackBuilder two = motion_pack(1, 2);
    put("smooth/LOGOS.M60", motion_pack(1, 3));
    put("LOGOS.M60", two);                // found first: 2 in-betweens
    put("cd2/INTRO.M60", motion_pack(1, 5));
    put("smooth/INTRO.M60", motion_pack(1, 3));
    Bytes bad = motion_pack(1).bytes();
    bad[8] = 9;  // version 9
    put("INTROB.M60", bad);
    put("smooth/INTROB.M60", motion_pack(1));
    put("smooth/LEVEL00.M60", motion_pack(1, 4));

    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    Tick t;
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.prepare(sm, "LOGOS", 0, 0, 0), 2);
    EXPECT_EQ(t.prepare(sm, "INTRO", 0, 0, 0), 5);
    EXPECT_EQ(t.prepare(sm, "INTROB", 0, 0, 0), 0);
    EXPECT_EQ(t.prepare(sm, "INTROB", 0, 0, 1), 0);  // not tried again
    EXPECT_EQ(t.prepare(sm, "LEVEL00", 0, 0, 0), 4);
    EXPECT_EQ(t.prepare(sm, "LEVEL09", 0, 0, 0), 0);  // no pack anywhere: silent
    std::string err = testing::internal::GetCapturedStderr();
    const std::string d = dir.path;
    // Comparing the whole output also proves that INTROB is reported once for two ticks and that
    // LEVEL09 adds no line.
    EXPECT_EQ(err, "smooth: using " + d + "/LOGOS.M60 (1 segments, 2 in-betweens per frame)\n"
                   "smooth: using " + d + "/cd2/INTRO.M60 (1 segments, 5 in-betweens per frame)\n"
                   "smooth: " + d + "/INTROB.M60 is not a valid pack\n"
                   "smooth: using " + d + "/smooth/LEVEL00.M60 (1 segments, 4 in-betweens per frame)\n");
    // A pre-rendered reader does not take motion packs.
    smooth_set_decoder([](const uint8_t*, size_t, uint32_t*) { return 0; });
    // A decoder is plugged in here, so the missing .S60 file is what makes this reader return
    // nothing, not the lack of a decoder.
    SmoothPtr pre(smooth_new(dir.path.c_str()));
    testing::internal::CaptureStderr();
    Pic a = frame(tick_of(0, 0));
    EXPECT_EQ(smooth_prepare(pre, "LOGOS", 1, 0, 0, 0, 1, a.data(), nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    smooth_set_decoder(nullptr);
}

TEST_F(Reader, TruncatedPacksNeverCrashAndServeWhatIsLeft) {
    const Bytes whole = motion_pack(3).bytes();
    // Cuts at each length up to 120 cover the 28-byte header, the three index entries that end at
    // byte 76 and the start of what follows; after that the cuts are 331 bytes apart.
    for (size_t len = 0; len < whole.size(); len += len < 120 ? 1 : 331) {
        Bytes cut(whole.begin(), whole.begin() + long(len));
        put("LEVEL01.M60", cut);
        SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
        Tick t;
        testing::internal::CaptureStderr();
        for (int s = 0; s < 3; s++)
            for (int f = 0; f < 9; f++) {
                int n = t.prepare(sm, "LEVEL01", s, f / 5, f % 5);
                // A frame is served whole or not at all: a cut in the middle of its chunk must not
                // yield one or two in-betweens.
                ASSERT_TRUE(n == 0 || n == 3);
                if (n) {
                    ASSERT_NE(smooth_frame(sm, 3), nullptr);
                }
            }
        testing::internal::GetCapturedStderr();
    }
}

// Pre-rendered payloads: 4 bytes of colour filling the picture.
int fill_decoder(const uint8_t* p, size_t len, uint32_t* dst) {
    if (len != 4) return -1;
    std::fill(dst, dst + FRAME_PIXELS, uint32_t(p[0] | p[1] << 8 | p[2] << 16));
    return 0;
}

TEST_F(Reader, PreRenderedPacksGoThroughThePluggedInDecoder) {
    PackBuilder b;
    b.kind = PACK_PRERENDERED;
    // The segment is built with one motion record per frame, but the loop below replaces those
    // items by two colour payloads, which matches per_frame. The last frame has no items and stays
    // that way.
    b.per_frame = 2;
    b.segments.push_back(video_segment(0, 1, 1));
    for (auto& f : b.segments[0].frames)
        if (!f.items.empty()) f.items = {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}};
    b.segments[0].frames[3].items[1] = {1, 2, 3};  // refused by the decoder
    put("LOGOS.S60", b);
    SmoothPtr sm(smooth_new(dir.path.c_str()));
    EXPECT_EQ(smooth_is_motion(sm), 0);
    Pic a = frame(tick_of(0, 0));
    // Without a decoder nothing is prepared or counted.
    Stats before = Stats::now();
    EXPECT_EQ(smooth_available(), 0);
    EXPECT_EQ(smooth_prepare(sm, "LOGOS", 1, 0, 0, 0, 1, a.data(), nullptr), 0);
    EXPECT_EQ(Stats::now().since(before, SMOOTH_STAT_TICKS), 0u);

    smooth_set_decoder(fill_decoder);
    EXPECT_EQ(smooth_available(), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(smooth_prepare(sm, "LOGOS", 1, 0, 0, 0, 1, a.data(), nullptr), 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(smooth_frame(sm, 1)[1234], 0x302010u);
    EXPECT_EQ(smooth_frame(sm, 2)[0], 0x605040u);
    EXPECT_EQ(smooth_frame(sm, 3), nullptr);
    WarpVertex mesh[SMOOTH_MESH_VERTICES];
    EXPECT_EQ(smooth_motion_mesh(sm, 1, mesh, nullptr, nullptr), 0);
    Pic a3 = frame(tick_of(0, 3));
    before = Stats::now();
    // The first payload of frame 3 decodes and the second has 3 bytes, so the whole frame is
    // dropped and counted as one error.
    EXPECT_EQ(smooth_prepare(sm, "LOGOS", 1, 0, 0, 3, 1, a3.data(), nullptr), 0);
    EXPECT_EQ(Stats::now().since(before, SMOOTH_STAT_ERRORS), 1u);
    smooth_set_decoder(nullptr);
}

// ---- Building in-betweens ----

// The reconstruction rules read plainly: per colour byte, with floating
// point only where the rules use it.
uint32_t ref_pixel(const MotionRecord& m, const Pic& A, const Pic& B, int x, int y) {
    // Finds the two blocks around a pixel and the weight of the second, 0 to 256. Blocks are 8
    // pixels wide with their value at the centre: pixel 4 gives t = 4.5 / 8 - 0.5 = 0.0625, so
    // blocks 0 and 1 with weight 16. Pixel 0 gives -0.4375; both indices clamp to 0 and the weight
    // no longer matters.
    auto axis = [](int pos, int blocks, int* lo, int* hi) {
        float t = (float(pos) + 0.5f) / 8.0f - 0.5f;
        int r = int(std::floor(t));
        *lo = std::clamp(r, 0, blocks - 1);
        *hi = std::clamp(r + 1, 0, blocks - 1);
        return int(std::lround(std::clamp(t - float(r), 0.0f, 1.0f) * 256));
    };
    int r0, r1, k0, k1;
    int c = axis(y, 25, &r0, &r1), a = 256 - c;
    int L = axis(x, 40, &k0, &k1), R = 256 - L;
    auto vec = [&](int plane) {
        auto P = [&](int r, int k) { return int(int8_t(m.bytes[size_t(plane * 1000 + r * 40 + k)])); };
        // Vectors are in quarter pixels, and 64 turns them into 1/256 pixel. The two weights sum
        // to 256 in each direction, which the shift by 16 takes out again after rounding. A vector
        // of 40 in all four blocks gives 40 * 64 = 2560, that is 10 pixels.
        int v0 = (a * P(r0, k0) + c * P(r1, k0)) * 64, v1 = (a * P(r0, k1) + c * P(r1, k1)) * 64;
        return (R * v0 + L * v1 + 32768) >> 16;
    };
    auto W = [&](int r, int k) { return int(m.bytes[size_t(4000 + r * 40 + k)]); };
    int s = (R * (a * W(r0, k0) + c * W(r1, k0)) + L * (a * W(r0, k1) + c * W(r1, k1)) + 32768) >> 16;
    // Stretches 0..255 to 0..256: 255 becomes 256, so that frame B drops out entirely, while
    // values below 128 stay as they are.
    s += s >> 7;
    auto px = [](const Pic& f, int xx, int yy, int sh) -> int {
        if (yy >= 200) return 0;
        return int(f[size_t(std::clamp(yy, 0, 199) * 320 + std::clamp(xx, 0, 319))] >> sh & 255);
    };
    auto smp = [&](const Pic& f, int X, int Y, int sh) {
        // The low 8 bits are the fraction and the rest the pixel, also left of or above the
        // picture: -64 is pixel -1 with fraction 192. Each row is rounded to a whole value before
        // the two are blended; rounding once at the end could give other bytes.
        int fx = X & 255, fy = Y & 255, xx = X >> 8, yy = Y >> 8;
        int top = (px(f, xx, yy, sh) * (256 - fx) + px(f, xx + 1, yy, sh) * fx + 128) >> 8;
        int bot = (px(f, xx, yy + 1, sh) * (256 - fx) + px(f, xx + 1, yy + 1, sh) * fx + 128) >> 8;
        return (top * (256 - fy) + bot * fy + 128) >> 8;
    };
    uint32_t out = 0;
    for (int sh : {0, 8, 16}) {
        int va = smp(A, 256 * x + vec(0), 256 * y + vec(1), sh);
        int vb = smp(B, 256 * x + vec(2), 256 * y + vec(3), sh);
        out |= uint32_t((s * va + (256 - s) * vb + 128) >> 8) << sh;
    }
    return out;
}

// A pack of one segment whose frame 0 carries the given records.
PackBuilder one_frame_pack(const std::vector<MotionRecord>& recs) {
    // Frame 1 has neither hash nor records; it is there so that frame 0 has a successor in the
    // segment.
    PackBuilder b;
    b.per_frame = uint32_t(recs.size());
    PackSegment s;
    s.group_first = {0};
    PackFrame f0, f1;
    f0.hash = smooth_frame_hash(frame(0).data());
    f0.items = pack_motion_items(recs);
    s.frames = {f0, f1};
    b.segments.push_back(s);
    return b;
}

TEST_F(Reader, BuildsEachPixelAsTheReconstructionRulesSay) {
    std::mt19937 rng(5);
    // One record varies gently, up to 40 quarter pixels or 10 pixels; the other jumps anywhere
    // from -127 to 127 between neighbouring blocks, which sends samples past all four edges. The
    // weights of the first run through all 256 values.
    MotionRecord smooth_field, noise;
    for (int p = 0; p < 4; p++)
        for (int r = 0; r < 25; r++)
            for (int c = 0; c < 40; c++) {
                smooth_field.set(p, r, c, int(40 * std::sin(r * 0.3 + c * 0.2 + p)));
                noise.set(p, r, c, int(rng() % 255) - 127);
            }
    for (int i = 0; i < 1000; i++) {
        smooth_field.bytes[size_t(4000 + i)] = uint8_t(i % 256);
        noise.bytes[size_t(4000 + i)] = uint8_t(rng());
    }
    put("LOGOS.M60", one_frame_pack({smooth_field, noise}));
    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    Pic A = frame(0), B = frame(1);
    const MotionRecord* recs[2] = {&smooth_field, &noise};
    // Every kernel the processor has gives the same bytes.
    const int best = smooth_set_kernel(99);
    // best is the value returned when asking for kernel 99, and it is restored after the loop
    // because the choice is global.
    for (int kernel = 0; kernel <= best; kernel++) {
        SCOPED_TRACE(kernel);
        smooth_set_kernel(kernel);
        testing::internal::CaptureStderr();
        ASSERT_EQ(smooth_prepare(sm, "LOGOS", 1, 0, 0, 0, 1, A.data(), B.data()), 2);
        testing::internal::GetCapturedStderr();
        for (int i = 1; i <= 2; i++) {
            const uint32_t* got = smooth_frame(sm, i);
            ASSERT_NE(got, nullptr);
            // Limits the report to five pixels per in-between, as a broken kernel could miss all
            // 64000.
            int bad = 0;
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 320; x++)
                    if (got[y * 320 + x] != ref_pixel(*recs[i - 1], A, B, x, y) && bad++ < 5)
                        ADD_FAILURE() << "in-between " << i << " at " << x << "," << y;
        }
    }
    smooth_set_kernel(best);
}

TEST_F(Reader, ZeroVectorsGiveFrameAOrBAndEdgesRepeatOrFadeToBlack) {
    // Weights 255 give A, 0 give B; a vector 10 pixels down reaches black
    // near the bottom, one 10 pixels up repeats the top row.
    put("LOGOS.M60", one_frame_pack({uniform(0, 0, 0, 0, 255), uniform(0, 0, 0, 0, 0), uniform(0, 40, 0, 40, 255),
                                     uniform(0, -40, 0, -40, 255)}));
    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    Pic A = frame(0), B = frame(1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(smooth_prepare(sm, "LOGOS", 1, 0, 0, 0, 1, A.data(), B.data()), 4);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(smooth_frame(sm, 0), nullptr);
    EXPECT_EQ(smooth_frame(sm, 5), nullptr);
    const uint32_t* fa = smooth_frame(sm, 1);
    const uint32_t* fb = smooth_frame(sm, 2);
    const uint32_t* down = smooth_frame(sm, 3);
    const uint32_t* up = smooth_frame(sm, 4);
    for (int i = 0; i < FRAME_PIXELS; i += 7) {
        ASSERT_EQ(fa[i], A[size_t(i)]) << i;
        ASSERT_EQ(fb[i], B[size_t(i)]) << i;
    }
    // A vector of 40 quarters is 10 pixels. Row 195 samples row 205, below the picture, and is
    // black; row 180 shows row 190. Upwards, row 4 samples row -6, which clamps to row 0, and row
    // 20 shows row 10.
    for (int x = 0; x < 320; x += 13) {
        EXPECT_EQ(down[195 * 320 + x], 0u);
        EXPECT_EQ(down[180 * 320 + x], A[size_t(190 * 320 + x)]);
        EXPECT_EQ(up[4 * 320 + x], A[size_t(x)]);
        EXPECT_EQ(up[20 * 320 + x], A[size_t(10 * 320 + x)]);
    }
}

// The 25 by 40 blocks get a border of one vertex on each side, so the mesh has 27 rows and 42
// columns, and block (r, c) is vertex (r + 1, c + 1). Block (3, 5) is vertex (4, 6) at x = 5 * 8 +
// 4 = 44 and y = 28, with weight 51 / 255 = 0.2.
TEST_F(Reader, MeshPutsInnerVerticesOnBlockCentres) {
    MotionRecord m = uniform(0, 0, 0, 0, 0);
    m.set(MOTION_AX, 0, 0, -8);    // 2 pixels left
    m.set(MOTION_BY, 24, 39, 12);  // 3 pixels down
    m.set(MOTION_WEIGHT, 3, 5, 51);
    put("LOGOS.M60", one_frame_pack({m}));
    SmoothPtr sm(smooth_new_motion(dir.path.c_str()));
    Pic A = frame(0), B = frame(1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(smooth_prepare(sm, "LOGOS", 1, 0, 0, 0, 1, A.data(), B.data()), 1);
    testing::internal::GetCapturedStderr();
    std::vector<WarpVertex> mesh(SMOOTH_MESH_VERTICES);
    const uint32_t *pa = nullptr, *pb = nullptr;
    EXPECT_EQ(smooth_motion_mesh(sm, 2, mesh.data(), &pa, &pb), 0);
    ASSERT_EQ(smooth_motion_mesh(sm, 1, mesh.data(), &pa, &pb), 1);
    // The mesh call hands back the caller's own frames and not copies, so they must stay alive
    // until the mesh is drawn.
    EXPECT_EQ(pa, A.data());
    EXPECT_EQ(pb, B.data());
    auto at = [&](int r, int c) { return mesh[size_t(r * SMOOTH_MESH_COLS + c)]; };
    EXPECT_FLOAT_EQ(at(0, 0).x, 0);
    EXPECT_FLOAT_EQ(at(0, 0).ua, -2.0f / 320);  // the border repeats block (0, 0)
    EXPECT_FLOAT_EQ(at(1, 1).x, 4);
    EXPECT_FLOAT_EQ(at(1, 1).y, 4);
    EXPECT_FLOAT_EQ(at(1, 1).ua, 2.0f / 320);
    EXPECT_FLOAT_EQ(at(26, 41).x, 320);
    EXPECT_FLOAT_EQ(at(26, 41).y, 200);
    // The corner lies at y = 200 and takes the 3 pixels of block (24, 39), so its coordinate goes
    // past 1. That block's own vertex (25, 40) is at 24 * 8 + 4 = 196 and samples 199.
    EXPECT_FLOAT_EQ(at(26, 41).vb, 203.0f / 200);
    EXPECT_FLOAT_EQ(at(25, 40).vb, 199.0f / 200);
    EXPECT_FLOAT_EQ(at(4, 6).wa, 0.2f);
    EXPECT_FLOAT_EQ(at(4, 6).x, 44);
    EXPECT_FLOAT_EQ(at(4, 6).y, 28);
}

}  // namespace
