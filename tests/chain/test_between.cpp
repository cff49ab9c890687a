// In-between pictures of the chain: the next tick's sprites recorded at the
// end of a tick, sprites moved to interpolated positions over an in-between
// video picture, what is never moved, target box offsets and the gameplay
// layer's pixels kept in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "chain/chain.h"
#include "chain/chain_internal.h"
#include "chain/chain_fixture.h"
#include "kit/fg_writer.h"
#include "support/testutil.h"

namespace {

// One sprite of a frame: actor id, palette index, left column and rows above
// the bottom edge; 4 x 4 pixels.
struct Spr {
    int id, index, x, y;
};

FgEntry square(const Spr& s) {
    FgEntry e;
    e.sprite.id = int16_t(s.id);
    e.sprite.kind = SPRITE_KIND_ACTOR1;
    e.sprite.x = int16_t(s.x);
    e.sprite.y = int16_t(s.y);
    e.sprite.width = e.sprite.height = 4;
    std::vector<uint8_t> px(16, uint8_t(s.index));
    e.picture = fg_encode_picture(px.data(), 4, 4);
    return e;
}

// Frame f of a group: sprite 1 moves 20 pixels right and 10 up per frame,
// sprite 2 jumps 60 pixels, two sprites share actor 3.
std::vector<FgEntry> frame_sprites(int f) {
    std::vector<Spr> s = {{1, 100, 20 + 20 * f, 30 + 10 * f}, {2, 150, 10 + 60 * f, 150}, {3, 200, 200, 60 + 8 * f},
                          {3, 250, 260, 60 + 8 * f}};
    std::vector<FgEntry> out;
    for (const Spr& x : s) out.push_back(square(x));
    return out;
}

class Between : public ::testing::Test {
protected:
    bft::TempDir dir;
    Chain* c = nullptr;
    std::vector<uint32_t> black = std::vector<uint32_t>(FRAME_PIXELS, 0), out = std::vector<uint32_t>(FRAME_PIXELS);

    void SetUp() override {
        L96Builder b = cfx::archive("SPRITES");
        for (int seg = 0; seg < 2; seg++) {
            L96Segment& s = cfx::video_segment(b, 0, 2, seg == 0 ? 1 : -1, 0x000000);
            for (L96Group& g : s.groups) {
                std::vector<std::vector<FgEntry>> frames;
                for (int f = 0; f < 5; f++) frames.push_back(frame_sprites(f));
                g.foreground = fg_write_chunk(frames);
            }
        }
        ASSERT_TRUE(cfx::write(b, dir.path, "SPRITES"));
        ChainOptions o;
        o.data_dir = dir.path.c_str();
        o.name = "SPRITES";
        c = chain_open(o);
        ASSERT_NE(c, nullptr);
    }
    void TearDown() override { chain_close(c); }

    void step() {
        int produced = 0;
        ASSERT_EQ(chain_fill(c, 10, nullptr, nullptr), 0);
        ASSERT_EQ(chain_step(c, &produced, nullptr, nullptr), 1);
    }
    // Left column and rows above the bottom of the pixels of one palette
    // index in out; INT_MIN when there are none.
    void where(int index, int* x, int* y) {
        const uint32_t colour = c->colours.colours[index] & 0xFFFFFF;
        *x = *y = INT_MIN;
        int bottom = -1;
        for (int r = 0; r < FRAME_H; r++)
            for (int col = 0; col < FRAME_W; col++)
                if ((out[size_t(r * FRAME_W + col)] & 0xFFFFFF) == colour) {
                    if (*x == INT_MIN || col < *x) *x = col;
                    bottom = std::max(bottom, r);
                }
        if (bottom >= 0) *y = FRAME_H - 1 - bottom;
    }
};

TEST_F(Between, SpritesMoveToTheirInterpolatedPositionsAndFarJumpsStay) {
    step();  // frame 0 shown; frame 1 follows in the group
    ASSERT_EQ(chain_between_kind(c), 1);
    ASSERT_EQ(c->next_count, 4);
    EXPECT_EQ(chain_draw_between(c, nullptr, out.data(), 0.5f), 0);  // kind 1 needs a source
    struct Case {
        float t;
        int x1, y1;  // sprite 1
    };
    for (Case k : {Case{0.0f, 20, 30}, Case{0.25f, 25, 32}, Case{0.5f, 30, 35}, Case{0.75f, 35, 37}, Case{1.0f, 40, 40},
                   Case{1.5f, 40, 40}}) {
        SCOPED_TRACE(k.t);
        ASSERT_EQ(chain_draw_between(c, black.data(), out.data(), k.t), 1);
        int x, y;
        where(100, &x, &y);
        EXPECT_EQ(x, k.x1);
        EXPECT_EQ(y, k.y1);
        where(150, &x, &y);  // 60 pixels is a jump: drawn where it is
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 150);
        where(200, &x, &y);  // shared actor ids never move
        EXPECT_EQ(y, 60);
        where(250, &x, &y);
        EXPECT_EQ(y, 60);
        float dx = 0, dy = 0;
        EXPECT_EQ(chain_between_offset(c, 1, &dx, &dy, k.t), k.t > 0 ? 1 : 0);
        EXPECT_FLOAT_EQ(dx, float(k.x1 - 20));
        EXPECT_FLOAT_EQ(dy, float(30 - k.y1));  // screen rows grow downward
        EXPECT_EQ(chain_between_offset(c, 2, &dx, &dy, k.t), 0);
        EXPECT_EQ(chain_between_offset(c, 3, &dx, &dy, k.t), 0);
    }
    // The source is the in-between video under the sprites.
    std::vector<uint32_t> grey(FRAME_PIXELS, 0x404040);
    ASSERT_EQ(chain_draw_between(c, grey.data(), out.data(), 0.5f), 1);
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x404040u);
}

TEST_F(Between, TheNextGroupOfTheSameSegmentGivesItsFirstFrame) {
    for (int i = 0; i < 5; i++) step();  // the last frame of group 0
    ASSERT_EQ(chain_between_kind(c), 1);
    ASSERT_EQ(c->next_count, 4);
    EXPECT_EQ(c->next[0][1], 20);  // sprite 1 back at frame 0's place: a jump of 80 pixels
    ASSERT_EQ(chain_draw_between(c, black.data(), out.data(), 0.5f), 1);
    int x, y;
    where(100, &x, &y);
    EXPECT_EQ(x, 100);
}

TEST_F(Between, NothingMovesAcrossASegmentEnd) {
    for (int i = 0; i < 10; i++) step();  // the last frame of segment 0
    EXPECT_EQ(c->next_count, -1);
    EXPECT_EQ(chain_between_kind(c), 0);
    EXPECT_EQ(chain_draw_between(c, black.data(), out.data(), 0.5f), 0);
    float dx = 1, dy = 1;
    EXPECT_EQ(chain_between_offset(c, 1, &dx, &dy, 0.5f), 0);
    EXPECT_EQ(dx, 0.0f);
}

TEST_F(Between, PixelsTheGameplayLayerDrewStayInEveryInBetween) {
    step();
    chain_frame(c);  // the tick's picture is asked for (its sprites drawn), as a window does
    // An explosion drawn into the tick's scene, not into the video.
    std::memcpy(c->pics.scene_buf, c->pics.scene, sizeof c->pics.scene_buf);
    for (int i = 1000; i < 1100; i++) c->pics.scene_buf[i] = 0xFFF0A000u;
    c->pics.scene = c->pics.scene_buf;
    std::vector<uint32_t> layer(FRAME_PIXELS, 0x12345678);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        ASSERT_EQ(chain_draw_between(c, black.data(), out.data(), t), 1);
        EXPECT_EQ(out[1050], 0xFFF0A000u);
        EXPECT_EQ(out[5000] & 0xFFFFFF, 0u);
        ASSERT_EQ(chain_between_layer(c, black.data(), layer.data(), t), 1);
        EXPECT_EQ(layer[1050], 0xFFF0A000u);
        EXPECT_EQ(layer[5000], 0u);  // the source, copied
    }
}

}  // namespace

namespace {

// A chain opened at a free-look segment of six groups (a lead-in segment
// carries the panorama); null when it cannot be made.
Chain* open_look(const bft::TempDir& dir) {
    L96Builder b = cfx::archive("LOOKB", {"LEVEL06"});
    L96Segment& lead = cfx::video_segment(b, 0, 20, 1, 0x000000);
    l96w_put_panorama(lead, cfx::panorama(0x00ff00));
    L96Segment& look = cfx::blank_segment(b, 6, 4, -1);
    look.rec.look_mode = 1;
    look.rec.fov = 15360;
    if (!cfx::write(b, dir.path, "LOOKB")) return nullptr;
    ChainOptions o;
    o.data_dir = dir.path.c_str();
    o.name = "LOOKB";
    o.segment = 1;
    o.one_level = 1;
    return chain_open(o);
}

bool step_quietly(Chain* c) {
    int produced = 0;
    testing::internal::CaptureStderr();
    bool ok = chain_fill(c, 10, nullptr, nullptr) == 0 && chain_step(c, &produced, nullptr, nullptr) == 1;
    testing::internal::GetCapturedStderr();
    return ok;
}

// Free look: the view between two ticks is rendered from the pose between
// theirs, the short way round across yaw 0.
TEST(BetweenLook, CameraTurnsTheShortWayAcrossTheSeam) {
    bft::TempDir dir;
    Chain* c = open_look(dir);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(step_quietly(c));
    ASSERT_EQ(chain_between_kind(c), 2);
    // The tick's picture decodes the panorama; then one whose every texel
    // differs takes its place, so that the view shows the yaw.
    ASSERT_NE(chain_frame(c), nullptr);
    ASSERT_NE(c->look.fl.tiles, nullptr);
    for (size_t i = 0; i < size_t(FL_TEX_W) * FL_TEX_H; i++) c->look.fl.tiles[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const int keep[3] = {c->look.fl.yaw, c->look.fl.pitch, c->look.fl.roll};
    c->pose_start[0] = 2490;
    c->pose_end[0] = 10;
    c->pose_start[1] = c->pose_end[1] = 0;
    c->pose_start[2] = c->pose_end[2] = 0;
    std::vector<uint32_t> out(FRAME_PIXELS), ref(FRAME_PIXELS), other(FRAME_PIXELS);
    ASSERT_EQ(chain_draw_between(c, nullptr, out.data(), 0.5f), 1);
    EXPECT_EQ(c->look.fl.yaw, keep[0]);  // the view's own pose is kept
    EXPECT_EQ(c->look.fl.pitch, keep[1]);
    EXPECT_EQ(c->look.fl.roll, keep[2]);
    auto render = [&](int yaw, std::vector<uint32_t>& into) {
        c->look.fl.yaw = yaw;
        c->look.fl.pitch = 0;
        c->look.fl.roll = 0;
        fl_frame(&c->look.fl, &c->colours, &c->between, into.data(), 2);
        c->look.fl.yaw = keep[0];
        c->look.fl.pitch = keep[1];
        c->look.fl.roll = keep[2];
    };
    render(2, ref);
    render(1250, other);
    int same = 0, differs = 0;
    for (int i = 0; i < FRAME_PIXELS; i++) {
        same += (out[size_t(i)] & 0xFFFFFF) == (ref[size_t(i)] & 0xFFFFFF);
        differs += (other[size_t(i)] & 0xFFFFFF) != (ref[size_t(i)] & 0xFFFFFF);
    }
    EXPECT_EQ(same, FRAME_PIXELS);
    EXPECT_GT(differs, FRAME_PIXELS / 2);
    chain_close(c);
}

// A scripted camera: every in-between turns from the tick's scripted pose
// toward the pose the script gives the next tick, so a scripted pan moves
// between the ticks as the sprites do; the next tick starts where the
// in-betweens ended.
TEST(BetweenLook, AScriptedCameraMovesTowardTheNextScriptedPose) {
    struct Pose {
        int yaw, pitch, roll;
    };
    const struct {
        const char* script;
        int pan;                  // yaw units per tick, or 0 for the pose list
        std::vector<Pose> poses;  // the list; the last pose holds
    } cases[] = {
        {"pan", 8, {}},
        {"pan:-30", -30, {}},
        {"100,0;220,12;2490,-8,3;20,0", 0, {{100, 0, 0}, {220, 12, 0}, {2490, -8, 3}, {20, 0, 0}}},
    };
    for (const auto& k : cases) {
        bft::TempDir dir;
        Chain* c = open_look(dir);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(chain_set_look_script(c, k.script), 0);
        int checked = 0;
        int prev_end[3] = {0, 0, 0};
        bool prev_between = false;
        for (int i = 0; i < 12; i++) {
            ASSERT_TRUE(step_quietly(c)) << k.script;
            if (chain_between_kind(c) != 2) {
                prev_between = false;
                continue;
            }
            const int* a = c->pose_start;
            const int* e = c->pose_end;
            const int tick = c->look.ticks - 1;  // the look tick just shown
            if (k.pan) {
                EXPECT_EQ((e[0] - a[0] + 2 * FL_TURN) % FL_TURN, (k.pan + FL_TURN) % FL_TURN) << k.script << " tick " << tick;
                EXPECT_EQ(e[1], a[1]) << k.script;
            } else {
                const Pose& now = k.poses[size_t(std::min(tick, 3))];
                const Pose& next = k.poses[size_t(std::min(tick + 1, 3))];
                EXPECT_EQ(a[0], now.yaw) << k.script << " tick " << tick;
                EXPECT_EQ(a[1], now.pitch) << k.script << " tick " << tick;
                EXPECT_EQ(a[2], now.roll) << k.script << " tick " << tick;
                EXPECT_EQ(e[0], next.yaw) << k.script << " tick " << tick;
                EXPECT_EQ(e[1], next.pitch) << k.script << " tick " << tick;
                EXPECT_EQ(e[2], next.roll) << k.script << " tick " << tick;
            }
            if (prev_between) {
                for (int j = 0; j < 3; j++) EXPECT_EQ(a[j], prev_end[j]) << k.script << " tick " << tick;
            }
            std::memcpy(prev_end, e, sizeof prev_end);
            prev_between = true;
            // The box offsets follow the camera: a turn to the right moves
            // the boxes left.
            float dx = 0, dy = 0;
            ASSERT_EQ(chain_between_offset(c, 1, &dx, &dy, 0.5f), 1);
            const int dyaw = (e[0] - a[0] + FL_TURN + FL_TURN / 2) % FL_TURN - FL_TURN / 2;
            if (dyaw != 0) {
                EXPECT_EQ(dx < 0, dyaw > 0) << k.script << " tick " << tick;
            }
            checked++;
        }
        EXPECT_GE(checked, 6) << k.script;
        chain_close(c);
    }
}

}  // namespace
