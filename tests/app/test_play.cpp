// The play loop: pacing on the audio clock, unpaced stepping, pause, the
// function keys, attract mode, escape, the drain of the last audio, the
// audio sink, effect levels and live aiming.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/play_fixture.h"
#include "game/game.h"
#include "progress/save.h"

namespace {

using pfx::PlayFixture;
using pfx::write_archive;

class Play : public PlayFixture {};

int64_t audio_clock_ms(const PlayLoop& pl) {
    return (pl.sink.queued_total - plat_audio_queued()) * 1000 / 44100 + pl.sink.base_ms;
}

TEST_F(Play, PacedRunFollowsTheAudioClockAndNeverShowsVideoAhead) {
    g_app.script.av_check = 1;
    start(8, 30, 1);  // 40 ticks of video, stopped after 30 ticks = 2 s
    auto t0 = std::chrono::steady_clock::now();
    // Tick n (from 0) starts at n * 1000 / 15 ms of audio.
    const auto start_ms = [](int64_t n) { return n * 1000 / 15; };
    int64_t clock_at_end = 0;
    int early = 0, late = 0;
    for (int calls = 0; calls < 20000; calls++) {
        const int64_t clock_before = audio_clock_ms(pl), ticks_before = pl.ticks;
        if (play_tick(&pl) != 0) break;
        clock_at_end = audio_clock_ms(pl);
        // A call steps every tick the audio has reached, and no other: the
        // clock it read lies between the two readings around it, so this
        // holds however late the machine runs the loop.
        if (pl.ticks > ticks_before && start_ms(pl.ticks - 1) > clock_at_end) early++;
        if (pl.ticks < 30 && start_ms(pl.ticks) <= clock_before) late++;
        plat_delay_ms(2);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(pl.ticks, 30);
    EXPECT_EQ(early, 0) << "calls that stepped a tick the audio had not reached";
    EXPECT_EQ(late, 0) << "calls that left a tick the audio had reached";
    // The 30th tick starts at 1933 ms of audio.
    EXPECT_GE(clock_at_end, 1933);
    // Never faster than the sound; how much slower is the machine's business
    // (bench_perf measures paced plays).
    EXPECT_GE(wall, 1.8);
    // Audio position minus frame time at every step: never negative, so no
    // frame was shown before its sound.
    EXPECT_EQ(g_app.play.av.measurements, 30);
    EXPECT_GE(g_app.play.av.min_ms, 0.0);
    EXPECT_EQ(g_app.play.av.flushes, 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Play, UnpacedStepsOneTickPerCallWithoutAudio) {
    start(2, 0, 0);
    EXPECT_EQ(pl.smooth, nullptr);
    EXPECT_EQ(pl.smooth_motion, nullptr);
    for (int i = 1; i <= 10; i++) {
        ASSERT_EQ(play_tick(&pl), 0);
        EXPECT_EQ(pl.ticks, i);
    }
    EXPECT_EQ(pl.sink.queued_total, 0);
    EXPECT_EQ(plat_audio_queued(), 0);
    // Ten ticks were all there was: the next call finds the end, and the one
    // after ends the play at once (no drain without pacing).
    EXPECT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.ended, 1);
    EXPECT_NE(play_tick(&pl), 0);
    EXPECT_EQ(pl.drain_calls, 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Play, TickLimitEndsThePlay) {
    start(4, 7, 0);
    EXPECT_EQ(run_to_end(), 8);  // seven steps, then the limit
    EXPECT_EQ(pl.ticks, 7);
    EXPECT_EQ(pl.ended, 0);
}

TEST_F(Play, QuitRequestEndsThePlay) {
    start(4, 0, 0);
    ASSERT_EQ(play_tick(&pl), 0);
    plat_debug_quit_event();
    EXPECT_NE(play_tick(&pl), 0);
    EXPECT_EQ(pl.ticks, 1);
}

TEST_F(Play, PauseRedrawsEveryTwentiethCallAndAnyKeyResumes) {
    start(4, 0, 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(play_tick(&pl), 0);
    plat_debug_key(PlatTestKey::f3, false, false);
    ASSERT_EQ(play_tick(&pl), 0);
    ASSERT_EQ(pl.paused, 1);
    EXPECT_EQ(pl.help, 0);
    EXPECT_EQ(pl.ticks, 3);

    plat_debug_capture(1);
    for (int i = 1; i < 20; i++) {
        ASSERT_EQ(play_tick(&pl), 0);
        std::vector<uint32_t> px;
        int w, h;
        ASSERT_EQ(plat_debug_read_window(&px, &w, &h), 0) << "redrawn at call " << i;
    }
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(shown(5, 5), halved(rgb(chain_frame(pl.chain)[5 * 320 + 5])));
    EXPECT_EQ(shown(91, 85), 0xFFFFFFu);  // the stem of the P of PAUSED

    // F4 mutes and keeps the pause; a click resumes and shows the play again.
    plat_debug_key(PlatTestKey::f4, false, false);
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.paused, 1);
    EXPECT_EQ(plat_get_volume(), 0);
    plat_debug_mouse_button(1, true);
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.paused, 0);
    EXPECT_EQ(pl.ticks, 3);
    EXPECT_EQ(shown(91, 85), rgb(chain_frame(pl.chain)[85 * 320 + 91]));
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.ticks, 4);
}

TEST_F(Play, F1PausesWithTheControlsAndFocusLossPauses) {
    start(4, 0, 0);
    ASSERT_EQ(play_tick(&pl), 0);
    plat_debug_key(PlatTestKey::f1, false, false);
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.paused, 1);
    EXPECT_EQ(pl.help, 1);
    plat_debug_key(PlatTestKey::space, false, false);
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.paused, 0);

    plat_debug_focus_lost();
    ASSERT_EQ(play_tick(&pl), 0);
    EXPECT_EQ(pl.paused, 1);
    EXPECT_EQ(pl.help, 0);
}

// Runs fn in a child process whose user folder is dir; its exit status.
int in_child_with_user_dir(const std::string& dir, const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        std::_Exit(std::strncmp(plat_user_dir(), dir.c_str(), dir.size()) != 0 ? 99 : fn());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

TEST_F(Play, F12WritesTheVideoFrameAndNeitherShotResumesAPause) {
    bft::TempDir user;
    write_archive(dir.path, "PLAYT", 4);
    ChainOptions o = options("PLAYT");
    int st = in_child_with_user_dir(user.path, [&] {
        PlayLoop p{};
        if (play_init(&p, o, 1, 0, 0) != 0) return 1;
        play_tick(&p);
        plat_debug_key(PlatTestKey::f3, false, false);
        play_tick(&p);
        plat_debug_key(PlatTestKey::f12, false, false);
        play_tick(&p);
        plat_debug_key_with(PlatTestKey::f12, PLAT_TEST_SHIFT, false);
        play_tick(&p);
        int rc = p.paused == 1 ? 0 : 2;
        play_finish(&p);
        return rc;
    });
    ASSERT_EQ(st, 0);
    std::string bmp = user.path + "/Brinefall/brinefall/dump0000.bmp";
    std::vector<uint8_t> b = bft::read_file(bmp);
    ASSERT_GE(b.size(), 54u) << bmp;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    int32_t w, h;
    std::memcpy(&w, &b[18], 4);
    std::memcpy(&h, &b[22], 4);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(std::abs(h), 200);
}

// F4, F12 and Shift+F12 answer with a label on screen in every HUD look;
// Shift+F12 writes the whole window as the next present shows it (window
// resolution, HUD included) as a PNG beside the screenshots.
TEST_F(Play, KeysWithoutAPictureOfTheirOwnShowALabel) {
    bft::TempDir user;
    write_archive(dir.path, "PLAYT", 8);
    ChainOptions o = options("PLAYT");
    int st = in_child_with_user_dir(user.path, [&] {
        std::string seen;
        PlayLoop p{};
        if (play_init(&p, o, 2, 0, 0) != 0) return 1;
        play_tick(&p);
        const struct {
            PlatTestKey key;
            unsigned mods;
            int ticks;  // the window shot is written by the present after the key
        } keys[] = {{PlatTestKey::f4, 0, 1}, {PlatTestKey::f4, 0, 1}, {PlatTestKey::f12, 0, 1},
                    {PlatTestKey::f12, PLAT_TEST_SHIFT, 2}};
        for (int look : {0, 1, 2}) {
            g_app.play.hud_on = look;
            for (const auto& k : keys) {
                toast_show("", 0);
                plat_debug_key_with(k.key, k.mods, false);
                for (int i = 0; i < k.ticks; i++) play_tick(&p);
                const char* t = toast_text(plat_time_ms());
                seen += t ? t : "(none)";
                seen += "|";
            }
        }
        int rc = plat_window_shot_taken(nullptr) == 0 ? 0 : 2;
        play_finish(&p);
        std::FILE* f = std::fopen((user.path + "/seen.txt").c_str(), "wb");
        if (!f) return 3;
        std::fputs(seen.c_str(), f);
        std::fclose(f);
        return rc;
    });
    ASSERT_EQ(st, 0);
    const std::string folder = user.path + "/Brinefall/brinefall/";
    const std::string got = bft::read_text(user.path + "/seen.txt");
    for (int look = 0; look < 3; look++) {
        char bmp[32], png[32];
        std::snprintf(bmp, sizeof bmp, "dump%04d.bmp|", look);
        std::snprintf(png, sizeof png, "window%04d.png|", look);
        const std::string line = "SOUND  OFF|SOUND  ON|SCREENSHOT  " + folder + bmp + "WINDOW SHOT  " + folder + png;
        EXPECT_NE(got.find(line), std::string::npos) << "look " << look << " in " << got;
        // A PNG of the window at its size (640 x 400 at scale 2).
        std::vector<uint8_t> b = bft::read_file(folder + std::string(png, std::strlen(png) - 1));
        ASSERT_GE(b.size(), 24u) << png;
        EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 4), "PNG");
        const auto be32 = [&](size_t at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
        EXPECT_EQ(be32(16), 640);
        EXPECT_EQ(be32(20), 400);
    }
}

// The window shot shows the game, not the label of the key pressed before
// it; its own label follows.
TEST_F(Play, WindowShotLeavesOutTheLabelOfTheKeyBefore) {
    bft::TempDir user;
    write_archive(dir.path, "PLAYT", 8);
    ChainOptions o = options("PLAYT");
    int st = in_child_with_user_dir(user.path, [&] {
        PlayLoop p{};
        if (play_init(&p, o, 2, 0, 0) != 0) return 1;
        play_tick(&p);
        plat_debug_key(PlatTestKey::f4, false, false);
        play_tick(&p);
        if (g_app.composer.shown.toast_until == 0) return 2;  // "SOUND  OFF" is on screen
        plat_debug_key_with(PlatTestKey::f12, PLAT_TEST_SHIFT, false);
        play_tick(&p);  // its present takes the shot
        const int shot_had_label = g_app.composer.shown.toast_until != 0;
        play_tick(&p);
        const char* t = toast_text(plat_time_ms());
        const int rc = shot_had_label ? 3 : (!t || std::strncmp(t, "WINDOW SHOT  ", 13) != 0) ? 4 : 0;
        play_finish(&p);
        return rc;
    });
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(bft::file_exists(user.path + "/Brinefall/brinefall/window0000.png"));
}

TEST(PlayToasts, RecordingSaysStartedStoppedOrWhyNot) {
    const struct {
        int toggled;
        const char* msg;
        const char* toast;
    } cases[] = {
        {1, nullptr, "RECORDING  F9 STOPS"},
        {1, "SAVED  20260101-101010.MP4", "RECORDING  F9 STOPS"},  // an earlier stop's text
        {0, "SAVED  20260101-101010.MP4", "SAVED  20260101-101010.MP4"},
        {0, "RECORDING SAVE FAILED", "RECORDING SAVE FAILED"},
        {0, nullptr, "RECORDING STOPPED"},
        {-1, "RECORDING NEEDS FFMPEG", "RECORDING NEEDS FFMPEG"},
        {-1, "", "RECORDING NOT STARTED"},
    };
    for (const auto& c : cases) EXPECT_STREQ(play_record_toast(c.toggled, c.msg), c.toast) << c.toggled;
}

TEST_F(Play, F9WithoutFfmpegShowsWhyNothingRecords) {
    bft::TempDir user, empty_bin;
    write_archive(dir.path, "PLAYT", 4);
    ChainOptions o = options("PLAYT");
    int st = in_child_with_user_dir(user.path, [&] {
        setenv("PATH", empty_bin.path.c_str(), 1);
        PlayLoop p{};
        if (play_init(&p, o, 1, 0, 0) != 0) return 1;
        play_tick(&p);
        plat_debug_key(PlatTestKey::f9, false, false);
        play_tick(&p);
        const char* toast = toast_text(plat_time_ms());
        int rc = plat_recording() ? 2 : !toast ? 3 : std::strcmp(toast, "RECORDING NEEDS FFMPEG") ? 4 : 0;
        play_finish(&p);
        return rc;
    });
    EXPECT_EQ(st, 0);
}

TEST_F(Play, MuteSavesAndRestoresTheVolume) {
    struct Case {
        int start, muted_to, restored;
    } cases[] = {{200, 0, 200}, {255, 0, 255}, {0, 0, 255}};
    start(20, 0, 0);
    for (const Case& c : cases) {
        plat_set_volume(c.start);
        plat_debug_key(PlatTestKey::f4, false, false);
        ASSERT_EQ(play_tick(&pl), 0);
        EXPECT_EQ(g_app.play.muted, 1);
        EXPECT_EQ(plat_get_volume(), c.muted_to);
        plat_debug_key(PlatTestKey::f4, false, false);
        ASSERT_EQ(play_tick(&pl), 0);
        EXPECT_EQ(g_app.play.muted, 0);
        EXPECT_EQ(plat_get_volume(), c.restored) << "from " << c.start;
    }
}

TEST_F(Play, AttractModeEndsOnAnyInputAndNeverPauses) {
    const std::function<void()> inputs[] = {
        [] { plat_debug_key(PlatTestKey::f1, false, false); },
        [] { plat_debug_key(PlatTestKey::pause, false, false); },
        [] { plat_debug_key(PlatTestKey::a, false, false); },
        [] { plat_debug_mouse_button(1, true); },
    };
    int i = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(i++);
        g_app.cx.demo = 1;
        start(4, 0, 0);
        ASSERT_EQ(play_tick(&pl), 0);
        input();
        EXPECT_NE(play_tick(&pl), 0);
        EXPECT_EQ(pl.paused, 0);
        finish();
    }
}

TEST_F(Play, EscapeInTheHubEndsThePlayAlsoWhenScripted) {
    start(4, 0, 0, "LEVEL00");
    ASSERT_EQ(play_tick(&pl), 0);
    plat_debug_key(PlatTestKey::escape, false, false);
    EXPECT_NE(play_tick(&pl), 0);
    finish();

    g_app.script.keys[0] = {3, KEY_SCRIPT_ESC};
    g_app.script.nkeys = 1;
    start(4, 0, 0, "LEVEL00");
    EXPECT_EQ(run_to_end(), 4);  // ticks 0, 1, 2, then the escape at tick 3
    EXPECT_EQ(pl.ticks, 3);
}

TEST_F(Play, EndedPlayDrainsItsAudioForAtMost300Calls) {
    // The chain's end is reached with audio still queued. (A death limit ends
    // a play the same way, but needs the gameplay layer.)
    start(2, 0, 1);
    int calls = 0;
    while (!pl.ended && calls++ < 20000) {
        ASSERT_EQ(play_tick(&pl), 0);
        plat_delay_ms(2);
    }
    ASSERT_EQ(pl.ended, 1);
    EXPECT_EQ(pl.ticks, 10);
    ASSERT_GT(plat_audio_queued(), 0);

    // With the device stopped the queue never empties: the play gives up on
    // the 301st call.
    plat_audio_pause(1);
    for (int i = 1; i <= 300; i++) ASSERT_EQ(play_tick(&pl), 0) << i;
    EXPECT_NE(play_tick(&pl), 0);
    plat_audio_pause(0);
    EXPECT_EQ(finish(), 0);

    // With the device playing, the end comes once the queue is empty.
    start(2, 0, 1);
    run_to_end();
    EXPECT_EQ(pl.ended, 1);
    EXPECT_LT(pl.drain_calls, 300);
    EXPECT_EQ(plat_audio_queued(), 0);
}

TEST_F(Play, AudioSinkQueuesClearsAndRestartsTheClock) {
    start(2, 0, 1);
    AudioSink s{};
    int64_t ticks = 45;
    s.ticks = &ticks;
    std::vector<uint8_t> third(14700, 128);

    sink_audio(&s, third.data(), third.size());  // off: nothing happens
    EXPECT_EQ(s.queued_total, 0);

    s.sink_on = 1;
    plat_audio_pause(1);
    plat_audio_clear();
    sink_audio(&s, third.data(), third.size());
    sink_audio(&s, third.data(), third.size());
    EXPECT_EQ(s.queued_total, 29400);
    EXPECT_EQ(plat_audio_queued(), 29400);

    long flushes = g_app.play.av.flushes;
    sink_audio(&s, nullptr, 0);  // after a branch: clear, clock restarts at tick 45
    EXPECT_EQ(s.queued_total, 0);
    EXPECT_EQ(s.base_ms, 3000);
    EXPECT_EQ(plat_audio_queued(), 0);
    EXPECT_EQ(g_app.play.av.flushes, flushes + 1);
    EXPECT_EQ(g_app.play.av.ticks_since_flush, 0);
    plat_audio_pause(0);
}

TEST(PlaySfx, LevelFactorsInHundredthsOfADecibel) {
    struct Case {
        int value, volume, pan;
    } cases[] = {
        {0, 256, 0},       {99, 256, 0},       {-99, 256, 0},      {100, 256, 28},
        {-100, 228, -28},  {-150, 228, -28},   {600, 256, 128},    {-600, 128, -128},
        {-2000, 25, -231}, {-10000, 0, -256},  {-99999, 0, -256},  {99999, 256, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sfx_volume_factor(c.value), c.volume) << c.value;
        EXPECT_EQ(sfx_pan_factor(c.value), c.pan) << c.value;
    }
}

TEST(PlayHud, F6CyclesTheLooksAndKeepsThemInThePilotRecord) {
    EXPECT_EQ(play_next_hud_look(1), 2);
    EXPECT_EQ(play_next_hud_look(2), 0);
    EXPECT_EQ(play_next_hud_look(0), 1);
    EXPECT_STREQ(play_hud_toast(1), "HUD  CLASSIC HD");
    EXPECT_STREQ(play_hud_toast(2), "HUD  ALT");
    EXPECT_STREQ(play_hud_toast(0), "HUD  ORIGINAL");

    bft::TempDir d;
    Progress rec;
    save_load(&rec, (d / "bf_save.ini").c_str(), "Ann");
    PlayLoop pl{};
    app_state_reset();
    g_app.view.hud = 1;  // given on the command line: follows the change
    g_app.play.hud_on = 1;
    g_app.play.hud_save = &rec;
    play_cycle_hud(&pl);
    EXPECT_EQ(g_app.play.hud_on, 2);
    EXPECT_EQ(g_app.view.hud, 2);
    EXPECT_EQ(rec.Hud, 2);
    Progress back;
    save_load(&back, (d / "bf_save.ini").c_str(), "Ann");
    EXPECT_EQ(back.Hud, 2);
    EXPECT_STREQ(toast_text(plat_time_ms()), "HUD  ALT");

    // Without a pilot record the look changes and nothing is written.
    bft::TempDir none;
    g_app.view.hud = -1;
    g_app.play.hud_save = nullptr;
    play_cycle_hud(&pl);
    EXPECT_EQ(g_app.play.hud_on, 0);
    EXPECT_EQ(g_app.view.hud, -1);
    app_state_reset();
}

TEST_F(Play, AimFollowsThePointerAndFlipMirrorsIt) {
    start(4, 0, 0);
    int mx = -1, my = -1, mb = 0;
    ASSERT_EQ(plat_mouse(&mx, &my, &mb), 1);
    for (int flip : {0, 1}) {
        g_app.view.flip = flip;
        InputState in{};
        aim_read(&in);
        EXPECT_EQ(in.x, mx);
        EXPECT_EQ(in.y, flip ? 199 - my : my) << "flip " << flip;
    }
}

TEST_F(Play, GamepadStickMapsToTheFrame) {
    setenv("BF_TEST_VPAD", "1", 1);
    start(4, 0, 0);
    unsetenv("BF_TEST_VPAD");
    ASSERT_EQ(play_tick(&pl), 0);  // the first picture; then the controllers are looked for
    plat_quit_requested();
    ASSERT_EQ(plat_debug_has_gamepad(), 1);
    plat_debug_advance_test_pad(2);  // stick fully right, centred vertically
    plat_quit_requested();
    int gx, gy, gb;
    ASSERT_EQ(plat_gamepad(&gx, &gy, &gb), 1);
    for (int flip : {0, 1}) {
        g_app.view.flip = flip;
        InputState in{};
        aim_read(&in);
        // The stick replaces the pointer; unlike the mouse, it is mirrored
        // only with FlipControl.
        EXPECT_EQ(in.x, 319);
        EXPECT_EQ(in.y, flip ? 99 : 100);
        EXPECT_EQ(in.buttons, 0);
    }
}

// Without in-betweens only the ticks are presented: a picture that has not
// changed is not presented again between them, whether or not vsync blocks
// on this driver. (Re-presenting it at display rate gave several presents
// per tick.)
TEST_F(Play, WithoutInBetweensOnlyTheTicksArePresented) {
    g_app.view.smooth = 0;
    start(4, 0, 1);  // 20 ticks, 1.3 s
    run_to_end();
    EXPECT_GE(g_app.composer.presented, 1u);
    EXPECT_LE(g_app.composer.presents, g_app.composer.presented + 5) << g_app.composer.presented << " ticks presented";
    EXPECT_EQ(finish(), 0);
}

TEST_F(Play, PausedLoopSleepsLongerThanARunningOne) {
    start(2, 0, 1);
    unsigned running = play_sleep_ms(&pl);
    pl.paused = 1;
    EXPECT_GE(play_sleep_ms(&pl), 5 * running);
    pl.paused = 0;
    pl.ended = 1;
    EXPECT_EQ(play_sleep_ms(&pl), 10u);
}

// A play that ends on damaged data shows why in a message box before the
// window closes, naming the archive; a play that ends well shows none.
TEST_F(Play, DataErrorEndsThePlayWithAMessageBox) {
    static std::string box;
    static int boxes;
    box.clear();
    boxes = 0;
    L96Builder b = cfx::archive("PLAYT");
    cfx::video_segment(b, 0, 4, -1, pfx::kVideoColour);
    L96Layout lay;
    b.build(&lay);
    b.truncate = uint64_t(lay.offsets[0][2] + 100);
    ASSERT_TRUE(cfx::write(b, dir.path, "PLAYT"));
    ASSERT_EQ(play_init(&pl, options("PLAYT"), 1, 0, 0), 0);
    started = true;
    g_app.play_message = [](const char* title, const char* text) {
        boxes++;
        box = std::string(title) + "|" + text;
    };
    testing::internal::CaptureStderr();
    run_to_end(1000);
    EXPECT_EQ(finish(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes, 1);
    const std::string path = dir.path + "/PLAYT.L96";
    EXPECT_EQ(box.rfind("Brinefall - game data damaged|", 0), 0u) << box;
    // The box names the file and what to do; the technical lines stay on
    // standard error.
    EXPECT_EQ(box, "Brinefall - game data damaged|The game file\n" + path +
                       "\ncannot be read: it is damaged or was not copied whole.\n\n"
                       "Copy that file again from its disc.\n");
    EXPECT_NE(err.find("l96: short read for segment 0 group 2\nl96: in " + path + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Copy that file again from its disc.\n"), std::string::npos) << err;

    write_archive(dir.path, "PLAYT", 2);
    boxes = 0;
    ASSERT_EQ(play_init(&pl, options("PLAYT"), 1, 0, 0), 0);
    started = true;
    g_app.play_message = [](const char*, const char*) { boxes++; };
    run_to_end();
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(boxes, 0);

    // A start that cannot find its archive shows a "not found" box that says
    // what the folder should hold.
    bft::TempDir empty;
    ChainOptions o;
    o.data_dir = empty.path.c_str();
    o.name = "NOPE";
    o.single = 1;
    g_app.play_message = [](const char* title, const char* text) {
        boxes++;
        box = std::string(title) + "|" + text;
    };
    boxes = 0;
    EXPECT_EQ(play_init(&pl, o, 1, 0, 0), 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(box.rfind("Brinefall - game data not found|The game file NOPE.L96 is not in the folder\n" + empty.path +
                            "\nnor in its cd1 to cd4 subfolders.\n\nThe game folder should hold the .L96 files and BF.EXE",
                        0),
              0u)
        << box;
}

// A progress file that cannot be written stops the play once, with a box
// naming the file and saying that this run's progress is kept only in
// memory; the play goes on from the pause. A file that takes the save shows
// no box.
TEST_F(Play, ProgressThatCannotBeSavedIsToldOnceWithThePlayPaused) {
    static std::vector<std::string> boxes;
    auto b = cfx::archive("LEVEL03", {"LEVEL04"});
    cfx::video_segment(b, 1, 1, 1, pfx::kVideoColour);
    cfx::video_segment(b, 1, 1, 2, pfx::kVideoColour).rec.save_point = 1;
    cfx::video_segment(b, 1, 4, -1, pfx::kVideoColour);
    ASSERT_TRUE(cfx::write(b, dir.path, "LEVEL03"));
    for (const bool fault : {true, false}) {
        SCOPED_TRACE(fault ? "unwritable" : "writable");
        const std::string path = dir / (fault ? "bad.ini" : "good.ini");
        Progress p;
        save_load(&p, path.c_str(), "Ann");
        p.HighestLevel = 3;
        ASSERT_EQ(save_store(&p), 0);
        if (fault) std::filesystem::create_directory(path + ".tmp");
        ChainOptions o = options("LEVEL03");
        o.single = 0;
        o.one_level = 1;
        o.pilot = &p;
        boxes.clear();
        ASSERT_EQ(play_init(&pl, o, 1, 15, 0), 0);  // ends inside segment 2
        started = true;
        g_app.play_message = [](const char* title, const char* text) { boxes.push_back(std::string(title) + "|" + text); };
        testing::internal::CaptureStderr();
        for (int i = 0; i < 12 && !pl.paused; i++) ASSERT_EQ(play_tick(&pl), 0);
        EXPECT_EQ(pl.paused, fault ? 1 : 0);
        EXPECT_EQ(std::string(g_app.composer.toast) == "PROGRESS NOT SAVED", fault);
        // Any key resumes; the play runs on without a second box.
        plat_debug_key(PlatTestKey::f3, false, false);
        run_to_end(200);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.SavePoint, 1);
        if (fault) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], "Brinefall - progress not saved|Your progress could not be saved to " + path +
                                    " (cannot create " + path + ".tmp: Is a directory).\n\nThis run's progress is kept "
                                    "only in memory: it is lost when Brinefall closes, and the file keeps the "
                                    "progress it held before.");
            EXPECT_EQ(err.find("is the new save point"), std::string::npos) << err;
            EXPECT_NE(err.find("save: this run's progress is kept only in memory\n"), std::string::npos) << err;
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_NE(err.find("save: LEVEL03:1 is the new save point"), std::string::npos) << err;
        }
        finish();
    }
}

TEST_F(Play, FailedStartReleasesEverything) {
    bft::TempDir empty;
    ChainOptions o;
    o.data_dir = empty.path.c_str();
    o.name = "NOPE";
    o.single = 1;
    EXPECT_EQ(play_init(&pl, o, 1, 0, 0), 1);
    EXPECT_EQ(pl.chain, nullptr);
    EXPECT_EQ(plat_is_up(), 0);

    write_archive(dir.path, "PLAYT", 2);
    g_app.script.look_script = "not a script";
    EXPECT_EQ(play_init(&pl, options("PLAYT"), 1, 0, 0), 1);
    EXPECT_EQ(pl.chain, nullptr);
    EXPECT_EQ(plat_is_up(), 0);
}

}  // namespace
