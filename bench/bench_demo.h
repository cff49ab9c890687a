// The demo game written once per benchmark process into a temporary folder,
// removed again when the process exits.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "chain/chain.h"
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

// The chain of the game in dir from LOGOS without the gameplay layer
// (--no-combat), or null; without pictures it only checks its frames, as a
// headless run that dumps none opens it.
inline Chain* bench_open_no_combat(const std::string& dir, bool pictures = true) {
    app_state_reset();
    g_app.cx.no_combat = 1;
    ChainOptions opt;
    opt.data_dir = dir.c_str();
    opt.name = "LOGOS";
    opt.pictures = pictures ? 1 : 0;
    return chain_open(opt);
}

// One pass of that chain to the end of the game, with pictures asking for
// every tick's picture as a window or a frame dump does, without them as a
// headless run that dumps none; the ticks stepped, or -1. history, when
// given, receives the segments shown.
inline long bench_chain_pass(const std::string& dir, bool pictures, std::string* history = nullptr) {
    Chain* chain = bench_open_no_combat(dir, pictures);
    if (!chain) return -1;
    long ticks = 0;
    int produced = 0;
    volatile uint32_t seen = 0;
    while (chain_step(chain, &produced, nullptr, nullptr) > 0) {
        ticks++;
        if (pictures) seen = seen + chain_frame(chain)[0];
    }
    if (history) *history = chain_history(chain);
    chain_close(chain);
    return ticks;
}
