// make_demo OUTDIR (installed as brinefall-make-demo): writes the demo
// game's archives into OUTDIR.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/demo_game.h"
#include "port/port.h"

// The name this program was started by, without its folder or ".exe":
// "brinefall-make-demo" once installed, "make_demo" in a build.
static std::string g_name = "make_demo";

// Keeps the default name when argv0 is null, empty or ends in a separator. Otherwise
// "C:\bin\make_demo.exe" becomes "make_demo".
static void set_name(const char* argv0) {
    if (!argv0 || !*argv0) return;
    std::string n = argv0;
    const size_t slash = n.find_last_of("/\\");
    if (slash != std::string::npos) n.erase(0, slash + 1);
    if (n.size() > 4 && (n.ends_with(".exe") || n.ends_with(".EXE"))) n.resize(n.size() - 4);
    if (!n.empty()) g_name = n;
}

static int usage() {
    std::fprintf(stderr, "usage: %s [--percent N] [--seed N] OUTDIR\n", g_name.c_str());
    return 2;
}

int main(int argc, char** argv) {
    set_name(argc > 0 ? argv[0] : nullptr);
    DemoGameOptions opt;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last, without a value, does not match here and falls through to the '-'
        // branch, which prints the usage.
        if ((a == "--percent" || a == "--seed") && i + 1 < argc) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            // The whole argument has to be a number: the first test refuses an empty string, and
            // *end refuses trailing text as in "12x". The percentage runs from 1 to 1000 and the
            // seed from 0 to 0x7fffffff, so both casts below keep the value.
            if (!*argv[i] || *end || v < (a == "--percent" ? 1 : 0) || v > (a == "--percent" ? 1000 : 0x7fffffff))
                return usage();
            if (a == "--percent")
                opt.percent = int(v);
            else
                opt.seed = uint32_t(v);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (dir.empty()) {
            // The first plain argument is the folder; a second one ends in the usage text.
            dir = a;
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    if (port_make_dir(dir.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", g_name.c_str(), dir.c_str(), std::strerror(errno));
        return 1;
    }
    // The time covers writing the archives and printing their list, but not creating the folder.
    auto t0 = std::chrono::steady_clock::now();
    std::vector<DemoArchiveInfo> info;
    std::string error;
    if (demo_game_write(dir, opt, &info, &error) != 0) {
        std::fprintf(stderr, "%s: %s\n", g_name.c_str(), error.c_str());
        return 1;
    }
    uint64_t total = 0;
    int ticks = 0;
    for (const auto& a : info) {
        std::printf("wrote %s: %d segments, %d groups, %llu bytes\n", a.path.c_str(), a.segments, a.groups,
                    (unsigned long long)a.bytes);
        total += a.bytes;
        ticks += a.frames;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // One MB is 1048576 bytes here, so 5242880 bytes print as 5.0 MB. The ticks are the sum of the
    // archives' frames.
    std::printf("total %llu bytes (%.1f MB) in %zu archives, %d ticks of video, %.1f s\n", (unsigned long long)total,
                total / 1048576.0, info.size(), ticks, secs);
    return 0;
}
