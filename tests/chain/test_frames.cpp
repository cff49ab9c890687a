// The pictures of each tick without a gameplay layer: the composed frame,
// the scene, the overlay and the video of the video tick, checked against an
// independent decode of the same stream with the same sprites drawn over a
// copy. Inter frames leave blocks as they were, so sprites that stayed in the
// decoder's picture, a video frame that still shows an earlier picture, or a
// frame decoded ahead over the one on screen all show as a difference.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "chain/chain.h"
#include "chain/chain_fixture.h"
#include "data/cinepak.h"
#include "data/l96.h"
#include "data/sprites.h"
#include "kit/cinepak_enc.h"
#include "kit/fg_writer.h"
#include "support/testutil.h"

namespace {

constexpr int kW = FRAME_W, kH = FRAME_H;

// The archive NAME in dir played as one file, without following its exits.
Chain* open_single(const std::string& dir, const char* name) {
    ChainOptions o;
    o.data_dir = dir.c_str();
    o.name = name;
    o.single = 1;
    return chain_open(o);
}

// A w x h sprite of one palette index; y counts rows up from the bottom.
FgEntry block(int id, uint8_t kind, int x, int y, int w, int h, uint8_t index) {
    FgEntry e;
    e.sprite.id = int16_t(id);
    e.sprite.kind = kind;
    e.sprite.x = int16_t(x);
    e.sprite.y = int16_t(y);
    e.sprite.width = int16_t(w);
    e.sprite.height = int16_t(h);
    std::vector<uint8_t> px(size_t(w * h), index);
    e.picture = fg_encode_picture(px.data(), w, h);
    return e;
}

// Picture t of a w x h stream: a still lower part and a bar that moves
// along the top, so inter frames keep most blocks as they were.
std::vector<uint32_t> picture(int t, int w, int h) {
    std::vector<uint32_t> px(size_t(w * h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = uint32_t((x * 3 + y * 5) & 0xFF);
            bool bar = y >= 8 && y < 24 && x >= (t * 16) % w && x < (t * 16) % w + 32;
            px[size_t(y * w + x)] = bar ? 0xE03020u : (v << 16 | (255 - v) << 8 | 0x40);
        }
    return px;
}

// The sprites of frame k (0 .. 4) of group g: a small one that leaves after
// frame 2, one that covers most rows on group 1's frame 1 (drawn over a
// copy), and a kind-8 one that the chunk header asks for on frame 4.
std::vector<FgEntry> sprites(int g, int k) {
    std::vector<FgEntry> out;
    if (k <= 2) out.push_back(block(1, SPRITE_KIND_ACTOR1, 100 + 4 * k, 20, 8, 8, 200));
    if (g == 1 && k == 1) out.push_back(block(2, SPRITE_KIND_OVER, 40, 10, 16, 150, 120));
    if (k == 4) out.push_back(block(3, SPRITE_KIND_EXTRA, 200, 100, 6, 6, 60));
    return out;
}

// Groups of five frames: 320 x 200, 320 x 200, 160 x 96 (cut into the
// frame), 320 x 200 again. Each group starts with an intra frame.
const int kSizes[][2] = {{320, 200}, {320, 200}, {160, 96}, {320, 200}};
constexpr int kGroups = 4;

L96Builder frames_archive() {
    L96Builder b = cfx::archive("FRAMES");
    for (int i = 0; i < 256; i++) {
        b.palette[3 * i] = uint8_t(i);
        b.palette[3 * i + 1] = uint8_t(255 - i);
        b.palette[3 * i + 2] = uint8_t(i / 2);
    }
    L96Segment& s = b.add_segment(0);
    s.rec.next = -1;
    int t = 0;
    for (int g = 0; g < kGroups; g++) {
        const int w = kSizes[g][0], h = kSizes[g][1];
        CinepakEncoder enc{};
        cinepak_enc_init(&enc, w, h, nullptr);
        L96Group grp;
        grp.audio.assign(14700, 128);
        std::vector<L96Chunk> chunks(5);
        std::vector<std::vector<FgEntry>> fg;
        for (int k = 0; k < 5; k++, t++) {
            std::vector<uint32_t> px = picture(t, w, h);
            cinepak_enc_frame(&enc, px.data(), k == 0, &chunks[size_t(k)].frame);
            chunks[size_t(k)].flags = k == 4 ? 1 : 0;
            fg.push_back(sprites(g, k));
        }
        cinepak_enc_free(&enc);
        grp.video = l96w_video(chunks);
        grp.foreground = fg_write_chunk(fg);
        s.groups.push_back(std::move(grp));
    }
    return b;
}

// What each tick must show, from a decoder of the test's own.
struct Expected {
    std::vector<std::vector<uint32_t>> video, work;
    bool inter_smaller = true;  // every inter frame is much smaller than its group's intra frame
};

Expected expected(const std::string& path) {
    Expected e;
    L96File f{};
    SpriteColours colours{};
    EXPECT_EQ(l96_open(&f, path.c_str()), 0);
    EXPECT_EQ(sprites_load(&colours, &f), 0);
    CinepakDecoder dec{};
    for (int g = 0; g < kGroups; g++) {
        GroupBuffer gb{};
        EXPECT_EQ(l96_read_group(&f, 0, g, &gb), 0);
        const int w = kSizes[g][0], h = kSizes[g][1];
        if (dec.width != w || dec.height != h) {
            cinepak_free(&dec);
            EXPECT_EQ(cinepak_init(&dec, w, h), 0);
        }
        SpriteLayer layers[5];
        int n = fg_parse(gb.part[L96_PART_FG], gb.part_len[L96_PART_FG], layers, 5);
        EXPECT_EQ(n, 5);
        for (int k = 0; k < gb.chunks; k++) {
            if (k > 0 && gb.chunk_len[k] * 4 > gb.chunk_len[0]) e.inter_smaller = false;
            EXPECT_EQ(cinepak_decode(&dec, gb.chunk_frame[k], gb.chunk_len[k]), 0);
            std::vector<uint32_t> v(FRAME_PIXELS, 0);
            for (int y = 0; y < std::min(h, kH); y++)
                std::memcpy(&v[size_t(y * kW)], dec.picture + size_t(y * w), sizeof(uint32_t) * size_t(std::min(w, kW)));
            std::vector<uint32_t> composed = v;
            fg_composite(&colours, &layers[k], composed.data(), kW, kH, k == 4);
            e.video.push_back(std::move(v));
            e.work.push_back(std::move(composed));
        }
        l96_group_free(&gb);
    }
    cinepak_free(&dec);
    sprites_free(&colours);
    l96_close(&f);
    return e;
}

bool same(const uint32_t* got, const std::vector<uint32_t>& want) {
    return got && std::memcmp(got, want.data(), sizeof(uint32_t) * FRAME_PIXELS) == 0;
}

bool clear(const uint32_t* px) {
    for (int i = 0; i < FRAME_PIXELS; i++)
        if (px[i]) return false;
    return true;
}

TEST(ChainFrames, EveryTickShowsItsOwnVideoAndSprites) {
    bft::TempDir dir;
    ASSERT_TRUE(cfx::write(frames_archive(), dir.path, "FRAMES"));
    const Expected want = expected(dir / "FRAMES.L96");
    ASSERT_EQ(want.work.size(), size_t(5 * kGroups));
    // Sanity of the fixture: inter frames keep most blocks as they were,
    // and the small sprite's place changes colour when it leaves.
    ASSERT_TRUE(want.inter_smaller);
    ASSERT_NE(want.work[2][size_t((kH - 1 - 20) * kW + 108)], want.work[3][size_t((kH - 1 - 20) * kW + 108)]);

    const struct {
        const char* name;
        std::set<int> ahead_on, ahead_off;  // ticks before which decode-ahead is switched
        int video_every;                    // ask for the video tick every n ticks (0: never)
    } cases[] = {
        {"plain", {}, {}, 0},
        {"video asked every tick", {}, {}, 1},
        {"decoding ahead throughout", {0}, {}, 1},
        {"decoding ahead switched on and off", {2, 9, 13}, {6, 11}, 2},
        {"decoding ahead, video never asked", {0}, {}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Chain* c = open_single(dir.path, "FRAMES");
        ASSERT_NE(c, nullptr);
        for (int t = 0; t < 5 * kGroups; t++) {
            SCOPED_TRACE(t);
            if (k.ahead_on.count(t)) chain_set_decode_ahead(c, 1);
            if (k.ahead_off.count(t)) chain_set_decode_ahead(c, 0);
            int produced = 0;
            ASSERT_EQ(chain_fill(c, 10, nullptr, nullptr), 0);
            ASSERT_EQ(chain_step(c, &produced, nullptr, nullptr), 1);
            EXPECT_EQ(produced, 1);
            EXPECT_TRUE(same(chain_frame(c), want.work[size_t(t)]));
            EXPECT_TRUE(same(chain_scene(c), want.work[size_t(t)]));
            EXPECT_TRUE(clear(chain_overlay(c)));
            if (k.video_every && t % k.video_every == 0) {
                VideoTick vt;
                chain_video_tick(c, &vt);
                EXPECT_EQ(vt.decoded, 1);
                EXPECT_EQ(vt.group * 5 + vt.frame, t);
                EXPECT_TRUE(same(vt.video, want.video[size_t(t)]));
                if (vt.ahead) {
                    EXPECT_TRUE(same(vt.ahead, want.video[size_t(t + 1)]));
                }
                // Asking does not change what the tick shows.
                EXPECT_TRUE(same(chain_frame(c), want.work[size_t(t)]));
            }
        }
        int produced = 0;
        EXPECT_EQ(chain_step(c, &produced, nullptr, nullptr), 0);
        chain_close(c);
    }
}

// A frame the decoder cannot take (a width that is not a multiple of 4)
// ends the step with an error; the picture of the tick before stays whole,
// sprites included.
TEST(ChainFrames, AnUndecodableFrameKeepsTheLastPicture) {
    bft::TempDir dir;
    ASSERT_TRUE(cfx::write(frames_archive(), dir.path, "FRAMES"));
    const Expected want = expected(dir / "FRAMES.L96");  // group 0 is the same in both
    L96Builder b = frames_archive();
    L96Group& bad = b.segments[0].groups[1];
    std::vector<L96Chunk> chunks(5);
    for (auto& ch : chunks) {
        ch.frame = cfx::solid_frame(0x808080);
        ch.frame[5] = 66;  // width 322
    }
    bad.video = l96w_video(chunks);
    ASSERT_TRUE(cfx::write(b, dir.path, "BADSIZE"));
    for (int ahead = 0; ahead < 2; ahead++) {
        SCOPED_TRACE(ahead);
        Chain* c = open_single(dir.path, "BADSIZE");
        ASSERT_NE(c, nullptr);
        chain_set_decode_ahead(c, ahead);
        int produced = 0;
        testing::internal::CaptureStderr();
        // Frame 4 of group 0 is the last good one; with decoding ahead the
        // error comes while it is on screen and is ignored there.
        for (int t = 0; t < 5; t++) {
            ASSERT_EQ(chain_fill(c, 10, nullptr, nullptr), 0);
            ASSERT_EQ(chain_step(c, &produced, nullptr, nullptr), 1);
        }
        EXPECT_TRUE(same(chain_frame(c), want.work[4]));
        EXPECT_EQ(chain_step(c, &produced, nullptr, nullptr), -1);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(same(chain_frame(c), want.work[4]));
        EXPECT_TRUE(same(chain_scene(c), want.work[4]));
        VideoTick vt;
        chain_video_tick(c, &vt);
        EXPECT_TRUE(same(vt.video, want.video[4]));
        chain_close(c);
    }
}

}  // namespace
