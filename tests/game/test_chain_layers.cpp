// What the chain hands on from the gameplay layer each tick: the overlay
// loses the target marks as soon as the actor has left, holds nothing in a
// segment the gameplay layer does not draw on, the scene always comes from
// the tick's own video, and what the layer drew never reaches a later video.
#include <cstring>

#include "game_fixture.h"
#include "chain/chain.h"
#include "kit/cinepak_enc.h"

namespace {

constexpr uint32_t kCombat = 0x203040, kHud = 0x604020, kLater = 0x206020;

// The actor's 12 x 12 picture with its box at (100, 60).
FgEntry actor_entry() {
    FgEntry e = gfx::picture(12, 12);
    e.sprite = gfx::actor_sprite(0, 100, 60, 12, 12);
    return e;
}

// A combat group of five frames of one colour, the actor in the first
// `with_actor` of them.
L96Group combat_group(uint32_t rgb, int with_actor) {
    L96Group grp;
    grp.audio.assign(14700, 128);
    std::vector<L96Chunk> chunks(5);
    std::vector<std::vector<FgEntry>> frames(5);
    for (int k = 0; k < 5; k++) {
        chunks[size_t(k)].frame = cfx::solid_frame(rgb);
        chunks[size_t(k)].flags = 3;
        chunks[size_t(k)].camera = {0, 0, 0, 0, 0, 100, 0};
        if (k < with_actor) frames[size_t(k)] = {actor_entry()};
    }
    grp.video = l96w_video(chunks);
    grp.foreground = fg_write_chunk(frames);
    return grp;
}

// Non-zero pixels of the overlay around the actor's box.
int marks(const uint32_t* overlay) {
    int n = 0;
    for (int y = 40; y < 92; y++)
        for (int x = 80; x < 132; x++) n += overlay[y * 320 + x] != 0;
    return n;
}

// LEVEL01 with an actor type whose boxes show.
L96Builder level01() {
    L96Builder b = gfx::level();
    b.name = "LEVEL01";
    b.exits = {"SUCCESS"};
    auto t = gfx::type();
    t[AT_BOX_FLAGS] = 0x40;
    b.actor_types = {t};
    return b;
}

// The chain of LEVEL01 in dir with a gameplay layer of its own.
struct LevelRun {
    Game* game = game_new(GameConfig{});
    Chain* chain = nullptr;
    explicit LevelRun(const bft::TempDir& dir) {
        ChainOptions o;
        o.data_dir = dir.path.c_str();
        o.name = "LEVEL01";
        o.game = game;
        if (game) chain = chain_open(o);
    }
    ~LevelRun() {
        chain_close(chain);
        game_free(game);
    }
};

TEST(ChainLayers, OverlayAndSceneFollowEveryTick) {
    bft::TempDir dir;
    L96Builder b = level01();
    // Segment 0: combat, the actor in the first three ticks; segment 1: a
    // HUD segment; segment 2: combat again without the actor.
    L96Segment& fight = b.segments[0];
    fight.rec.next = 1;
    fight.groups = {combat_group(kCombat, 3), combat_group(kCombat, 0)};
    cfx::video_segment(b, SEGMENT_HUD, 1, 2, kHud);
    L96Segment& later = b.add_segment(SEGMENT_COMBAT);
    later.rec = b.segments[0].rec;
    later.rec.next = -1;
    later.groups = {combat_group(kLater, 0)};
    ASSERT_TRUE(b.write(dir / "LEVEL01.L96"));

    LevelRun run(dir);
    Chain* c = run.chain;
    ASSERT_NE(c, nullptr);
    testing::internal::CaptureStderr();
    int produced = 0, tick = 0;
    std::vector<int> seen;
    while (chain_step(c, &produced, nullptr, nullptr) > 0) {
        SCOPED_TRACE(tick);
        ASSERT_EQ(produced, 1);
        const int seg = chain_segment(c);
        const uint32_t* overlay = chain_overlay(c);
        const uint32_t* scene = chain_scene(c);
        const uint32_t* frame = chain_frame(c);
        if (seg == 0 && tick < 3)
            EXPECT_GT(marks(overlay), 0) << "the actor's target marks";
        else
            EXPECT_EQ(marks(overlay), 0) << "marks left over in segment " << seg;
        if (seg == 1) {
            for (int i = 0; i < FRAME_PIXELS; i++) ASSERT_EQ(overlay[i], 0u) << i;
            EXPECT_EQ(std::memcmp(scene, frame, sizeof(uint32_t) * FRAME_PIXELS), 0);
        }
        // A spot the gameplay layer leaves alone shows the segment's own video.
        const uint32_t want = seg == 0 ? kCombat : seg == 1 ? kHud : kLater;
        const uint32_t got = scene[150 * 320 + 200] & 0xFFFFFF;
        for (int shift : {0, 8, 16}) {
            int d = int((got >> shift) & 255) - int((want >> shift) & 255);
            EXPECT_LE(std::abs(d), 8) << std::hex << got << " for " << want;
        }
        seen.push_back(seg);
        tick++;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen.back(), 2);
}

// A combat group of five frames of one colour: an intra frame, then inter
// frames that change no block, so that anything left on the decoder's
// picture shows in the later frames. The actor in the first `with_actor`.
L96Group still_group(uint32_t rgb, int with_actor) {
    L96Group grp = combat_group(rgb, with_actor);
    CinepakEncoder enc{};
    cinepak_enc_init(&enc, 320, 200, nullptr);
    std::vector<uint32_t> px(FRAME_PIXELS, rgb);
    std::vector<L96Chunk> chunks(5);
    for (int k = 0; k < 5; k++) {
        cinepak_enc_frame(&enc, px.data(), k == 0, &chunks[size_t(k)].frame);
        chunks[size_t(k)].flags = 3;
        chunks[size_t(k)].camera = {0, 0, 0, 0, 0, 100, 0};
    }
    cinepak_enc_free(&enc);
    grp.video = l96w_video(chunks);
    return grp;
}

// The gameplay layer draws on the tick's picture itself, the sprites under
// it: both come off before the next frame is decoded over that picture, so
// every tick's video is the one colour, decoding ahead or not.
TEST(ChainLayers, TheDrawingNeverReachesALaterVideo) {
    for (const int ahead : {0, 1}) {
        SCOPED_TRACE(ahead ? "decoding ahead" : "decoding each tick");
        bft::TempDir dir;
        L96Builder b = level01();
        L96Segment& fight = b.segments[0];
        fight.rec.next = -1;
        fight.groups = {still_group(kCombat, 4), still_group(kCombat, 2)};
        ASSERT_TRUE(b.write(dir / "LEVEL01.L96"));
        LevelRun run(dir);
        Chain* c = run.chain;
        ASSERT_NE(c, nullptr);
        chain_set_decode_ahead(c, ahead);
        testing::internal::CaptureStderr();
        int produced = 0, tick = 0, drawn = 0;
        while (chain_step(c, &produced, nullptr, nullptr) > 0) {
            SCOPED_TRACE(tick);
            VideoTick vt;
            chain_video_tick(c, &vt);
            ASSERT_NE(vt.video, nullptr);
            int other = 0;
            for (int i = 0; i < FRAME_PIXELS; i++) other += vt.video[i] != vt.video[0];
            EXPECT_EQ(other, 0) << "pixels of an earlier tick's drawing or sprites in the video";
            const uint32_t* frame = chain_frame(c);
            int differs = 0;
            for (int i = 0; i < FRAME_PIXELS; i++) differs += frame[i] != vt.video[i];
            drawn += differs > 0;
            tick++;
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(tick, 10);
        EXPECT_GE(drawn, 4) << "the sprites and the marks drawn over the video";
    }
}

}  // namespace
