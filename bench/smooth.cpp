// The pack reader on one tick of a motion pack: preparing the tick (frame
// hash, one chunk read, three records inflated), building one in-between on
// the processor, and filling the warp mesh (which must not allocate).
#include "smooth/smooth.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kit/demo_art.h"
#include "kit/pack_writer.h"

namespace {

// Times three calls of the smooth library against one shared fixture, which writes a small pack to
// a temporary folder and opens it. Each benchmark prepares the tick through the fixture before it
// measures, since the frame and mesh calls take only the handle. The replaced operator new raises
// this counter, and two benchmarks compare it before and after their loops. It is
// constant-initialised, so allocations during static initialisation count too.
std::atomic<long> g_allocs{0};

struct Fixture {
    std::string dir;
    std::vector<uint32_t> a, b;
    Smooth* s = nullptr;

    Fixture() : a(FRAME_PIXELS), b(FRAME_PIXELS) {
        char tmpl[] = "/tmp/bf-bench-smooth.XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        DemoScene scene;
        demo_scene_init(&scene, DEMO_LOOK_REEF, 3);
        demo_scene_render(&scene, 40, a.data());
        demo_scene_render(&scene, 41, b.data());
        // A smooth field of vectors up to 6 pixels, as a camera pan gives.
        std::vector<MotionRecord> recs(3);
        for (int i = 0; i < 3; i++)
            for (int r = 0; r < MOTION_ROWS; r++)
                for (int c = 0; c < MOTION_COLS; c++) {
                    int v = int(24 * std::sin(r * 0.2 + c * 0.15 + i));
                    // The x vectors split v in quarters: for v = 24, record 0 gets -6 and 18,
                    // record 1 gets -12 and 12, record 2 gets -18 and 6.
                    recs[size_t(i)].set(MOTION_AX, r, c, -v * (i + 1) / 4);
                    recs[size_t(i)].set(MOTION_AY, r, c, v / 8);
                    recs[size_t(i)].set(MOTION_BX, r, c, v * (3 - i) / 4);
                    recs[size_t(i)].set(MOTION_BY, r, c, -v / 8);
                    recs[size_t(i)].set(MOTION_WEIGHT, r, c, 255 - 64 * (i + 1));
                }
        PackBuilder pb;
        PackSegment seg;
        seg.group_first = {0};
        PackFrame f0, f1;
        // Taken over the same pixels that prepare() passes, so a must not change after this.
        f0.hash = smooth_frame_hash(a.data());
        f0.items = pack_motion_items(recs);
        seg.frames = {f0, f1};
        pb.segments = {seg};
        std::string err;
        pb.write(dir + "/BENCH.M60", &err);
        s = smooth_new_motion(dir.c_str());
    }
    ~Fixture() {
        // The handle goes first, then the file, because rmdir removes only an empty folder.
        smooth_free(s);
        std::remove((dir + "/BENCH.M60").c_str());
        rmdir(dir.c_str());
    }
    int prepare() { return smooth_prepare(s, "BENCH", 1, 0, 0, 0, 1, a.data(), b.data()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SmoothPrepare(benchmark::State& st) {
    Fixture& f = fixture();
    // Besides checking the pack, this call keeps first-use allocations out of the count, which
    // starts after it.
    if (f.prepare() != 3) {
        st.SkipWithError("the pack did not prepare");
        return;
    }
    long before = g_allocs.load();
    for (auto _ : st) benchmark::DoNotOptimize(f.prepare());
    st.counters["allocs_per_tick"] = double(g_allocs.load() - before) / double(st.iterations());
}
BENCHMARK(BM_SmoothPrepare)->Unit(benchmark::kMicrosecond);

void BM_SmoothFrame(benchmark::State& st) {
    Fixture& f = fixture();
    // The setter returns the kernel that was active before the call. The first result is therefore
    // the one to restore, and the second call, with the same argument, tells whether the first
    // request took effect.
    const int old = smooth_set_kernel(int(st.range(0)));
    if (smooth_set_kernel(int(st.range(0))) != st.range(0)) {
        smooth_set_kernel(old);
        st.SkipWithError("kernel not available on this processor");
        return;
    }
    for (auto _ : st) {
        // Preparing again is kept off the clock, so only smooth_frame is measured.
        st.PauseTiming();
        f.prepare();
        st.ResumeTiming();
        benchmark::DoNotOptimize(smooth_frame(f.s, 2));
    }
    smooth_set_kernel(old);
    st.SetItemsProcessed(st.iterations() * FRAME_PIXELS);
}
// Kernels: 0 portable, 1 SSE2, 2 AVX2.
BENCHMARK(BM_SmoothFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SmoothMotionMesh(benchmark::State& st) {
    Fixture& f = fixture();
    f.prepare();
    // Allocated before the counter is read, or the benchmark would report its own vector as a
    // failure.
    std::vector<WarpVertex> mesh(SMOOTH_MESH_VERTICES);
    const uint32_t *a = nullptr, *b = nullptr;
    long before = g_allocs.load();
    for (auto _ : st) {
        benchmark::DoNotOptimize(smooth_motion_mesh(f.s, 2, mesh.data(), &a, &b));
        benchmark::ClobberMemory();
    }
    // Read before st.counters is touched, as adding a named counter can itself allocate.
    long allocs = g_allocs.load() - before;
    st.counters["allocs_per_frame"] = double(allocs) / double(st.iterations());
    if (allocs) st.SkipWithError("the mesh path allocated");
}
BENCHMARK(BM_SmoothMotionMesh)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every allocation of the program is counted, so a path that allocates shows.
// (The compiler cannot see that these replace the allocator everywhere.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    g_allocs++;
    // malloc(0) may return null, which would be taken for exhausted memory here, so a zero size
    // asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
