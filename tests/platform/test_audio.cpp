// The effect mixer driven directly (device paused so the audio thread keeps
// out), and the soundtrack queue on the dummy device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace {

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_init(320, 200, 1, 22050, "Brinefall test"), 0);
        plat_audio_pause(1);
    }
    void TearDown() override { plat_shutdown(); }
};

std::vector<uint8_t> tone(size_t n, uint8_t level) { return std::vector<uint8_t>(n, level); }

TEST_F(Audio, SeventeenthSoundReplacesTheVoiceWithTheLeastLeft) {
    // Voice i plays 100 + i bytes; voice 5 is then shortened by mixing.
    std::vector<std::vector<uint8_t>> sounds;
    for (int i = 0; i < 16; i++) sounds.push_back(tone(size_t(100 + 10 * i), 200));
    for (auto& s : sounds) plat_sfx_play(s.data(), s.size(), 256, 0);
    std::vector<int16_t> mix(2 * 50);
    plat_debug_mix(mix.data(), 50);  // voice 0 now has 50 left, voice 1 has 60 ...
    auto extra = tone(7, 60);
    plat_sfx_play(extra.data(), extra.size(), 128, 0);
    PlatDebugVoice v{};
    ASSERT_TRUE(plat_debug_voice(0, &v));
    EXPECT_EQ(v.length, 7u);
    EXPECT_EQ(v.position, 0u);
    EXPECT_EQ(v.left, 128);
    ASSERT_TRUE(plat_debug_voice(1, &v));
    EXPECT_EQ(v.length, 110u);
    EXPECT_EQ(v.position, 50u);
    // Once voice 0's short sound is over it is the first idle voice again.
    plat_debug_mix(mix.data(), 7);
    plat_sfx_play(sounds[0].data(), 20, 256, 0);
    ASSERT_TRUE(plat_debug_voice(0, &v));
    EXPECT_EQ(v.length, 20u);
}

TEST_F(Audio, PanAndVolumeSetTheChannelGains) {
    struct Case { int vol, pan, left, right; };
    const Case cases[] = {{256, 256, 0, 256},  {256, -256, 256, 0}, {256, 0, 256, 256},
                          {200, 128, 100, 200}, {200, -64, 200, 150}, {100, 0, 100, 100}};
    auto s = tone(4, 128 + 100);  // sample +100 -> 25600
    for (const Case& c : cases) {
        plat_sfx_play(s.data(), s.size(), c.vol, c.pan);
        PlatDebugVoice v{};
        ASSERT_TRUE(plat_debug_voice(0, &v));
        EXPECT_EQ(v.left, c.left) << c.vol << "/" << c.pan;
        EXPECT_EQ(v.right, c.right) << c.vol << "/" << c.pan;
        int16_t out[8];
        plat_debug_mix(out, 4);
        EXPECT_EQ(out[0], 25600 * c.left / 256);
        EXPECT_EQ(out[1], 25600 * c.right / 256);
    }
}

TEST_F(Audio, OverlappingEffectsClipInsteadOfWrapping) {
    auto loud = tone(8, 255), low = tone(8, 0);
    plat_sfx_play(loud.data(), 8, 256, 0);
    plat_sfx_play(loud.data(), 8, 256, 0);
    plat_sfx_play(low.data(), 4, 256, -256);  // left only
    int16_t out[16];
    plat_debug_mix(out, 8);
    // 2 x 32512 - 32768 = 32256 on the left, 65024 clipped on the right.
    EXPECT_EQ(out[0], 32256);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[8], 32767);  // after the low sound ended
    plat_sfx_play(low.data(), 8, 256, 0);
    plat_sfx_play(low.data(), 8, 256, 0);
    plat_debug_mix(out, 8);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], -32768);
    // Nothing playing: silence.
    plat_debug_mix(out, 8);
    for (int16_t x : out) EXPECT_EQ(x, 0);
}

TEST_F(Audio, EffectsNeedDataAndTheVolumeIsClamped) {
    plat_sfx_play(nullptr, 10, 256, 0);
    auto s = tone(10, 200);
    plat_sfx_play(s.data(), 0, 256, 0);
    PlatDebugVoice v{};
    ASSERT_TRUE(plat_debug_voice(0, &v));
    EXPECT_EQ(v.length, 0u);
    EXPECT_FALSE(plat_debug_voice(16, &v));
    for (auto [in, want] : {std::pair{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {999, 255}}) {
        plat_set_volume(in);
        EXPECT_EQ(plat_get_volume(), want);
    }
    EXPECT_EQ(plat_virtual_audio(1), -1);
}

TEST(AudioClock, SoundtrackDrainsAtTheStreamRateAndClearEmptiesIt) {
    plat_set_volume(0);  // muted streams still play, so the clock runs
    ASSERT_EQ(plat_init(320, 200, 1, 22050, "Brinefall test"), 0);
    std::vector<uint8_t> group(14700, 128);
    for (int i = 0; i < 9; i++) ASSERT_EQ(plat_audio_queue(group.data(), int(group.size())), 0);
    const int before = plat_audio_queued();
    EXPECT_GE(before, 9 * 14700 - 8192);  // the device may already have taken a little
    // Wait for a second of soundtrack (two bytes a frame at 22050 Hz) to
    // play, counting the frames the device took from the effect stream,
    // which runs at the same rate: a loaded machine plays later, not at
    // another rate.
    const uint64_t frames0 = plat_debug_effect_frames();
    const auto t0 = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    int after = before;
    while (before - after < 44100 && since() < 60) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = plat_audio_queued();
    }
    const double frames = double(plat_debug_effect_frames() - frames0);
    const double secs = since();
    const double drained = before - after;
    ASSERT_GE(drained, 44100) << "the soundtrack stopped playing";
    // The device may take a buffer between the two readings.
    EXPECT_NEAR(drained / 2, frames, 2048 + frames * 0.01) << "soundtrack frames per frame of device time";
    // And never faster than real time (give or take a device buffer).
    EXPECT_LE(drained, 44100 * secs + 8192);
    // Paused, the queue stands still.
    plat_audio_pause(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int paused = plat_audio_queued();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(plat_audio_queued(), paused);
    plat_audio_pause(0);
    plat_audio_clear();
    EXPECT_EQ(plat_audio_queued(), 0);
    plat_shutdown();
    plat_set_volume(255);
}

// A machine without a sound device, or where no audio driver starts, still
// plays, silently, paced by the dummy device; the next start-up tries the
// system's sound again. The disk driver with its file in a missing folder
// stands for a device that cannot be opened, a driver name SDL does not know
// for a system without any audio back end.
TEST(AudioDevice, NoSoundDevicePlaysSilentAndTheNextStartTriesAgain) {
    const struct {
        const char* what;
        const char* driver;
        const char* first_line;  // the first "audio: " line: what failed
    } cases[] = {
        {"a device that cannot be opened", "disk", "audio: "},
        {"no such audio driver", "bogus", "audio: Audio target 'bogus' not available\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bft::set_env("SDL_AUDIO_DRIVER", c.driver);
        bft::set_env("SDL_AUDIO_DISK_OUTPUT_FILE", "/nonexistent-folder/brinefall/sound.raw");
        testing::internal::CaptureStderr();
        const int rc = plat_init(320, 200, 1, 22050, "Brinefall test");
        std::string err = testing::internal::GetCapturedStderr();
        bft::set_env("SDL_AUDIO_DRIVER", "dummy");
        ASSERT_EQ(rc, 0) << err;
        EXPECT_EQ(err.rfind(c.first_line, 0), 0u) << err;
        EXPECT_NE(err.find("audio: no sound device; playing without sound\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("SDL_Init"), std::string::npos) << err;
        EXPECT_EQ(plat_is_up(), 1);
        // The silent device takes the soundtrack as a real one would.
        std::vector<uint8_t> second(44100, 128);
        ASSERT_EQ(plat_audio_queue(second.data(), int(second.size())), 0);
        const auto t0 = std::chrono::steady_clock::now();
        while (plat_audio_queued() > 22050 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(plat_audio_queued(), 22050);
        plat_shutdown();

        testing::internal::CaptureStderr();
        ASSERT_EQ(plat_init(320, 200, 1, 22050, "Brinefall test"), 0);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("audio: "), std::string::npos) << err;
        plat_shutdown();
    }
}

}  // namespace
