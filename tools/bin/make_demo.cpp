// make_demo OUTDIR: writes the demo game's archives into OUTDIR.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/demo_game.h"
#include "port/port.h"

static int usage() {
    std::fprintf(stderr, "usage: make_demo [--percent N] [--seed N] OUTDIR\n");
    return 2;
}

int main(int argc, char** argv) {
    DemoGameOptions opt;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--percent" || a == "--seed") && i + 1 < argc) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || v < (a == "--percent" ? 1 : 0) || v > (a == "--percent" ? 1000 : 0x7fffffff))
                return usage();
            if (a == "--percent")
                opt.percent = int(v);
            else
                opt.seed = uint32_t(v);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (dir.empty()) {
            dir = a;
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    if (port_make_dir(dir.c_str()) != 0) {
        std::fprintf(stderr, "make_demo: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::vector<DemoArchiveInfo> info;
    std::string error;
    if (demo_game_write(dir, opt, &info, &error) != 0) {
        std::fprintf(stderr, "make_demo: %s\n", error.c_str());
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
    std::printf("total %llu bytes (%.1f MB) in %zu archives, %d ticks of video, %.1f s\n", (unsigned long long)total,
                total / 1048576.0, info.size(), ticks, secs);
    return 0;
}
