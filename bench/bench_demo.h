// The demo game written once per benchmark process into a temporary folder,
// removed again when the process exits.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/demo_game.h"

namespace bench_demo {

inline char g_dir[] = "/tmp/bf-bench-demo.XXXXXX";

inline void remove_demo() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

}  // namespace bench_demo

// The folder of the demo game at percent of its full length; the first call
// writes it (later calls return the same folder whatever they ask). A game
// that cannot be written ends the process with a message.
inline const std::string& bench_demo_dir(int percent) {
    static const std::string dir = [percent] {
        DemoGameOptions opt;
        opt.percent = percent;
        std::string error;
        if (!mkdtemp(bench_demo::g_dir) || demo_game_write(bench_demo::g_dir, opt, nullptr, &error) != 0) {
            std::fprintf(stderr, "bench: cannot write the demo game: %s\n", error.c_str());
            std::exit(1);
        }
        std::atexit(bench_demo::remove_demo);
        return std::string(bench_demo::g_dir);
    }();
    return dir;
}
