// The renderer against a picture worked out independently: every pixel's
// ray is intersected with the cube and turned into a face position, and the
// texel the renderer drew there must show (nearly) the same spot. Texels
// carry their own address (tile, u, v), so a rendered pixel says where on
// the cube it came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "freelook/freelook.h"

namespace {

constexpr int W = FRAME_W, H = FRAME_H;

uint32_t code(int tile, int u, int v) { return 0xFF000000u | uint32_t(tile) << 16 | uint32_t(v) << 8 | uint32_t(u); }

struct Panorama {
    FreeLook fl{};
    Panorama() {
        EXPECT_EQ(fl_init(&fl), 0);
        for (int n = 0; n < FL_TILES; n++)
            for (int v = 0; v < 128; v++)
                for (int u = 0; u < 128; u++) fl.tiles[size_t(95 - n) * 16384 + size_t(127 - v) * 128 + size_t(u)] = code(n, u, v);
    }
    ~Panorama() { fl_free(&fl); }
};

struct Dir {
    double x, y, z;
};

Dir normalise(Dir d) {
    double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / n, d.y / n, d.z / n};
}

// The world point on the cube (half-size 2048) of texel (u, v) of a tile,
// with u and v counted 0 .. 127 across the quad.
Dir texel_point(int tile, double u, double v) {
    int face = tile / 16, q = tile % 16;
    double g = 1024.0 * (q % 4 + u / 127.0) - 2048.0, h = 2048.0 - 1024.0 * (q / 4 + v / 127.0);
    switch (face) {
    case 0: return {g, h, 2048};
    case 1: return {-2048, h, g};
    case 2: return {-g, h, -2048};
    case 3: return {2048, h, -g};
    case 4: return {g, -2048, h};
    default: return {g, 2048, -h};
    }
}

// The view direction through pixel (px, py) for a pose, built from three
// plain rotations (yaw about +y, pitch about the camera's x axis, roll about
// its z axis) instead of the renderer's matrix.
Dir pixel_ray(int yaw, int pitch, int roll, int fov, int px, int py) {
    const double unit = 2 * M_PI / 2496;
    double f = 160.0 / std::tan(fov * M_PI / 92160.0);
    Dir d{(px - 160) / f, (py - 100) / f, 1.0};
    // Undo the roll: the picture turns counter-clockwise for positive roll.
    double r = roll * unit;
    d = {d.x * std::cos(r) - d.y * std::sin(r), d.x * std::sin(r) + d.y * std::cos(r), d.z};
    // Pitch up (positive) lifts the view toward -y.
    double p = pitch * unit;
    d = {d.x, d.y * std::cos(p) - d.z * std::sin(p), d.y * std::sin(p) + d.z * std::cos(p)};
    // Yaw turns from +z toward +x.
    double a = yaw * unit;
    d = {d.x * std::cos(a) + d.z * std::sin(a), d.y, -d.x * std::sin(a) + d.z * std::cos(a)};
    return normalise(d);
}

struct Result {
    int worst_x = -1, worst_y = -1;
    double worst = 0;  // largest angle between the drawn texel and the ray, radians
    int black = 0;
};

Result compare(const FreeLook& fl, const std::vector<uint32_t>& frame) {
    Result r;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint32_t c = frame[size_t(y) * W + x];
            if (c == 0) {
                r.black++;
                continue;
            }
            int tile = int(c >> 16 & 0xff), v = int(c >> 8 & 0xff), u = int(c & 0xff);
            Dir p = normalise(texel_point(tile, u, v));
            Dir d = pixel_ray(fl.yaw, fl.pitch, fl.roll, fl.fov, x, y);
            double dot = std::fmin(1.0, p.x * d.x + p.y * d.y + p.z * d.z);
            double angle = std::acos(dot);
            if (angle > r.worst) {
                r.worst = angle;
                r.worst_x = x;
                r.worst_y = y;
            }
        }
    return r;
}

std::vector<uint32_t> render(const FreeLook& fl) {
    std::vector<uint32_t> frame(size_t(W) * H, 0xdeadbeef);
    fl_render(&fl, frame.data());
    return frame;
}

struct Pose {
    const char* what;
    int yaw, pitch, roll, fov;
};

// One pixel is 1/277 radian at the default field of view and a texel at
// most 1/256; a drawn texel may sit a little over half a texel and half a
// pixel from the exact spot.
constexpr double kTolerance = 0.0045;

TEST(FlRender, MatchesAnIndependentRayCastAtFacesEdgesCornersAndLimits) {
    Panorama pano;
    const Pose poses[] = {
        {"face 0", 0, 0, 0, 15360},         {"face 3", 624, 0, 0, 15360},
        {"face 2", 1248, 0, 0, 15360},      {"face 1", 1872, 0, 0, 15360},
        {"top face", 0, 624, 0, 15360},     {"bottom face", 300, -624, 0, 15360},
        {"edge 0|3", 312, 0, 0, 15360},     {"edge 1|0", 2184, 0, 0, 15360},
        {"edge to the top", 100, 312, 0, 15360}, {"corner 0|3|top", 312, 250, 0, 15360},
        {"corner 2|1|bottom", 1560, -250, 0, 15360},
        {"roll", 90, 40, 300, 15360},       {"roll and pitch limit", 700, 624, -500, 15360},
        {"narrow", 2000, 100, 0, 7680},     {"wide", 1000, -100, 50, 23040},
    };
    for (const Pose& p : poses) {
        SCOPED_TRACE(p.what);
        fl_view_set(&pano.fl, p.yaw, p.pitch, p.roll);
        pano.fl.fov = p.fov;
        Result r = compare(pano.fl, render(pano.fl));
        EXPECT_EQ(r.black, 0);
        EXPECT_LT(r.worst, kTolerance) << "at pixel " << r.worst_x << "," << r.worst_y;
    }
}

TEST(FlRender, GatheredBlocksDrawTheSamePixelsAsSinglePixels) {
    Panorama pano;
    const int was = fl_set_gather(1);
    for (int i = 0; i < 64; i++) {
        fl_view_set(&pano.fl, i * 157 % 2496, (i * 97 % 1249) - 624, (i * 53 % 801) - 400);
        pano.fl.fov = 4000 + i * 613;
        fl_set_gather(1);
        const std::vector<uint32_t> gathered = render(pano.fl);
        fl_set_gather(0);
        ASSERT_TRUE(render(pano.fl) == gathered) << "pose " << i;
    }
    fl_set_gather(was);
}

TEST(FlRender, ConstantPanFollowsTheScript) {
    Panorama pano;
    LookScript script;
    ASSERT_EQ(fl_script_parse(&script, "pan:-37"), 0);
    for (int tick = 0; tick < 40; tick++) {
        SCOPED_TRACE(tick);
        fl_script_pose(&pano.fl, &script, tick, 100, 60, 0);
        EXPECT_EQ(pano.fl.yaw, ((100 - 37 * tick) % 2496 + 2496) % 2496);
        Result r = compare(pano.fl, render(pano.fl));
        EXPECT_EQ(r.black, 0);
        EXPECT_LT(r.worst, kTolerance) << "at pixel " << r.worst_x << "," << r.worst_y;
    }
}

// A look script may give any word as a pose, -2^31 included; the view turns
// by the pose's angle, whatever number of whole turns it holds.
TEST(FlRender, ScriptedPosesOfAnyWordMatchTheRayCast) {
    Panorama pano;
    for (const char* text : {"0,-2147483648,-2147483648", "1248,2147483647,-2147483648", "-1,-2147483648", "7,5,2147483647"}) {
        SCOPED_TRACE(text);
        LookScript script;
        ASSERT_EQ(fl_script_parse(&script, text), 0);
        fl_script_pose(&pano.fl, &script, 0, 0, 0, 0);
        Result r = compare(pano.fl, render(pano.fl));
        EXPECT_EQ(r.black, 0);
        EXPECT_LT(r.worst, kTolerance) << "at pixel " << r.worst_x << "," << r.worst_y;
    }
}

// Known pixels, without any reference renderer.
TEST(FlRender, KnownPixels) {
    Panorama pano;
    auto at = [&](int x, int y) { return render(pano.fl)[size_t(y) * W + x]; };
    auto tile_of = [](uint32_t c) { return int(c >> 16 & 0xff); };
    // Straight ahead: the centre of face 0, where tiles 5 (lower left),
    // 6 (lower right), 9 (upper left) and 10 (upper right) meet.
    fl_view_set(&pano.fl, 0, 0, 0);
    std::vector<uint32_t> f = render(pano.fl);
    const struct { int x, y, tile, u, v; } centre[] = {
        {159, 99, 9, 126, 1}, {161, 99, 10, 1, 1}, {159, 101, 5, 126, 126}, {161, 101, 6, 1, 126},
    };
    for (const auto& k : centre) {
        uint32_t c = f[size_t(k.y) * W + k.x];
        EXPECT_EQ(tile_of(c), k.tile) << k.x << "," << k.y;
        EXPECT_NEAR(int(c & 0xff), k.u, 1) << k.x << "," << k.y;
        EXPECT_NEAR(int(c >> 8 & 0xff), k.v, 1) << k.x << "," << k.y;
    }
    EXPECT_TRUE(tile_of(f[100 * W + 160]) == 5 || tile_of(f[100 * W + 160]) == 6 || tile_of(f[100 * W + 160]) == 9 ||
                tile_of(f[100 * W + 160]) == 10);
    // Pitch +624 looks straight at face 4 (tiles 64 .. 79), -624 at face 5.
    fl_view_set(&pano.fl, 0, 624, 0);
    EXPECT_EQ(tile_of(at(159, 99)) / 16, 4);
    fl_view_set(&pano.fl, 0, -624, 0);
    EXPECT_EQ(tile_of(at(159, 99)) / 16, 5);
    // A quarter turn right shows face 3; a half turn face 2.
    fl_view_set(&pano.fl, 624, 0, 0);
    EXPECT_EQ(tile_of(at(159, 99)), 48 + 9);
    fl_view_set(&pano.fl, 1248, 0, 0);
    EXPECT_EQ(tile_of(at(159, 99)), 32 + 9);
    // A quarter roll counter-clockwise: the top of face 0 (quad row 3) is
    // now at the left of the picture, its bottom (row 0) at the right, its
    // left half below the centre and its right half above.
    fl_view_set(&pano.fl, 0, 0, 624);
    f = render(pano.fl);
    EXPECT_EQ(tile_of(f[99 * W + 5]) / 4, 3);
    EXPECT_EQ(tile_of(f[99 * W + 315]) / 4, 0);
    EXPECT_EQ(tile_of(f[195 * W + 159]) % 4, 1);
    EXPECT_EQ(tile_of(f[5 * W + 159]) % 4, 2);
}

TEST(FlRender, FacesBehindTheCameraDrawNothing) {
    Panorama pano;
    const struct { int yaw, pitch, hidden_face; } cases[] = {
        {0, 0, 2}, {1248, 0, 0}, {624, 0, 1}, {1872, 0, 3}, {0, 624, 5}, {0, -624, 4},
    };
    for (const auto& k : cases) {
        fl_view_set(&pano.fl, k.yaw, k.pitch, 0);
        std::vector<uint32_t> f = render(pano.fl);
        int seen = 0;
        for (uint32_t c : f) seen += int(c >> 16 & 0xff) / 16 == k.hidden_face;
        EXPECT_EQ(seen, 0) << k.yaw << "," << k.pitch;
    }
    // An empty object renders black and does not crash.
    FreeLook empty{};
    std::vector<uint32_t> f(size_t(W) * H, 7);
    fl_render(&empty, f.data());
    for (uint32_t c : f) ASSERT_EQ(c, 0u);
}

// A field of view of 0 or one wrapping past 180 degrees must not crash and
// leaves only clipped, bounded drawing.
TEST(FlRender, ExtremeFieldsOfViewStayInsideTheFrame) {
    Panorama pano;
    for (int fov : {0, 1, 46079, 46080, 46081, 92160, -15360, 2000000000}) {
        pano.fl.fov = fov;
        fl_view_set(&pano.fl, 17, 33, 5);
        std::vector<uint32_t> f(size_t(W) * H + 64, 0x12345678);
        fl_render(&pano.fl, f.data());
        for (size_t i = size_t(W) * H; i < f.size(); i++) ASSERT_EQ(f[i], 0x12345678u) << fov;
    }
}

}  // namespace
