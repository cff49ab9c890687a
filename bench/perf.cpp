// Where the machine goes while the game plays, side by side in one run:
//   a) headless ticks per CPU second of the demo game without the gameplay
//      layer as a run that dumps nothing steps it (frames checked, nothing
//      drawn), against reading and decoding the same segments' frames only,
//      and the same asking for every tick's picture as a frame dump does;
//   b) a paced windowed play of the 15 fps video without in-betweens: the
//      processor time it takes (percent of one core) and its presents per
//      second; and the same with in-betweens (the default);
//   c) the time from starting the program to its first presented frame,
//      with the medians of the steps of the program's start-up timeline and
//      the renderer it got;
//   d) the peak memory of the windowed play.
// The windowed figures come from running the program itself as a child on
// SDL's offscreen video driver and dummy audio device (unless the caller's
// environment names others), so that the same bench measures another build:
//   bench_perf [--program PATH] [--data DIR] [--play-seconds S] [--starts N]
// The program is PATH, else $BF_PERF_PROGRAM, else the brinefall built beside
// this bench. Without --data the demo game is written (at a quarter of its
// length) into a temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_demo.h"
#include "chain/chain.h"
#include "data/cinepak.h"
#include "data/l96.h"
#include "kit/demo_game.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---- a) headless ticks against decoding only ----

struct Headless {
    double ticks_per_s = 0, frames_per_s = 0;
    double pictures_ticks_per_s = 0;  // every tick's picture asked for
    long ticks = 0, frames = 0;  // of one pass
    std::string history;
};

// Reads every group of the segments named in history ("STEM:N ...") and
// decodes each of their video frames; the frames decoded.
long decode_pass(const std::string& dir, const std::string& history) {
    std::map<std::string, std::unique_ptr<L96File, void (*)(L96File*)>> files;
    CinepakDecoder dec{};
    long frames = 0;
    std::istringstream in(history);
    std::string item;
    while (in >> item) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        const std::string stem = item.substr(0, colon);
        const int seg = std::atoi(item.c_str() + colon + 1);
        auto it = files.find(stem);
        if (it == files.end()) {
            std::unique_ptr<L96File, void (*)(L96File*)> f(new L96File{}, [](L96File* p) {
                l96_close(p);
                delete p;
            });
            if (l96_open(f.get(), (dir + "/" + stem + ".L96").c_str()) != 0) continue;
            it = files.emplace(stem, std::move(f)).first;
        }
        L96File* f = it->second.get();
        if (seg < 0 || uint32_t(seg) >= f->segment_count) continue;
        for (int g = 0; g < f->segments[seg].groups; g++) {
            GroupBuffer gb{};
            if (l96_read_group(f, seg, g, &gb) != 0) break;
            for (int c = 0; c < gb.chunks; c++) {
                const uint8_t* fr = gb.chunk_frame[c];
                const uint32_t len = gb.chunk_len[c];
                if (len < 8) continue;
                const int w = fr[4] << 8 | fr[5], h = fr[6] << 8 | fr[7];
                if (!dec.picture || dec.width != w || dec.height != h) {
                    cinepak_free(&dec);
                    if (cinepak_init(&dec, w, h) != 0) continue;
                }
                cinepak_decode(&dec, fr, len);
                frames++;
            }
            l96_group_free(&gb);
        }
    }
    cinepak_free(&dec);
    return frames;
}

// Repeats pass until it has taken at least `seconds` of processor time; the
// units per processor second.
template <class Pass>
double per_cpu_second(double seconds, Pass pass) {
    const double t0 = cpu_seconds();
    long units = 0;
    double spent = 0;
    do {
        const long n = pass();
        if (n < 0) return 0;
        units += n;
        spent = cpu_seconds() - t0;
    } while (spent < seconds);
    return double(units) / spent;
}

Headless measure_headless(const std::string& dir) {
    Headless h;
    h.ticks = bench_chain_pass(dir, false, &h.history);
    h.frames = decode_pass(dir, h.history);
    h.ticks_per_s = per_cpu_second(2.0, [&] { return bench_chain_pass(dir, false); });
    h.frames_per_s = per_cpu_second(2.0, [&] { return decode_pass(dir, h.history); });
    h.pictures_ticks_per_s = per_cpu_second(2.0, [&] { return bench_chain_pass(dir, true); });
    return h;
}

// ---- the program as a child ----

struct Child {
    int status = -1;
    double wall_ms = 0, cpu_s = 0, maxrss_mb = 0;
    double line_ms = -1;  // when `watch` appeared on standard error, from the spawn
    std::string err;
};

// Runs program with args (no shell), standard output discarded, standard
// error collected; the time `watch` first shows on it is noted.
Child run_child(const std::string& program, const std::vector<std::string>& args, const std::string& watch) {
    Child r;
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const Clock::time_point t0 = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        r.err = "cannot start " + program + ": " + std::strerror(rc);
        return r;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        r.err.append(buf, size_t(n));
        if (r.line_ms < 0 && !watch.empty() && r.err.find(watch) != std::string::npos) r.line_ms = ms_since(t0);
    }
    close(fds[0]);
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) < 0) return r;
    r.wall_ms = ms_since(t0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.cpu_s = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    r.maxrss_mb = double(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return r;
}

struct Play {
    bool ok = false;
    double cpu_pct = 0, presents_per_s = 0, video_fps = 0, maxrss_mb = 0;
    std::string err;
};

// A paced windowed play of `seconds` of the demo from LOGOS.
Play measure_play(const std::string& program, const std::string& dir, int seconds, bool smooth) {
    std::vector<std::string> args = {"--data", dir, "--level", "LOGOS", "--save", "none", "--count",
                                     std::to_string(seconds * 15)};
    if (!smooth) args.push_back("--no-smooth");
    Child c = run_child(program, args, "");
    Play p;
    p.err = c.err;
    const size_t at = c.err.find("present: ");
    if (c.status != 0 || at == std::string::npos) return p;
    unsigned presents = 0, frames = 0;
    double secs = 0;
    if (std::sscanf(c.err.c_str() + at, "present: %u display presents, %u video frames in %lf s (%lf presents/s, %lf video fps)",
                    &presents, &frames, &secs, &p.presents_per_s, &p.video_fps) != 5)
        return p;
    p.cpu_pct = c.wall_ms > 0 ? 100.0 * c.cpu_s * 1000.0 / c.wall_ms : 0;
    p.maxrss_mb = c.maxrss_mb;
    p.ok = true;
    return p;
}

// The steps of the program's start-up timeline ("start: ..." of --verbose).
constexpr const char* kSteps[] = {"process", "data", "window", "renderer", "decode", "present"};
constexpr int kStepCount = 6;

struct Start {
    std::vector<double> outside_ms, inside_ms, maxrss_mb;
    std::vector<double> steps[kStepCount];  // from the timeline; empty when a build prints none
    std::vector<double> cpu_ms;             // the timeline's processor time, when it says it
    std::map<std::string, int> renderers;   // renderer back end: starts that got it
    std::string err;
};

// The timeline line of one start into s; false when there is none.
bool read_timeline(const std::string& err, Start* s) {
    const size_t at = err.find("start: process ");
    if (at == std::string::npos) return false;
    double t[kStepCount] = {};
    char renderer[32] = "";
    double cpu = -1;
    const int n = std::sscanf(err.c_str() + at,
                              "start: process %lf, data %lf, window %lf, renderer %lf, decode %lf, present %lf ms "
                              "after the program started; renderer %31[^;\n]; processor %lf ms",
                              &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], renderer, &cpu);
    if (n < 7) return false;
    for (int i = 0; i < kStepCount; i++) s->steps[i].push_back(t[i]);
    s->renderers[renderer]++;
    if (n == 8) s->cpu_ms.push_back(cpu);
    return true;
}

// Starts of a windowed play (the default options) up to its first frame,
// seen from here (spawn to the report line) and as the program says it.
Start measure_starts(const std::string& program, const std::string& dir, int runs) {
    Start s;
    const std::string line = "present: first frame ";
    for (int i = 0; i < runs; i++) {
        Child c = run_child(program, {"--data", dir, "--level", "LOGOS", "--save", "none", "--count", "2", "--verbose"},
                            line);
        const size_t at = c.err.find(line);
        if (c.status != 0 || at == std::string::npos || c.line_ms < 0) {
            s.err = c.err;
            return s;
        }
        double ms = -1;
        std::sscanf(c.err.c_str() + at, "present: first frame %lf ms", &ms);
        s.outside_ms.push_back(c.line_ms);
        s.inside_ms.push_back(ms);
        s.maxrss_mb.push_back(c.maxrss_mb);
        read_timeline(c.err, &s);
    }
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string default_program() {
    if (const char* p = std::getenv("BF_PERF_PROGRAM"); p && *p) return p;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "brinefall";
    return (self.parent_path().parent_path() / "brinefall").string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = default_program(), dir;
    int play_seconds = 10, starts = 5;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (i + 1 < argc && a == "--program") program = argv[++i];
        else if (i + 1 < argc && a == "--data") dir = argv[++i];
        else if (i + 1 < argc && a == "--play-seconds") play_seconds = std::max(1, std::atoi(argv[++i]));
        else if (i + 1 < argc && a == "--starts") starts = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_perf [--program PATH] [--data DIR] [--play-seconds S] [--starts N]\n");
            return 2;
        }
    }
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    // Without --data the demo game, at a quarter of its length.
    if (dir.empty()) dir = bench_demo_dir(25);
    // A build measured with --program may run "ffmpeg -version" while it
    // plays, a process of about 46 MB that the peak memory and processor time
    // of the child would count: ffmpeg is kept off the search path, so the
    // figures are the engine's own. The program is started by its path.
    setenv("PATH", "/nonexistent", 1);
    std::printf("program %s\ndata %s\nvideo driver %s, audio driver %s, ffmpeg not on the program's search path\n\n",
                program.c_str(), dir.c_str(), std::getenv("SDL_VIDEO_DRIVER"), std::getenv("SDL_AUDIO_DRIVER"));
    std::fflush(stdout);

    // The chain's own messages ("chain: SUCCESS ...") would repeat for every pass.
    const int saved_err = dup(2), null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    const Headless h = measure_headless(dir);
    if (saved_err >= 0) dup2(saved_err, 2);
    if (null_fd >= 0) close(null_fd);
    if (saved_err >= 0) close(saved_err);
    const Play plain = measure_play(program, dir, play_seconds, false);
    const Play smooth = measure_play(program, dir, play_seconds, true);
    const Start st = measure_starts(program, dir, starts);

    std::printf("a) headless, --no-combat, no pictures (%ld ticks a pass)          %9.0f ticks/s\n", h.ticks, h.ticks_per_s);
    std::printf("   reading and decoding the same segments (%ld frames a pass)   %9.0f frames/s\n", h.frames, h.frames_per_s);
    std::printf("   ratio                                                          %9.2fx\n",
                h.frames_per_s > 0 ? h.ticks_per_s / h.frames_per_s : 0.0);
    std::printf("   the chain asked for every tick's picture (as --dump-frames)   %9.0f ticks/s\n",
                h.pictures_ticks_per_s);
    std::printf("   ratio                                                          %9.2fx\n",
                h.frames_per_s > 0 ? h.pictures_ticks_per_s / h.frames_per_s : 0.0);
    auto play_line = [](const char* what, const Play& p) {
        if (!p.ok) {
            std::printf("%s: failed\n%s\n", what, p.err.c_str());
            return;
        }
        std::printf("%s  %5.1f %% of a core  %6.1f presents/s  %5.1f video fps  peak %5.1f MB\n", what, p.cpu_pct,
                    p.presents_per_s, p.video_fps, p.maxrss_mb);
    };
    play_line("b) paced play, --no-smooth        ", plain);
    play_line("   paced play, in-betweens (default)", smooth);
    if (st.outside_ms.empty()) {
        std::printf("c) first frame: failed\n%s\n", st.err.c_str());
    } else {
        std::printf("c) start to first frame, median of %zu: %6.1f ms (program's own count %6.1f ms); runs:",
                    st.outside_ms.size(), median(st.outside_ms), median(st.inside_ms));
        for (double v : st.outside_ms) std::printf(" %.0f", v);
        std::printf("\n");
        if (st.steps[0].size() == st.outside_ms.size()) {
            std::printf("   its timeline, medians in ms after the program started:");
            for (int i = 0; i < kStepCount; i++)
                std::printf("%s %s %.1f", i ? "," : "", kSteps[i], median(st.steps[i]));
            if (!st.cpu_ms.empty())
                std::printf("\n   processor time used by the first frame, median: %.1f ms", median(st.cpu_ms));
            std::printf("\n   renderer:");
            for (const auto& [name, n] : st.renderers) std::printf(" %s (%d of %zu starts)", name.c_str(), n, st.outside_ms.size());
            std::printf("\n");
        } else {
            std::printf("   no start-up timeline from this build\n");
        }
    }
    std::printf("d) peak memory of the windowed play (ru_maxrss)                 %6.1f MB (start-ups: %.1f MB)\n",
                plain.maxrss_mb, median(st.maxrss_mb));
    return plain.ok && smooth.ok && !st.outside_ms.empty() ? 0 : 1;
}
