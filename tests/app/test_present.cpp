// Frame composition: what reaches the window for a tick, between ticks and
// on the pause and controls screens; toasts, the pixel HUD placement and
// screenshot names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "app/play_fixture.h"
#include "data/segment.h"
#include "data/sprites.h"
#include "kit/fg_writer.h"
#include "launcher/menu_text.h"

namespace {

using pfx::PlayFixture;

// Presented by SDL's software renderer and by its OpenGL renderer alike.
class Present : public PlayFixture, public ::testing::WithParamInterface<const char*> {
protected:
    std::unique_ptr<bft::ForceRenderer> force;
    void SetUp() override {
        PlayFixture::SetUp();
        force = std::make_unique<bft::ForceRenderer>(GetParam());
    }
    void TearDown() override {
        PlayFixture::TearDown();
        force.reset();
    }
};
INSTANTIATE_TEST_SUITE_P(Renderers, Present, ::testing::ValuesIn(bft::kRenderers), bft::renderer_test_name);

TEST_P(Present, TickPicturesShowTheChainSceneUnderItsOverlay) {
    start(2, 0, 0);
    plat_debug_capture(1);
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.presented, 1);
    EXPECT_EQ(g_app.composer.presented, 1u);
    const uint32_t* scene = chain_scene(pl.chain);
    for (auto [x, y] : {std::pair{0, 0}, {160, 100}, {319, 199}})
        EXPECT_EQ(shown(x, y), rgb(scene[y * 320 + x])) << x << "," << y;
    // The video colour survives the codec closely enough to tell it apart.
    uint32_t mid = rgb(scene[100 * 320 + 160]);
    EXPECT_NEAR((int)(mid >> 16), 0xC0, 12);
    EXPECT_NEAR((int)(mid & 0xFF), 0x40, 12);
}

TEST_P(Present, BetweenTicksOnlyAChangeIsPresentedAgain) {
    start(2, 0, 0);
    ASSERT_EQ(play_tick(&pl), 0);
    unsigned presents = g_app.composer.presents;
    uint64_t min_gap = present_min_gap_ms();
    EXPECT_GE(min_gap, 2u);
    EXPECT_LE(min_gap, 15u);

    // The same picture again: never presented, however late.
    pl.present_ms = plat_time_ms() - 1000;
    present_between(&pl);
    EXPECT_EQ(g_app.composer.presents, presents);
    // A toast changes what shows, but not sooner than the minimum gap.
    toast_show("HUD  ALT", plat_time_ms());
    pl.present_ms = plat_time_ms();
    present_between(&pl);
    EXPECT_EQ(g_app.composer.presents, presents);
    // Late enough: the uploaded picture is shown again with the toast, no
    // in-between; then nothing more while the toast stays.
    pl.present_ms = plat_time_ms() - min_gap;
    present_between(&pl);
    EXPECT_EQ(g_app.composer.presents, presents + 1);
    pl.present_ms = plat_time_ms() - min_gap;
    present_between(&pl);
    EXPECT_EQ(g_app.composer.presents, presents + 1);
    // Its expiry is a change too.
    toast_show("HUD  ALT", plat_time_ms() - kToastMs - 1);
    pl.present_ms = plat_time_ms() - min_gap;
    present_between(&pl);
    EXPECT_EQ(g_app.composer.presents, presents + 2);
    EXPECT_EQ(g_app.composer.between, 0u);
    EXPECT_EQ(g_app.composer.presented, 1u);
    EXPECT_EQ(g_app.composer.scene_t, 0.0f);
}

TEST_P(Present, NothingIsRefreshedBeforeTheFirstFrame) {
    start(2, 0, 0);
    present_between(&pl);
    EXPECT_EQ(g_app.composer.presents, 0u);
    EXPECT_EQ(pl.presented, 0);
}

TEST_P(Present, PauseScreenDimsTheFrameAndWritesItsTexts) {
    start(2, 0, 0);
    ASSERT_EQ(play_tick(&pl), 0);
    plat_debug_capture(1);
    pl.help = 0;
    draw_pause(&pl);
    const uint32_t* frame = chain_frame(pl.chain);
    EXPECT_EQ(shown(2, 2), halved(rgb(frame[2 * 320 + 2])));
    EXPECT_EQ(shown(91, 85), 0xFFFFFFu);    // PAUSED, scale 4
    EXPECT_EQ(shown(82, 125), 0xC0C0C0u);   // F of "F1 HELP ...", column 0

    pl.help = 1;
    draw_pause(&pl);
    EXPECT_EQ(shown(91, 85), halved(rgb(frame[85 * 320 + 91])));
    EXPECT_EQ(shown(113, 11), 0xFFFFFFu);   // C of CONTROLS, scale 2, row 1
    EXPECT_EQ(shown(106, 30), 0xE0E0E0u);   // M of the first line, centred at 106
    EXPECT_EQ(shown(115, 187), 0xC0C0C0u);  // A of ANY KEY RESUMES, row 3
}

// An archive of one combat segment of solid-colour video whose every tick
// also shows a pixel HUD picture: a 60 x 40 block of one grey at (40, 80),
// which the vector looks place at (30, 110) - (75, 140) on the frame.
void write_hud_archive(const std::string& dir, const std::string& stem, uint8_t grey) {
    L96Builder b = cfx::archive(stem);  // grey palette: index i is (i, i, i)
    L96Segment& s = b.add_segment(SEGMENT_COMBAT);
    s.rec.next = -1;
    FgEntry e;
    e.sprite.id = -1;
    e.sprite.kind = SPRITE_KIND_EXTRA;
    e.sprite.x = 40;
    e.sprite.y = 200 - 120;
    e.sprite.width = 60;
    e.sprite.height = 40;
    std::vector<uint8_t> px(60 * 40, grey);
    e.picture = fg_encode_picture(px.data(), 60, 40);
    for (int i = 0; i < 2; i++) {
        L96Group g = cfx::video_group(pfx::kVideoColour);
        std::vector<L96Chunk> chunks(5);
        for (L96Chunk& c : chunks) {
            c.frame = cfx::solid_frame(pfx::kVideoColour);
            c.flags = 1;  // the gameplay layer draws over these frames
        }
        g.video = l96w_video(chunks);
        g.foreground = fg_write_chunk(std::vector<std::vector<FgEntry>>(5, {e}));
        s.groups.push_back(std::move(g));
    }
    ASSERT_TRUE(cfx::write(b, dir, stem));
}

// The launcher plays its games one after another in one window. A game
// shows nothing of the one before it: not its pixel HUD picture (the
// gameplay layer numbers its pictures from 1 again in every game), its
// toast, its pause or its in-between state.
TEST_P(Present, ASecondGameInTheSameWindowShowsNothingOfTheFirst) {
    constexpr uint8_t kGreyA = 40, kGreyB = 240;
    write_hud_archive(dir.path, "GAMEA", kGreyA);
    write_hud_archive(dir.path, "GAMEB", kGreyB);
    auto grey = [](uint8_t v) { return uint32_t(v) * 0x010101u; };
    const int hx = 50, hy = 125;   // inside the HUD picture
    const int sx = 250, sy = 40;   // the scene
    g_app.launcher.keep_window = 1;

    // A stand-in encoder on its own search path and a user folder of the
    // test's own, so that the first game can record.
    const std::string bin = dir / "bin";
    std::filesystem::create_directories(bin);
    bft::write_text(bin + "/ffmpeg", "#!/bin/sh\nPATH=/usr/bin:/bin\ncase \"$*\" in *rawvideo*) cat >/dev/null;; esac\nexit 0\n");
    chmod((bin + "/ffmpeg").c_str(), 0755);
    const char* path_was = std::getenv("PATH");
    const std::string keep_path = path_was ? path_was : "";
    const char* xdg_was = std::getenv("XDG_DATA_HOME");
    const std::string keep_xdg = xdg_was ? xdg_was : "";
    setenv("PATH", bin.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "user").c_str(), 1);
    plat_debug_forget_user_dir();

    // The first game: one tick with its HUD picture, a recording, then a
    // toast and the pause screen, and it ends paused in the middle of an
    // in-between and a warp.
    ASSERT_EQ(play_init(&pl, options("GAMEA"), 1, 1, 0), 0);
    started = true;
    plat_debug_capture(1);
    ASSERT_EQ(play_tick(&pl), 0);
    ASSERT_EQ(shown(hx, hy), grey(kGreyA)) << "the first game shows its HUD picture";
    plat_debug_key(PlatTestKey::f9, false, false);
    play_tick(&pl);  // the tick limit is reached; the keys still act
    EXPECT_EQ(plat_recording(), 1);
    toast_show("HUD  ALT", plat_time_ms());
    plat_debug_key(PlatTestKey::pause, false, false);
    ASSERT_EQ(play_tick(&pl), 0);
    ASSERT_EQ(pl.paused, 1);
    pl.between_kind = 1;
    pl.between_count = 3;
    pl.between_drawn = 2;
    pl.effects = 1;
    g_app.composer.scene_t = 0.5f;
    g_app.composer.warp_pending = true;
    g_app.composer.warp_gen = 7;
    finish();
    ASSERT_EQ(plat_is_up(), 1);
    // The recording was of the first game only.
    EXPECT_EQ(plat_recording(), 0);
    EXPECT_EQ(plat_debug_window_title(), "Brinefall");
    plat_debug_record_wait();
    setenv("PATH", keep_path.c_str(), 1);
    if (xdg_was) setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    plat_debug_forget_user_dir();

    // The second game starts with nothing of it.
    ASSERT_EQ(play_init(&pl, options("GAMEB"), 1, 1, 0), 0);
    started = true;
    EXPECT_EQ(toast_text(plat_time_ms()), nullptr);
    EXPECT_EQ(pl.paused, 0);
    EXPECT_EQ(pl.help, 0);
    EXPECT_EQ(pl.between_kind, 0);
    EXPECT_EQ(pl.between_count, 0);
    EXPECT_EQ(pl.between_drawn, 0);
    EXPECT_EQ(pl.effects, 0);
    EXPECT_EQ(g_app.composer.scene_t, 0.0f);
    EXPECT_FALSE(g_app.composer.warp_pending);
    EXPECT_EQ(g_app.composer.warp_gen, 0);
    EXPECT_EQ(plat_recording(), 0);
    EXPECT_EQ(g_app.composer.presents, 0u);
    EXPECT_EQ(g_app.composer.presented, 0u);
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(shown(hx, hy), grey(kGreyB)) << "the second game's HUD picture, not the first's";
    const uint32_t* scene = chain_scene(pl.chain);
    EXPECT_EQ(shown(sx, sy), rgb(scene[sy * 320 + sx])) << "the scene, not the pause screen";
    g_app.launcher.keep_window = 0;
}

TEST(PauseOverlay, ControlLinesAreCentredTenRowsApart) {
    std::vector<uint32_t> got(320 * 200), want(320 * 200, 0);
    draw_pause_overlay(got.data(), 1);
    menu_draw_text(want.data(), 320, 200, 113, 8, "CONTROLS", 0xFFFFFFFF, 2);
    struct Line {
        const char* text;
        int y;
    } lines[] = {{"MOUSE / STICK  AIM", 28},          {"ESC / START  ORIGINAL SKIP", 98},
                 {"F11 / ALT+ENTER  FULLSCREEN", 148}, {"Q  QUIT", 168}};
    std::vector<uint32_t> one(320 * 200);
    for (const Line& l : lines) {
        int n = (int)std::strlen(l.text);
        std::fill(one.begin(), one.end(), 0);
        menu_draw_text(one.data(), 320, 200, (320 - (6 * n - 1)) / 2, l.y, l.text, 0xFFE0E0E0, 1);
        for (int y = l.y; y < l.y + 8; y++)
            for (int x = 0; x < 320; x++)
                ASSERT_EQ(got[y * 320 + x], one[y * 320 + x]) << l.text << " at " << x << "," << y;
    }
    // Only text pixels are set; everything else stays transparent.
    for (uint32_t p : got) ASSERT_TRUE(p == 0 || (p >> 24) == 0xFF);
}

TEST(Toast, ShowsFor1500Ms) {
    toast_show("VIDEO  PRE-RENDERED", 10000);
    EXPECT_STREQ(toast_text(10000), "VIDEO  PRE-RENDERED");
    EXPECT_STREQ(toast_text(11499), "VIDEO  PRE-RENDERED");
    EXPECT_EQ(toast_text(11500), nullptr);
    toast_show("HUD  ALT", 20000);
    EXPECT_STREQ(toast_text(20001), "HUD  ALT");
}

TEST(HudImage, ShrinksTowardItsNearestEdges) {
    struct Case {
        int x0, y0, x1, y1;
        float x, y, w, h;
    } cases[] = {
        // Centre (100, 150): left and bottom edges.
        {80, 130, 120, 170, 60.f, 147.5f, 30.f, 30.f},
        // Centre (300, 20): right and top edges.
        {280, 0, 320, 40, 290.f, 0.f, 30.f, 30.f},
        // Centre exactly (159, 99) still counts as left and top.
        {139, 79, 179, 119, 104.25f, 59.25f, 30.f, 30.f},
        // Centre (160, 100) goes right and bottom.
        {140, 80, 180, 120, 185.f, 110.f, 30.f, 30.f},
    };
    for (const Case& c : cases) {
        float x, y, w, h;
        hud_image_place(c.x0, c.y0, c.x1, c.y1, &x, &y, &w, &h);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
        EXPECT_FLOAT_EQ(w, c.w);
        EXPECT_FLOAT_EQ(h, c.h);
    }
}

TEST(Screenshot, NumberingSkipsExistingFiles) {
    bft::TempDir d;
    std::string dir = d.path + "/";
    char name[1200];
    screenshot_name(dir.c_str(), name, sizeof name);
    EXPECT_EQ(std::string(name), dir + "dump0000.bmp");
    for (int i = 0; i < 5; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "dump%04d.bmp", i);
        ASSERT_TRUE(bft::write_text(dir + n, "x"));
    }
    std::vector<uint32_t> frame(320 * 200, 0x00123456);
    ASSERT_EQ(screenshot_in(dir.c_str(), frame.data()), 0);
    std::vector<uint8_t> b = bft::read_file(dir + "dump0005.bmp");
    ASSERT_GE(b.size(), 54u + 320 * 200 * 3);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(bft::read_text(dir + "dump0004.bmp"), "x");  // earlier files untouched
    // A gap is filled first.
    std::remove((dir + "dump0002.bmp").c_str());
    screenshot_name(dir.c_str(), name, sizeof name);
    EXPECT_EQ(std::string(name), dir + "dump0002.bmp");
}

TEST(Screenshot, FailureIsReported) {
    std::vector<uint32_t> frame(320 * 200, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(screenshot_in("/nonexistent-folder/", frame.data()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "screenshot failed: /nonexistent-folder/dump0000.bmp\n");
}

}  // namespace
