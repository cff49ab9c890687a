// The camera: direct control, look-pick turns, automatic turns and their
// timing, tile loading, and the look script's grammar and poses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "freelook/freelook.h"
#include "kit/cinepak_enc.h"
#include "kit/bytes.h"

namespace {

// Each test, and in the table tests each case, gets its own initialised camera, so no turn or roll
// state carries over from one case to the next. The constructor uses EXPECT because gtest's ASSERT
// macros return from the enclosing function and do not compile in a constructor.
struct Camera {
    FreeLook fl{};
    Camera(int mode = 1) {
        EXPECT_EQ(fl_init(&fl), 0);
        fl.mode = mode;
    }
    ~Camera() { fl_free(&fl); }
};

// Folds the difference of two yaws into -1248 .. 1248, half of the 2496 units in a full circle.
// One correction is enough because both yaws lie in 0 .. 2495: from 5 to 2490 the raw 2485 becomes
// -11, a small turn left.
int wrap(int d) { return d > 1248 ? d - 2496 : d < -1248 ? d + 2496 : d; }

TEST(FlControl, RateControlClampsTurnAndPitch) {
    // The expected values treat (160, 100) as rest and ask for half the distance from it: x = 400
    // gives (400 - 160) / 2 = 120. Odd distances round toward zero, so x = 171 gives 11 / 2 = 5,
    // and 2494 + 5 wraps to 3. A smaller y raises the pitch.
    const struct { int yaw, pitch, x, y, want_yaw, want_pitch; } cases[] = {
        {100, 0, 400, 100, 180, 0},      // 120 units asked, 80 at most
        {100, 0, -200, 100, 20, 0},      // -180 asked, -80 at most
        {0, 0, 158, 100, 2495, 0},       // -1 wraps to 2495
        {0, 600, 160, -100, 0, 624},     // 700 clamps to 624
        {0, -600, 160, 300, 0, -624},
        {2494, 10, 171, 90, 3, 15},      // 5 right across the seam, 5 up
    };
    for (const auto& k : cases) {
        Camera c;
        fl_view_set(&c.fl, k.yaw, k.pitch, 0);
        int32_t xy[2] = {k.x, k.y};
        fl_control(&c.fl, xy);
        EXPECT_EQ(c.fl.yaw, k.want_yaw) << k.x << "," << k.y;
        EXPECT_EQ(c.fl.pitch, k.want_pitch) << k.x << "," << k.y;
    }
}

TEST(FlControl, FlightBanksWithTheTurnAndSwaysAtRest) {
    Camera c(2);
    fl_view_set(&c.fl, 0, 0, 0);
    int32_t right[2] = {160 + 54, 100};  // 2 degrees a step
    double roll_deg = 0;
    for (int i = 0; i < 20; i++) {
        fl_control(&c.fl, right);
        roll_deg = c.fl.roll * 360.0 / 2496;
    }
    // One unit is about 0.144 degrees, so the tolerance accepts the whole-unit rolls on either
    // side of 8 degrees: 55 (7.93) and 56 (8.08).
    EXPECT_NEAR(roll_deg, 8.0, 0.1);  // four times the rate once the ramp is over
    EXPECT_EQ(c.fl.yaw, 20 * 14);  // each step rounds 2 degrees (13.9 units) to whole units
    // Resting: the roll settles into a sway of at most 5 degrees.
    int32_t rest[2] = {160, 100};
    double lo = 99, hi = -99;
    for (int i = 0; i < 400; i++) {
        fl_control(&c.fl, rest);
        // The first 201 steps are skipped so that the bank left over from the turn does not count
        // as sway. The remaining 199 must be enough for the sway to reach both of its extremes.
        if (i > 200) {
            lo = std::min(lo, c.fl.roll * 360.0 / 2496);
            hi = std::max(hi, c.fl.roll * 360.0 / 2496);
        }
    }
    EXPECT_NEAR(hi, 5.0, 0.2);
    EXPECT_NEAR(lo, -5.0, 0.2);
}

TEST(FlTurn, LookPickLengthEndsOnTheSegmentGrid) {
    // The length is the remainder of frames_left on a grid of 15 (mode 1) or 5 (modes 2 and 3),
    // plus one grid step when the remainder is below 5. So 37 in mode 1 gives 7, while 31 leaves 1
    // and becomes 16.
    const struct { int frames_left, mode, len; } cases[] = {
        {37, 1, 7}, {37, 2, 7}, {31, 1, 16}, {31, 2, 6}, {31, 3, 6}, {0, 1, 15}, {4, 1, 19}, {20, 1, 5}, {0, 3, 5},
    };
    for (const auto& k : cases) {
        Camera c(k.mode);
        EXPECT_EQ(fl_turn_begin(&c.fl, 0, 0, 0, k.frames_left), k.len) << k.frames_left << " mode " << k.mode;
    }
    for (int mode : {1, 2, 3})
        for (int f = 0; f < 100; f++) {
            Camera c(mode);
            int len = fl_turn_begin(&c.fl, 0, 0, 0, f);
            int grid = mode == 1 ? 15 : 5;
            // f - len is what remains of the segment after the turn and must be a multiple of the
            // grid. It goes negative when the turn outlasts the segment: f = 4 in mode 1 gives 4 -
            // 19 = -15, which is still on the grid.
            EXPECT_EQ(((f - len) % grid + grid) % grid, 0) << f;
            EXPECT_GE(len, 5);
            EXPECT_LE(len, mode == 1 ? 19 : 9);
        }
}

TEST(FlTurn, LookPickTakesTheShortWayAndArrivesOnTheLastStep) {
    for (int mode : {1, 2}) {
        Camera c(mode);
        fl_view_set(&c.fl, 100, 0, 40);
        int len = fl_turn_begin(&c.fl, 1400, 300, 400, 37);  // 1300 to the right
        EXPECT_EQ(c.fl.turn_dyaw, -1196);
        int prev = 100, steps = 0;
        for (int left = len - 1; left >= 0; left--) {
            EXPECT_EQ(fl_turn_step(&c.fl), left);
            steps++;
            // The way left from 100 passes 0 and goes on from 2495, so a raw difference would look
            // like a large jump right at the seam; wrap() keeps its true sign.
            EXPECT_LE(wrap(c.fl.yaw - prev), 0) << "turns left only";
            prev = c.fl.yaw;
        }
        EXPECT_EQ(steps, len);
        EXPECT_EQ(c.fl.yaw, 1400);
        EXPECT_EQ(c.fl.pitch, 300);
        EXPECT_EQ(c.fl.roll, mode == 2 ? 100 : 40);  // roll4 / 4 in modes 2 and 3 only
        // A step after arrival must be harmless: it reports 0 left again and the yaw stays on the
        // target.
        EXPECT_EQ(fl_turn_step(&c.fl), 0);
        EXPECT_EQ(c.fl.yaw, 1400);
    }
}

TEST(FlTurn, LinearAutoTurnArrivesWhenTheSegmentEnds) {
    Camera c(1);
    fl_view_set(&c.fl, 2400, -100, 0);
    fl_turn_reset(&c.fl);
    // f is the number of frames left. The first call, at 20, still gives the starting pose (200 -
    // 296 = -96, which is 2400), and the call at 0 gives the target. The yaw covers 296 units to
    // the right across the seam.
    for (int f = 20; f >= 0; f--) {
        EXPECT_EQ(fl_auto_turn(&c.fl, 200, 50, 0, f), 1);
        // The pose is the target minus the share of the distance still to go.
        EXPECT_EQ(c.fl.yaw, ((200 - 296 * f / 20) % 2496 + 2496) % 2496) << f;
        // The share still to go is cut toward zero: at f = 19 it is 150 * 19 / 20 = 142, so the
        // pitch is -92.
        EXPECT_EQ(c.fl.pitch, 50 - 150 * f / 20) << f;
    }
}

TEST(FlTurn, EasedAutoTurnStartsAsLateAsPossible) {
    for (int mode : {2, 3}) {
        Camera c(mode);
        fl_view_set(&c.fl, 0, 0, 0);
        fl_turn_reset(&c.fl);
        const int target = (int)std::lround(100 * 2496 / 360.0);  // 100 degrees: 18 steps
        int started = -1;
        for (int f = 30; f >= 0; f--) {
            int moved = fl_auto_turn(&c.fl, target, 0, 8, f);
            if (moved && started < 0) started = f;
            EXPECT_EQ(moved, f <= 18 ? 1 : 0) << f;
        }
        EXPECT_EQ(started, 18);
        // The calls from f = 18 down to f = 0 make 19, one more than the frame count at which the
        // turn started.
        EXPECT_EQ(c.fl.ease_len, 19);
        EXPECT_EQ(c.fl.yaw, target);
        EXPECT_EQ(c.fl.roll, 2);
    }
}

// Builds a tile slot in memory: the coded length as a little-endian word at byte 0, the coded
// picture from byte 68, zeros elsewhere. The picture must fit in the FL_TILE_SLOT - 68 bytes that
// remain.
std::vector<uint8_t> tile_slot(int w, int h, uint32_t rgb) {
    std::vector<uint32_t> px(size_t(w) * h, rgb);
    CinepakEncoder enc;
    std::vector<uint8_t> coded;
    EXPECT_EQ(cinepak_enc_init(&enc, w, h, nullptr), 0);
    EXPECT_EQ(cinepak_enc_frame(&enc, px.data(), 1, &coded), 0);
    cinepak_enc_free(&enc);
    std::vector<uint8_t> slot(FL_TILE_SLOT, 0);
    kit::put_le32(slot.data(), uint32_t(coded.size()));
    std::copy(coded.begin(), coded.end(), slot.begin() + 68);
    return slot;
}

TEST(FlTiles, LoadsIntoItsRowsOrFailsWithoutTouching) {
    Camera c;
    std::vector<uint8_t> good = tile_slot(128, 128, 0x20c040), wide = tile_slot(160, 128, 0x20c040);
    ASSERT_LE(wide.size(), size_t(FL_TILE_SLOT));
    EXPECT_EQ(fl_load_tile(&c.fl, 3, good.data(), good.size()), 0);
    // Tiles are stored in reverse order, 128 * 128 = 16384 pixels each, so tile 3 is block 92. The
    // mask drops the top byte, leaving only the colour.
    auto px = [&](int tile, int row) { return c.fl.tiles[size_t(95 - tile) * 16384 + size_t(row) * 128 + 5] & 0xffffff; };
    // The codec is lossy, so green is compared with some slack. Rows 0 and 127 together show that
    // the tile fills its block from first to last row.
    EXPECT_NEAR(int(px(3, 0) >> 8 & 0xff), 0xc0, 8);
    EXPECT_NEAR(int(px(3, 127) >> 8 & 0xff), 0xc0, 8);
    std::vector<uint8_t> short_len = good;
    kit::put_le32(short_len.data(), 9);
    // Rejected in turn: indices outside 0 .. 95, a picture that is not 128 wide, a slot with only
    // 9 bytes after the header, a stated length of 9, and a slot cut off 20 bytes into the
    // picture. Tile 4 is never loaded, so it must still read 0.
    const struct { int index; const std::vector<uint8_t>* slot; size_t size; } bad[] = {
        {96, &good, good.size()}, {-1, &good, good.size()}, {4, &wide, wide.size()},
        {4, &good, 77}, {4, &short_len, short_len.size()}, {4, &good, 68 + 20},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(fl_load_tile(&c.fl, b.index, b.slot->data(), b.size), -1) << b.index << " " << b.size;
        EXPECT_EQ(px(4, 0), 0u);
    }
}

TEST(FlScript, Grammar) {
    // On failure, count still tells how many poses were accepted before the error. A fourth number
    // rejects its own pose, but a stray character after a complete pose fails with that pose
    // already counted. Blanks may precede a number but not follow it, and a single closing
    // semicolon is allowed.
    const struct {
        const char* text;
        int rc, count, pan;
        std::vector<int32_t> first;  // the first pose, when any
    } cases[] = {
        {"10,20", 0, 1, 0, {10, 20, 0}},
        {"10,20,30;40,50", 0, 2, 0, {10, 20, 30}},
        {"10,20;", 0, 1, 0, {10, 20, 0}},
        {" 1,\t-2, +3", 0, 1, 0, {1, -2, 3}},
        {"-5,900", 0, 1, 0, {-5, 900, 0}},
        {"pan", 0, 0, 8, {}},
        {"panorama", 0, 0, 8, {}},
        {"pan:-12", 0, 0, -12, {}},
        {"pan: 30", 0, 0, 30, {}},
        {"pan:0", -1, 0, 0, {}},
        {"pan:x", -1, 0, 0, {}},
        {"", -1, 0, 0, {}},
        {"10", -1, 0, 0, {}},
        {"10;20,30", -1, 0, 0, {}},
        {"10,20,30,40", -1, 0, 0, {}},
        {"10,20 x", -1, 1, 0, {10, 20, 0}},
        {"10,20 ", -1, 1, 0, {10, 20, 0}},
        {"10 ,20", -1, 0, 0, {}},
        {"10,,20", -1, 0, 0, {}},
        {"10,20;;", -1, 1, 0, {10, 20, 0}},
        {"10,20;x", -1, 1, 0, {10, 20, 0}},
        {"1,2;3,4,5,6", -1, 1, 0, {1, 2, 0}},
        {"0x10,5", -1, 0, 0, {}},
        {";", -1, 0, 0, {}},
        {",1", -1, 0, 0, {}},
        {"a,b", -1, 0, 0, {}},
    };
    for (const auto& k : cases) {
        LookScript s;
        // The filler makes a count or pan that the parser leaves unset show up as a wrong value,
        // on the failing inputs too.
        std::memset(&s, 0x55, sizeof s);
        EXPECT_EQ(fl_script_parse(&s, k.text), k.rc) << '"' << k.text << '"';
        EXPECT_EQ(s.count, k.count) << k.text;
        EXPECT_EQ(s.pan, k.pan) << k.text;
        if (!k.first.empty()) {
            EXPECT_EQ(std::vector<int32_t>(s.poses[0], s.poses[0] + 3), k.first) << k.text;
        }
    }
    // 70 poses keep the first 64.
    std::string many;
    // Poses beyond the 64th are dropped without an error, so the result is still 0 and the last
    // one kept is "63,-63".
    for (int i = 0; i < 70; i++) many += std::to_string(i) + "," + std::to_string(-i) + ";";
    LookScript s;
    EXPECT_EQ(fl_script_parse(&s, many.c_str()), 0);
    EXPECT_EQ(s.count, 64);
    EXPECT_EQ(s.poses[63][0], 63);
    EXPECT_EQ(s.poses[63][1], -63);
}

TEST(FlScript, PosesPerTick) {
    Camera c;
    LookScript s;
    ASSERT_EQ(fl_script_parse(&s, "0,0;100,0;-10,900,7"), 0);
    // Each tick takes the next pose and the last one then holds. The start pose 1, 2, 3 passed in
    // plays no part when the script lists poses. Yaw is wrapped, -10 to 2486.
    const struct { int tick, yaw, pitch, roll; } poses[] = {
        {0, 0, 0, 0}, {1, 100, 0, 0}, {2, 2486, 900, 7}, {3, 2486, 900, 7}, {500, 2486, 900, 7},
    };
    for (const auto& p : poses) {
        fl_script_pose(&c.fl, &s, p.tick, 1, 2, 3);
        EXPECT_EQ(c.fl.yaw, p.yaw) << p.tick;
        EXPECT_EQ(c.fl.pitch, p.pitch) << p.tick;  // not clamped
        EXPECT_EQ(c.fl.roll, p.roll) << p.tick;
    }
    ASSERT_EQ(fl_script_parse(&s, "pan:-12"), 0);
    // A pan starts from the pose passed in and changes the yaw alone: 5 - 12 * 1 = -7, which wraps
    // to 2489.
    fl_script_pose(&c.fl, &s, 1, 5, 700, 9);
    EXPECT_EQ(c.fl.yaw, 2489);
    EXPECT_EQ(c.fl.pitch, 700);
    EXPECT_EQ(c.fl.roll, 9);
    // A huge rate over many ticks still lands in 0 .. 2495.
    ASSERT_EQ(fl_script_parse(&s, "pan:2147483647"), 0);
    // Rate times tick is about 2.1e15 here, far beyond 32 bits, so the product needs wider
    // arithmetic or reducing first.
    fl_script_pose(&c.fl, &s, 1000000, 0, 0, 0);
    EXPECT_GE(c.fl.yaw, 0);
    EXPECT_LT(c.fl.yaw, 2496);
    // An empty script leaves the pose alone.
    LookScript none{};
    fl_view_set(&c.fl, 11, 22, 33);
    // The zeros passed as the start pose must not be applied either, so the yaw stays 11.
    fl_script_pose(&c.fl, &none, 4, 0, 0, 0);
    EXPECT_EQ(c.fl.yaw, 11);
}

}  // namespace
