// The cost of the gameplay layer: the whole demo game played headless from
// LOGOS to its end, with the bot fighting and without the gameplay layer
// (--no-combat). Reports ticks per second of both.
#include <benchmark/benchmark.h>

#include "app/app_state.h"
#include "app/combat.h"
#include "bench_demo.h"
#include "chain/chain.h"
#include "game/game.h"

namespace {

void play_through(benchmark::State& state, bool combat) {
    // The demo game at a quarter of its length.
    const std::string& dir = bench_demo_dir(25);
    int64_t ticks = 0;
    for (auto _ : state) {
        app_state_reset();
        g_app.cx.bot = 1;
        g_app.cx.no_combat = combat ? 0 : 1;
        Game* game = combat_new(0);
        ChainOptions opt;
        opt.data_dir = dir.c_str();
        opt.name = "LOGOS";
        opt.game = game;
        Chain* chain = chain_open(opt);
        if (!chain) {
            state.SkipWithError("cannot open the demo game");
            break;
        }
        int produced = 0;
        while (chain_step(chain, &produced, nullptr, nullptr) > 0) ticks++;
        chain_close(chain);
        game_free(game);
    }
    state.counters["ticks_per_s"] = benchmark::Counter(double(ticks), benchmark::Counter::kIsRate);
}

void BM_DemoWithBot(benchmark::State& state) { play_through(state, true); }
void BM_DemoNoCombat(benchmark::State& state) { play_through(state, false); }

BENCHMARK(BM_DemoWithBot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoNoCombat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
