// Gameplay recording with the real ffmpeg: the MP4's streams as ffprobe sees
// them, the picture inside, even sizes, the end by a resize, the messages
// and kept files when ffmpeg is missing or fails, the WAV header, a dead
// encoder, an encoder held back (the main thread never waits on it), the
// pacing at 60 frames per second, and a user folder whose name a shell would
// run. Each recording runs in a child process with its own
// user folder and search path (the platform keeps the user folder once known).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

using bft::on_path;

struct Scenario {
    std::string xdg;       // XDG_DATA_HOME of the child
    std::string path;      // PATH of the child; empty keeps the parent's
    std::string cwd;       // the child's working folder
    int win_w = 0, win_h = 0;   // window size before the start; 0 keeps 640 x 400
    double seconds = 1.0;       // recording length on the wall clock
    int present_ms = 4;         // pause between presents
    uint64_t resize_after = 0;  // video frames recorded before a resize; 0 never
    bool pause_audio = false;
    int settle_ms = 0;          // presents before F9, as a player's first seconds
    // A file a stand-in ffmpeg waits for (see gated_ffmpeg); the child makes
    // it once the stop has returned. Empty: none.
    std::string gate;
};

// What the child saw, one "key value" line each, read back by the parent.
using Report = std::map<std::string, std::string>;

// Red above, blue below: where the picture lands shows in any frame.
std::vector<uint32_t> test_picture() {
    std::vector<uint32_t> px(320 * 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) px[size_t(y) * 320 + x] = y < 100 ? 0xFF0000u : 0x0000FFu;
    return px;
}

int child_main(const Scenario& s, FILE* out) {
    plat_debug_forget_user_dir();  // the parent may have asked already
    setenv("XDG_DATA_HOME", s.xdg.c_str(), 1);
    if (!s.path.empty()) setenv("PATH", s.path.c_str(), 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);  // follows window resizes
    if (chdir(s.cwd.c_str()) != 0) return 3;
    if (plat_init(320, 200, 2, 22050, "Brinefall") != 0) return 4;
    if (s.win_w) plat_debug_resize_window(s.win_w, s.win_h);
    if (s.pause_audio) plat_audio_pause(1);
    const std::vector<uint32_t> pic = test_picture();
    plat_present(pic.data(), 320, 200);
    std::fprintf(out, "user %s\n", plat_user_dir());
    for (int waited = 0; waited < s.settle_ms; waited += 16) {
        plat_present(pic.data(), 320, 200);
        plat_delay_ms(16);
    }
    // The recording's clock starts inside the toggle, between these two.
    const auto before_start = std::chrono::steady_clock::now();
    const int started = plat_record_toggle();
    const auto t0 = std::chrono::steady_clock::now();
    std::fprintf(out, "start_took %.6f\n", std::chrono::duration<double>(t0 - before_start).count());
    std::fprintf(out, "start %d\n", started);
    std::fprintf(out, "start_msg %s\n", plat_record_msg() ? plat_record_msg() : "(null)");
    std::fprintf(out, "title_rec %s\n", plat_debug_window_title().c_str());
    bool resized = false;
    double before_last = 0, elapsed = 0;  // around the last present
    const auto since_start = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    while (started == 1 && plat_recording() && since_start() < s.seconds) {
        before_last = since_start();
        plat_present(pic.data(), 320, 200);
        elapsed = since_start();
        plat_delay_ms(uint32_t(s.present_ms));
        if (s.resize_after && !resized && plat_debug_record_frames() >= s.resize_after) {
            plat_debug_resize_window(800, 500);
            resized = true;
        }
    }
    // The recording's length: up to the end of the last present before the stop.
    std::fprintf(out, "before_last %.3f\n", before_last);
    std::fprintf(out, "elapsed %.3f\n", elapsed);
    std::fprintf(out, "recording_at_end %d\n", plat_recording());
    if (plat_recording()) {
        std::fprintf(out, "stop %d\n", plat_record_toggle());
        std::fprintf(out, "stop_msg %s\n", plat_record_msg() ? plat_record_msg() : "(null)");
    }
    if (!s.gate.empty()) {
        // Made by anyone but this thread, it means the main thread was stuck.
        std::fprintf(out, "gate_open_at_stop %d\n", bft::file_exists(s.gate) ? 1 : 0);
        bft::write_text(s.gate, "");
    }
    plat_debug_record_wait();
    std::fprintf(out, "frames %llu\n", (unsigned long long)plat_debug_record_frames());
    std::fprintf(out, "base %s\n", plat_debug_record_base().c_str());
    std::fprintf(out, "msg %s\n", plat_record_msg() ? plat_record_msg() : "(null)");
    std::fprintf(out, "title_after %s\n", plat_debug_window_title().c_str());
    plat_shutdown();
    return 0;
}

// Runs the scenario in a child; its report, with "status" and "stderr".
Report record_in_child(const Scenario& s, const std::string& scratch) {
    const std::string report_path = scratch + "/report.txt", err_path = scratch + "/stderr.txt";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* out = std::fopen(report_path.c_str(), "w");
        if (!out || !std::freopen(err_path.c_str(), "w", stderr)) std::_Exit(2);
        const int rc = child_main(s, out);
        std::fclose(out);
        std::fflush(stderr);
        std::_Exit(rc);
    }
    int st = 0;
    // A main thread that waits for a gated ffmpeg never gets to open the
    // gate: after two minutes this side opens it, and the report shows it.
    const auto began = std::chrono::steady_clock::now();
    while (waitpid(pid, &st, s.gate.empty() ? 0 : WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - began > std::chrono::minutes(2)) bft::write_text(s.gate, "");
        usleep(50 * 1000);
    }
    Report r;
    r["status"] = std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    r["stderr"] = bft::read_text(err_path);
    std::stringstream lines(bft::read_text(report_path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t sp = line.find(' ');
        if (sp != std::string::npos) r[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return r;
}

// Files of the user folder whose names start with "brinefall-".
std::vector<std::string> recordings_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("brinefall-", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

struct StreamInfo {
    std::map<std::string, std::string> v;
    std::string operator[](const std::string& k) const {
        auto it = v.find(k);
        return it == v.end() ? "" : it->second;
    }
};

// ffprobe's view of one stream ("v:0", "a:0") of file.
StreamInfo probe(const std::string& file, const std::string& stream) {
    const bft::RunResult r = bft::run(on_path("ffprobe"),
                                      {"-v", "error", "-select_streams", stream, "-show_entries",
                                       "stream=codec_name,width,height,r_frame_rate,sample_rate,"
                                       "channels,duration",
                                       "-of", "default=noprint_wrappers=1", file});
    StreamInfo info;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) info.v[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return info;
}

// The first video frame of file as packed RGB.
std::vector<uint8_t> first_frame(const std::string& file, const std::string& scratch) {
    const std::string out = scratch + "/frame.rgb";
    bft::run(on_path("ffmpeg"), {"-v", "error", "-y", "-i", file, "-frames:v", "1", "-f",
                                 "rawvideo", "-pix_fmt", "rgb24", out});
    return bft::read_file(out);
}

uint32_t rgb_at(const std::vector<uint8_t>& f, int w, int x, int y) {
    const size_t i = (size_t(y) * w + x) * 3;
    return i + 2 < f.size() ? uint32_t(f[i]) << 16 | uint32_t(f[i + 1]) << 8 | f[i + 2] : 0xDEAD;
}

bool near_rgb(uint32_t got, uint32_t want) {
    for (int sh : {0, 8, 16})
        if (std::abs(int((got >> sh) & 255) - int((want >> sh) & 255)) > 40) return false;
    return true;
}

// The video keeps wall-clock time at 60 frames per second: its end lies
// within the last present of the recording, give or take the frame begun,
// the rounding of the report and the small rate difference of the two
// clocks. The lower bound counts from after the start, the upper from
// before it, so however long the machine took for any step, the bounds
// hold the recording's own clock.
void expect_wall_clock_frames(const Report& r) {
    const double seconds = std::stod(r.at("frames")) / 60.0;
    const double frame = 1.0 / 60, rounding = 0.005;
    EXPECT_GE(seconds, std::stod(r.at("before_last")) - rounding) << r.at("stderr");
    EXPECT_LE(seconds, std::stod(r.at("elapsed")) + std::stod(r.at("start_took")) + frame + rounding)
        << r.at("stderr");
}

// A stand-in ffmpeg on its own search path: the given shell script.
std::string fake_ffmpeg(const bft::TempDir& d, const std::string& script) {
    const std::string bin = d / "bin";
    fs::create_directories(bin);
    bft::write_text(bin + "/ffmpeg", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + script);
    chmod((bin + "/ffmpeg").c_str(), 0755);
    return bin;
}

// A stand-in ffmpeg whose encoder and mux runs read nothing and do nothing
// until the gate file exists, then run then_script; other runs (such as
// "-version") run then_script at once.
std::string gated_ffmpeg(const bft::TempDir& d, const std::string& gate, const std::string& then_script) {
    return fake_ffmpeg(d, "case \"$*\" in *rawvideo*|*copy*) while [ ! -e '" + gate +
                              "' ]; do sleep 0.05; done;; esac\n" + then_script);
}

class Record : public ::testing::Test {
protected:
    bft::TempDir tmp;
    std::string ffmpeg;  // the real one, once real_tools() found it
    // Whether the real ffmpeg and ffprobe are there; when not, the test is
    // skipped (or fails under CI) and returns at once. Tests with a stand-in
    // ffmpeg or none need neither.
    bool real_tools() {
        ffmpeg = bft::need_tool("ffmpeg");
        return !ffmpeg.empty() && !bft::need_tool("ffprobe").empty();
    }
    Scenario scenario(const std::string& user_name) {
        Scenario s;
        s.xdg = tmp / user_name;
        s.cwd = tmp / "cwd";
        fs::create_directories(s.xdg);
        fs::create_directories(s.cwd);
        return s;
    }
};

TEST_F(Record, SavesH264At60FpsWithAacForTheRecordedTimeInAFolderAShellWouldRun) {
    if (!real_tools()) return;
    // Spaces, both quotes, a command substitution, backticks and a separator.
    Scenario s = scenario("it's \"odd\" $(touch x) `touch y`; touch z");
    s.seconds = 1.2;
    const Report r = record_in_child(s, tmp.path);
    ASSERT_EQ(r.at("status"), "0") << r.at("stderr");
    ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
    EXPECT_EQ(r.at("title_rec"), "Brinefall  [REC  F9 stops]");
    EXPECT_EQ(r.at("title_after"), "Brinefall");
    EXPECT_EQ(r.at("stop"), "0");
    const std::string base = r.at("base");
    const std::string user = r.at("user");
    ASSERT_EQ(base.rfind(user + "brinefall-", 0), 0u) << base;
    EXPECT_EQ(r.at("msg"), "SAVED  " + base.substr(base.rfind('-') + 1) + ".MP4");
    EXPECT_NE(r.at("stderr").find("record: saved " + base + ".mp4"), std::string::npos) << r.at("stderr");

    // Only the MP4 is left, named by the local time of the start.
    const std::vector<std::string> names = recordings_in(user);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(user + names[0], base + ".mp4");
    const std::string stamp = names[0].substr(10, 15);
    EXPECT_TRUE(stamp.size() == 15 && stamp[8] == '-') << stamp;

    const StreamInfo v = probe(base + ".mp4", "v:0");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], "640");
    EXPECT_EQ(v["height"], "400");
    EXPECT_EQ(v["r_frame_rate"], "60/1");
    const double frames = std::stod(r.at("frames"));
    const double elapsed = std::stod(r.at("elapsed"));
    EXPECT_NEAR(std::stod(v["duration"]), frames / 60.0, 0.05);
    expect_wall_clock_frames(r);
    const StreamInfo a = probe(base + ".mp4", "a:0");
    EXPECT_EQ(a["codec_name"], "aac");
    ASSERT_FALSE(a["duration"].empty());
    EXPECT_NEAR(std::stod(a["duration"]), elapsed, 0.5);

    const std::vector<uint8_t> f = first_frame(base + ".mp4", tmp.path);
    ASSERT_EQ(f.size(), size_t(640) * 400 * 3);
    EXPECT_TRUE(near_rgb(rgb_at(f, 640, 320, 100), 0xFF0000)) << std::hex << rgb_at(f, 640, 320, 100);
    EXPECT_TRUE(near_rgb(rgb_at(f, 640, 320, 300), 0x0000FF)) << std::hex << rgb_at(f, 640, 320, 300);

    // Nothing but ffmpeg ran: no file made by the commands in the name.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path))
        for (const char* made : {"x", "y", "z"}) EXPECT_NE(e.path().filename().string(), made) << e.path();
}

TEST_F(Record, AnOddWindowRecordsEvenSidesAndAResizeEndsAndKeepsTheRecording) {
    if (!real_tools()) return;
    Scenario s = scenario("user");
    s.win_w = 961;
    s.win_h = 601;
    s.seconds = 5;  // a bound: the resize ends it long before
    s.resize_after = 20;
    const Report r = record_in_child(s, tmp.path);
    ASSERT_EQ(r.at("status"), "0") << r.at("stderr");
    ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
    EXPECT_EQ(r.at("recording_at_end"), "0") << "the resize ended the recording";
    EXPECT_NE(r.at("stderr").find("(960x600)"), std::string::npos) << r.at("stderr");
    EXPECT_EQ(r.at("title_after"), "Brinefall");
    const std::string mp4 = r.at("base") + ".mp4";
    ASSERT_TRUE(bft::file_exists(mp4)) << r.at("stderr");
    EXPECT_EQ(recordings_in(r.at("user")).size(), 1u);
    const StreamInfo v = probe(mp4, "v:0");
    EXPECT_EQ(v["width"], "960");
    EXPECT_EQ(v["height"], "600");
    const double frames = std::stod(r.at("frames"));
    EXPECT_GE(frames, 20);
    EXPECT_NEAR(std::stod(v["duration"]), frames / 60.0, 0.05);
}

TEST_F(Record, WithoutFfmpegNothingStartsAndNoFileIsMade) {
    // What the search path holds under the name ffmpeg: nothing, a folder,
    // a file that may not be run.
    const struct {
        const char* what;
        int kind;
    } cases[] = {{"nothing", 0}, {"a folder", 1}, {"a file that may not be run", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bft::TempDir d;
        Scenario s;
        s.xdg = d / "user";
        s.cwd = d.path;
        s.path = d / "bin";
        fs::create_directories(s.xdg);
        fs::create_directories(s.path);
        if (c.kind == 1) fs::create_directories(s.path + "/ffmpeg");
        if (c.kind == 2) bft::write_text(s.path + "/ffmpeg", "#!/bin/sh\nexit 0\n");
        const Report r = record_in_child(s, d.path);
        ASSERT_EQ(r.at("status"), "0") << r.at("stderr");
        EXPECT_EQ(r.at("start"), "-1");
        EXPECT_EQ(r.at("start_msg"), "RECORDING NEEDS FFMPEG");
        EXPECT_EQ(r.at("title_rec"), "Brinefall");
        EXPECT_TRUE(recordings_in(r.at("user")).empty());
    }
}

// ffmpeg runs only for a recording: nothing at start-up or in the first
// seconds of play (a check whether it runs would be a run), then the
// encoder at F9 and the mux at the stop.
TEST_F(Record, FfmpegRunsOnlyForTheRecordingItself) {
    Scenario s = scenario("user");
    s.settle_ms = 1200;
    s.seconds = 0.3;
    const std::string log = tmp / "runs";
    s.path = fake_ffmpeg(tmp, "echo \"$*\" >>'" + log + "'\ncase \"$*\" in *rawvideo*) cat >/dev/null;; esac\nexit 0\n");
    const Report r = record_in_child(s, tmp.path);
    ASSERT_EQ(r.at("status"), "0") << r.at("stderr");
    ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
    std::stringstream lines(bft::read_text(log));
    std::vector<std::string> runs;
    for (std::string line; std::getline(lines, line);) runs.push_back(line);
    ASSERT_EQ(runs.size(), 2u) << bft::read_text(log);
    EXPECT_NE(runs[0].find("-f rawvideo"), std::string::npos) << runs[0];
    EXPECT_NE(runs[1].find("-c:v copy"), std::string::npos) << runs[1];
}

TEST_F(Record, AFailedMuxKeepsBothFilesWithAFinishedWavHeader) {
    // The mux (the run that copies the video) fails. The encoder is the real
    // one with the paused device; with the playing one only the WAV is read.
    struct Case {
        bool paused;
    } cases[] = {{false}, {true}};
    const std::string fail_mux = "for a in \"$@\"; do [ \"$a\" = copy ] && exit 1; done\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paused ? "paused device" : "playing device");
        if (c.paused && !real_tools()) return;
        bft::TempDir d;
        Scenario s;
        s.xdg = d / "user";
        s.cwd = d.path;
        fs::create_directories(s.xdg);
        const std::string real = "exec '" + ffmpeg + "' \"$@\"\n";
        const std::string consume = "for a; do last=$a; done\n"
                                    "case \"$*\" in *rawvideo*) cat >/dev/null; : >\"$last\";; esac\n";
        s.path = fake_ffmpeg(d, fail_mux + (c.paused ? real : consume));
        s.pause_audio = c.paused;
        s.seconds = 0.4;
        const Report r = record_in_child(s, d.path);
        ASSERT_EQ(r.at("status"), "0") << r.at("stderr");
        ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
        const std::string base = r.at("base");
        EXPECT_EQ(r.at("msg"), "RECORDING SAVE FAILED");
        const std::string kept = "record: mux failed (1); kept " + base + ".video.mkv and " + base + ".wav";
        EXPECT_NE(r.at("stderr").find(kept), std::string::npos) << r.at("stderr");
        EXPECT_FALSE(bft::file_exists(base + ".mp4"));
        EXPECT_TRUE(bft::file_exists(base + ".video.mkv"));
        if (c.paused) {
            EXPECT_EQ(probe(base + ".video.mkv", "v:0")["codec_name"], "h264");
        }

        const std::vector<uint8_t> w = bft::read_file(base + ".wav");
        ASSERT_GE(w.size(), 44u);
        auto u32 = [&](size_t o) { return le_u32(&w[o]); };
        auto u16 = [&](size_t o) { return uint32_t(le_u16(&w[o])); };
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        EXPECT_EQ(u32(16), 16u);
        EXPECT_EQ(u16(20), 3u);
        EXPECT_EQ(u16(34), 32u);
        const uint32_t ch = u16(22), rate = u32(24), data = u32(40);
        EXPECT_EQ(u32(4), data + 36);
        EXPECT_EQ(u32(28), ch * rate * 4);
        EXPECT_EQ(u16(32), ch * 4);
        EXPECT_EQ(size_t(data), w.size() - 44);
        if (c.paused) {
            EXPECT_EQ(ch, 2u);
            EXPECT_EQ(rate, 44100u);
            EXPECT_EQ(data, 0u);
        } else {
            EXPECT_GE(ch, 1u);
            EXPECT_GT(rate, 0u);
            EXPECT_GT(data, 0u);
            EXPECT_EQ(data % (ch * 4), 0u);
        }
    }
}

TEST_F(Record, AnEncoderThatStopsReadingEndsTheRecordingNotTheGame) {
    Scenario s = scenario("user");
    // Takes a little input and quits, as a crashing encoder would.
    s.path = fake_ffmpeg(tmp, "case \"$*\" in *rawvideo*) head -c 1000 >/dev/null; exit 1;; "
                              "*copy*) exit 1;; esac\nexit 0\n");
    s.seconds = 2;
    const Report r = record_in_child(s, tmp.path);
    ASSERT_EQ(r.at("status"), "0") << "the game outlives the encoder\n" << r.at("stderr");
    ASSERT_EQ(r.at("start"), "1");
    EXPECT_EQ(r.at("recording_at_end"), "0");
    EXPECT_NE(r.at("stderr").find("record: the encoder stopped taking frames"), std::string::npos)
        << r.at("stderr");
    EXPECT_EQ(r.at("msg"), "RECORDING SAVE FAILED");
    EXPECT_EQ(r.at("title_after"), "Brinefall");
}

// The encoder reads nothing until the stop has returned: had a present or
// the stop waited for it, the main thread could never have opened the gate.
// Every frame owed still reaches it.
TEST_F(Record, AnEncoderThatLagsNeverHoldsUpThePresentsAndGetsEveryFrameAtTheStop) {
    Scenario s = scenario("user");
    s.gate = tmp / "gate";
    s.path = gated_ffmpeg(tmp, s.gate, "case \"$*\" in *rawvideo*) wc -c >'" + tmp.path + "/bytes';; esac\nexit 0\n");
    s.seconds = 0.8;
    const Report r = record_in_child(s, tmp.path);
    ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
    EXPECT_EQ(r.at("gate_open_at_stop"), "0") << "a present or the stop waited for the encoder";
    EXPECT_EQ(r.at("stop_msg"), "SAVING RECORDING");
    EXPECT_EQ(r.at("msg"), "SAVED  " + r.at("base").substr(r.at("base").rfind('-') + 1) + ".MP4");
    const double frames = std::stod(r.at("frames"));
    expect_wall_clock_frames(r);
    EXPECT_EQ(std::stod(bft::read_text(tmp / "bytes")), frames * 640 * 400 * 3);
}

TEST_F(Record, KeepsSixtyFramesASecondAtAnyPresentRate) {
    // An encoder that only consumes its input: the count is what was sent.
    struct Case {
        int present_ms;
    } cases[] = {{2}, {45}};
    for (const Case& c : cases) {
        SCOPED_TRACE("present every " + std::to_string(c.present_ms) + " ms");
        bft::TempDir d;
        Scenario s;
        s.xdg = d / "user";
        s.cwd = d.path;
        fs::create_directories(s.xdg);
        s.path = fake_ffmpeg(d, "case \"$*\" in *rawvideo*) cat >/dev/null;; esac\nexit 0\n");
        s.present_ms = c.present_ms;
        s.seconds = 1.0;
        const Report r = record_in_child(s, d.path);
        ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
        expect_wall_clock_frames(r);
    }
}

// F9 at 1280 x 800 with the real encoder behind a gate: the start, a second
// and a half of presents that read the window back, and the stop all return
// while the encoder and the mux are held, so none of them waits on either
// (how long each takes is bench_record's figure). Once let go, the encoder
// and the mux make the MP4.
TEST_F(Record, StartPresentsAndStopAt1280x800NeverWaitOnTheEncoder) {
    if (!real_tools()) return;
    Scenario s = scenario("user");
    s.win_w = 1280;
    s.win_h = 800;
    s.settle_ms = 1000;
    s.seconds = 1.5;
    s.gate = tmp / "gate";
    s.path = gated_ffmpeg(tmp, s.gate, "exec '" + ffmpeg + "' \"$@\"\n");
    const Report r = record_in_child(s, tmp.path);
    ASSERT_EQ(r.at("status"), "0") << r.at("stderr");
    ASSERT_EQ(r.at("start"), "1") << r.at("stderr");
    EXPECT_EQ(r.at("gate_open_at_stop"), "0") << "the main thread waited on the encoder or the mux";
    EXPECT_EQ(r.at("stop_msg"), "SAVING RECORDING");
    EXPECT_GT(std::stod(r.at("frames")), 60);
    expect_wall_clock_frames(r);
    EXPECT_TRUE(bft::file_exists(r.at("base") + ".mp4")) << r.at("stderr");
    EXPECT_EQ(probe(r.at("base") + ".mp4", "v:0")["width"], "1280");
}

}  // namespace
