// The vector HUD's geometry for one busy frame: every gauge, 16 target
// boxes, the HUD message and a toast, in the classic and alt looks at the
// output scales of a 1280 x 800 window and of a 4K screen. Steady frames must
// not allocate: the counters report any growth of the batch's arrays and any
// rebuild of the glyph atlas after the first frame.
#include <benchmark/benchmark.h>

#include "kit/hud_states.h"
#include "hud/hud.h"
#include "hud/vg.h"

namespace {

void BM_HudBusyFrame(benchmark::State& state) {
    const int look = int(state.range(0));
    const float scale = float(state.range(1)) / 100;
    const HudState s = kit::busy_state(16);
    HudFrame f{look, &s, 171.5f, 93.25f, nullptr, 1, "HUD  CLASSIC HD"};
    VgBatch b{};
    int gen0 = 0, gen = 0;
    vg_begin(&b, scale);
    hud_draw(&b, f);  // the first frame grows the arrays and packs the glyphs
    vg_atlas(&gen0);
    const HudVertex* v0 = b.vertices;
    const int* i0 = b.indices;
    const int vcap = b.vertex_capacity, icap = b.index_capacity;
    for (auto _ : state) {
        vg_begin(&b, scale);
        hud_draw(&b, f);
        benchmark::DoNotOptimize(vg_atlas(&gen));
        benchmark::DoNotOptimize(b.vertices);
    }
    state.counters["vertices"] = b.vertex_count;
    state.counters["triangles"] = b.index_count / 3;
    state.counters["array_regrowths"] = double(b.vertices != v0 || b.indices != i0 || b.vertex_capacity != vcap ||
                                               b.index_capacity != icap);
    state.counters["atlas_rebuilds"] = gen - gen0;
    vg_free(&b);
}
BENCHMARK(BM_HudBusyFrame)
    ->ArgNames({"look", "scale_x100"})
    ->Args({1, 400})
    ->Args({2, 400})
    ->Args({1, 1080})
    ->Args({2, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
