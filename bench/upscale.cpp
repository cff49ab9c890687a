// The enlargers on the sizes the engine feeds them: a 320x200 video picture
// (Catmull-Rom, every kernel the processor has), its 640x400 enlargement
// scaled bilinearly to the default 960x600 window (every kernel), and a HUD
// box enlarged 4x by two Scale2x passes.
#include "upscale/upscale.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "data/frame.h"

namespace {

std::vector<uint32_t> noise(size_t n, uint32_t colours) {
    std::mt19937 rng(1);
    std::vector<uint32_t> v(n);
    for (auto& p : v) p = colours ? 0xFF000000u | (rng() % colours) * 0x30507u : rng();
    return v;
}

// Chooses the benchmark's kernel (its argument) for its lifetime; skips the
// benchmark when the processor does not have it.
struct Kernel {
    int old;
    bool ok;
    explicit Kernel(benchmark::State& st) : old(upscale_set_kernel(int(st.range(0)))) {
        ok = upscale_set_kernel(int(st.range(0))) == st.range(0);
        if (!ok) st.SkipWithError("kernel not available on this processor");
    }
    ~Kernel() { upscale_set_kernel(old); }
};

void BM_Catmull320x200(benchmark::State& st) {
    const int w = FRAME_W, h = FRAME_H;
    const Kernel kernel(st);
    if (!kernel.ok) return;
    auto src = noise(size_t(w) * h, 0);
    std::vector<uint32_t> work(size_t(2 * w) * h), dst(size_t(4 * w) * h);
    for (auto _ : st) {
        upscale2x_catmull(src.data(), w, h, dst.data(), work.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * w * h);
}
BENCHMARK(BM_Catmull320x200)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Linear640x400To960x600(benchmark::State& st) {
    const int sw = 2 * FRAME_W, sh = 2 * FRAME_H, dw = 3 * FRAME_W, dh = 3 * FRAME_H;
    const Kernel kernel(st);
    if (!kernel.ok) return;
    auto src = noise(size_t(sw) * sh, 0);
    std::vector<uint32_t> work(upscale_linear_work(dw)), dst(size_t(dw) * dh);
    for (auto _ : st) {
        upscale_linear(src.data(), sw, sh, sw, dst.data(), dw, dh, dw, work.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * dw * dh);
}
BENCHMARK(BM_Linear640x400To960x600)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A HUD box of 96x40 frame pixels, enlarged twice (as the frame composition does).
void BM_Scale2xHudBox(benchmark::State& st) {
    const int w = 96, h = 40;
    auto src = noise(size_t(w) * h, 4);
    std::vector<uint32_t> mid(size_t(4 * w) * h), dst(size_t(16 * w) * h);
    for (auto _ : st) {
        upscale_scale2x(src.data(), w, h, w, mid.data());
        upscale_scale2x(mid.data(), 2 * w, 2 * h, 2 * w, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * w * h);
}
BENCHMARK(BM_Scale2xHudBox)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
