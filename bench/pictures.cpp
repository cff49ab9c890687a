// Every picture a play shows, as hashes: plays the game in dir in a window
// (SDL's offscreen driver unless the environment names another) with the bot
// aiming, on a fixed clock, and prints one line per present with a hash of
// the whole window read back. The clock steps each tick to its start time
// and then through fixed fractions of the tick, so that the same build
// prints the same lines every time and two builds that compose pictures the
// same print the same lines. A change that should not change any picture is
// checked by diffing this program's output before and after it.
//
//   bench_pictures DIR [--level STEM] [--ticks N] [--scale S]
//
// Cases, one after another: each HUD look (original, classic, alt) without
// in-betweens and with in-betweens from each source (pre-rendered, motion on
// the processor, motion on the GPU mesh), and one play without the gameplay
// layer. Lines: "CASE TICK PRESENT HASH"; a last line per case sums them up.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/play.h"
#include "app/present.h"
#include "chain/chain.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

struct Case {
    const char* name;
    int hud;         // 0 original, 1 classic, 2 alt
    int smooth;      // in-betweens on
    int smooth_src;  // 0 pre-rendered, 1 motion, 2 motion on the GPU
    int combat;
};

constexpr Case kCases[] = {
    {"original", 0, 0, 0, 1},         {"classic", 1, 0, 0, 1},          {"alt", 2, 0, 0, 1},
    {"original-between", 0, 1, 1, 1}, {"classic-between", 1, 1, 1, 1}, {"alt-between", 2, 1, 1, 1},
    {"classic-prerendered", 1, 1, 0, 1}, {"classic-mesh", 1, 1, 2, 1}, {"no-combat-between", 1, 1, 1, 0},
};

// The fractions of a tick (in ms after its start) at which the clock asks
// for in-betweens.
constexpr int kBetweenMs[] = {9, 17, 25, 34, 42, 50, 58};

uint64_t fnv(const uint32_t* px, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) {
        h ^= px[i] & 0x00FFFFFFu;
        h *= 1099511628211ull;
    }
    return h;
}

struct Run {
    const Case& c;
    unsigned seen_presents = 0;
    uint64_t sum = 0;
    long lines = 0;
    long unread = 0;  // presents whose window could not be read back

    void record(int64_t tick) {
        if (g_app.composer.presents == seen_presents) return;
        seen_presents = g_app.composer.presents;
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        if (!plat_debug_read_window(&px, &w, &h)) {
            unread++;
            return;
        }
        const uint64_t hash = fnv(px.data(), px.size());
        std::printf("%s %" PRId64 " %u %016" PRIx64 "\n", c.name, tick, seen_presents, hash);
        sum = sum * 31 + hash;
        lines++;
    }
};

int play_case(const Case& c, const std::string& dir, const std::string& level, long ticks, int scale) {
    app_state_reset();
    g_app.cx.bot = 1;
    g_app.cx.god = 1;
    g_app.cx.no_combat = c.combat ? 0 : 1;
    g_app.view.hud = c.hud;
    g_app.view.smooth = c.smooth;
    g_app.view.smooth_src = c.smooth_src;
    g_app.view.filter_cli = 0;
    ChainOptions opt;
    opt.data_dir = dir.c_str();
    opt.name = level.c_str();
    PlayLoop pl{};
    const int64_t t0 = 100000;
    plat_debug_set_time(t0);
    if (play_init(&pl, opt, scale, ticks, 1) != 0) {
        std::fprintf(stderr, "pictures: %s: the play cannot start\n", c.name);
        return -1;
    }
    plat_debug_capture(1);
    Run run{c};
    run.seen_presents = g_app.composer.presents;
    while (pl.ticks < ticks) {
        if (chain_fill(pl.chain, 10, sink_audio, &pl.sink) < 0) break;
        int produced = 0;
        const int rc = chain_step(pl.chain, &produced, sink_audio, &pl.sink);
        if (rc <= 0) break;
        pl.ticks++;
        const int64_t start = t0 + pl.ticks * 1000 / 15;
        plat_debug_set_time(start);
        if (!produced) continue;
        present_new_tick(&pl);
        run.record(pl.ticks);
        for (int ms : kBetweenMs) {
            plat_debug_set_time(start + ms);
            present_between(&pl);
            run.record(pl.ticks);
        }
    }
    plat_debug_capture(0);
    std::printf("%s end ticks %" PRId64 " presents %ld sum %016" PRIx64 "\n", c.name, pl.ticks, run.lines, run.sum);
    std::fprintf(stderr, "pictures: %s: %" PRId64 " ticks, %ld presents\n", c.name, pl.ticks, run.lines);
    play_finish(&pl);
    plat_debug_set_time(-1);
    if (run.unread > 0 || run.lines == 0) {
        std::fprintf(stderr, "pictures: %s: %ld presents could not be read back\n", c.name, run.unread);
        return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pictures DIR [--level STEM] [--ticks N] [--scale S]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string level = "LOGOS";
    long ticks = 100000;
    int scale = 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--level")) level = argv[i + 1];
        else if (!std::strcmp(argv[i], "--ticks")) ticks = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--scale")) scale = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    if (!std::getenv("SDL_AUDIO_DRIVER")) setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    for (const Case& c : kCases)
        if (play_case(c, dir, level, ticks, scale) != 0) return 1;
    plat_shutdown();
    return 0;
}
