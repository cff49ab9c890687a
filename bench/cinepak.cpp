// Cinepak decoding speed on a real 320 x 200 stream (10 s of testsrc2 made by
// ffmpeg's encoder with up to 3 strips), side by side with ffmpeg's own
// single-threaded decode of the same file, and the kit encoder's speed.
//
// Rates are per CPU second for every entry (ffmpeg's is the CPU time of the
// child process), so a busy machine affects both sides alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/cinepak.h"
#include "data/frame.h"
#include "kit/cinepak_enc.h"

extern char** environ;

namespace {

constexpr int W = FRAME_W, H = FRAME_H;
constexpr int LOOPS = 100;  // ffmpeg decodes the clip this many times per run

struct Clip {
    std::string dir, avi;
    std::vector<std::vector<uint8_t>> frames;
    bool from_ffmpeg = false;
};

// Runs a program with an argument vector, output discarded; the child's CPU
// seconds go to *cpu. Returns the exit status or -1.
int run(const std::vector<std::string>& args, double* cpu = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) < 0) return -1;
    if (cpu)
        *cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

std::vector<uint32_t> scene(int t) {
    std::vector<uint32_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t r = uint32_t((x + 3 * t) * 255 / (W + 450)), g = uint32_t(y * 255 / H), b = uint32_t((x ^ y) & 63);
            const int dx = x - (40 + 2 * t), dy = y - 100 - (t % 20);
            if (dx * dx + dy * dy < 900) r = 250, g = uint32_t(200 - t), b = 30;
            p[size_t(y) * W + x] = r << 16 | g << 8 | b;
        }
    return p;
}

const Clip& clip() {
    static Clip c = [] {
        Clip c;
        char tmpl[] = "/tmp/bench_cinepak.XXXXXX";
        if (mkdtemp(tmpl)) c.dir = tmpl;
        c.avi = c.dir + "/clip.avi";
        const std::string cvid = c.dir + "/clip.cvid";
        if (!c.dir.empty() &&
            run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x200:rate=15", "-t", "10", "-c:v",
                 "cinepak", "-max_strips", "3", c.avi}) == 0 &&
            run({"ffmpeg", "-nostdin", "-y", "-i", c.avi, "-c:v", "copy", "-f", "rawvideo", cvid}) == 0) {
            const auto data = read_all(cvid);
            std::vector<CinepakSpan> spans;
            cinepak_split_stream(data, &spans);
            for (const CinepakSpan& f : spans)
                c.frames.emplace_back(data.begin() + long(f.offset), data.begin() + long(f.offset + f.len));
            c.from_ffmpeg = !c.frames.empty();
        }
        if (c.frames.empty()) {
            // No ffmpeg: decode a stream from our own encoder instead.
            CinepakEncOptions opt;
            opt.strips = 3;
            opt.keyframe_interval = 15;
            CinepakEncoder enc{};
            cinepak_enc_init(&enc, W, H, &opt);
            c.frames.resize(150);
            for (int t = 0; t < 150; ++t) cinepak_enc_frame(&enc, scene(t).data(), 0, &c.frames[t]);
            cinepak_enc_free(&enc);
        }
        return c;
    }();
    return c;
}

void BM_CinepakDecode(benchmark::State& state) {
    const Clip& c = clip();
    state.SetLabel(c.from_ffmpeg ? "ffmpeg-made stream" : "kit-made stream (ffmpeg missing)");
    CinepakDecoder dec{};
    cinepak_init(&dec, W, H);
    for (auto _ : state) {
        for (const auto& f : c.frames) benchmark::DoNotOptimize(cinepak_decode(&dec, f.data(), f.size()));
        benchmark::ClobberMemory();
    }
    cinepak_free(&dec);
    state.counters["frames/s"] =
        benchmark::Counter(double(c.frames.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CinepakDecode)->Unit(benchmark::kMillisecond);

// ffmpeg -threads 1 -stream_loop 99 -i clip.avi -f null -: the same clip
// decoded a hundred times in one process, timed by the child's CPU seconds.
// "decode-only frames/s" takes off the CPU time of the same command with
// -c copy (start-up, demuxing and the null output without decoding).
void BM_FfmpegDecodeOneThread(benchmark::State& state) {
    const Clip& c = clip();
    if (!c.from_ffmpeg) {
        state.SkipWithError("ffmpeg is not available");
        return;
    }
    auto ffmpeg = [&](bool decode, double* cpu) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-threads", "1", "-stream_loop",
                                         std::to_string(LOOPS - 1), "-i", c.avi};
        if (!decode) args.insert(args.end(), {"-c", "copy"});
        args.insert(args.end(), {"-f", "null", "-"});
        return run(args, cpu) == 0;
    };
    double total = 0, baseline = 0;
    for (auto _ : state) {
        double cpu = 0, copy = 0;
        if (!ffmpeg(true, &cpu) || !ffmpeg(false, &copy)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(cpu);
        total += cpu;
        baseline += copy;
    }
    const double frames = double(c.frames.size()) * LOOPS * double(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["decode-only frames/s"] = frames / std::max(total - baseline, 1e-9);
}
BENCHMARK(BM_FfmpegDecodeOneThread)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The kit encoder on a moving scene, inter frames with a keyframe each second.
void BM_CinepakEncode(benchmark::State& state) {
    std::vector<std::vector<uint32_t>> pictures;
    for (int t = 0; t < 30; ++t) pictures.push_back(scene(t));
    CinepakEncOptions opt;
    opt.strips = 3;
    opt.keyframe_interval = 15;
    opt.kmeans_passes = int(state.range(0));
    CinepakEncoder enc{};
    cinepak_enc_init(&enc, W, H, &opt);
    std::vector<uint8_t> out;
    size_t t = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cinepak_enc_frame(&enc, pictures[t++ % pictures.size()].data(), 0, &out));
    cinepak_enc_free(&enc);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CinepakEncode)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Clip& c = clip();
    if (!c.dir.empty()) {
        std::remove(c.avi.c_str());
        std::remove((c.dir + "/clip.cvid").c_str());
        rmdir(c.dir.c_str());
    }
    return 0;
}
