// The free-look renderer: one 320 x 200 frame of the panorama for a few
// poses (a face straight on, an edge, a corner with roll, straight up), with
// blocks of 8 texels gathered at once (second argument 1, where the
// processor can) and one by one (0), and
// a composed tick picture with transient and screen sprites.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "data/sprites.h"
#include "freelook/freelook.h"
#include "kit/fg_writer.h"

namespace {

struct Panorama {
    FreeLook fl{};
    Panorama() {
        fl_init(&fl);
        std::mt19937 rng(3);
        for (size_t i = 0; i < size_t(FL_TEX_W) * FL_TEX_H; i++) fl.tiles[i] = rng();
    }
    ~Panorama() { fl_free(&fl); }
};

void BM_fl_render(benchmark::State& state) {
    static const int poses[][3] = {{0, 0, 0}, {312, 0, 0}, {312, 250, 200}, {100, 624, 0}};
    Panorama p;
    const int* pose = poses[state.range(0)];
    fl_view_set(&p.fl, pose[0], pose[1], pose[2]);
    std::vector<uint32_t> frame(size_t(FRAME_W) * FRAME_H);
    const int was = fl_set_gather(int(state.range(1)));
    for (auto _ : state) {
        fl_render(&p.fl, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    fl_set_gather(was);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fl_render)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A tick with 16 transient sprites of 32 x 32 painted on the panorama and
// 8 screen sprites over the picture.
void BM_fl_frame(benchmark::State& state) {
    Panorama p;
    SpriteColours colours{};
    for (int i = 0; i < 256; i++) colours.colours[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
    std::vector<uint8_t> px(32 * 32);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i % 7 ? i : 0);
    std::vector<uint8_t> pic = fg_encode_picture(px.data(), 32, 32, 0);
    SpriteLayer layer{};
    for (int i = 0; i < 24; i++) {
        Sprite& s = layer.sprites[layer.count++];
        s.kind = i < 16 ? 2 : 4;
        s.x = int16_t(i < 16 ? (i * 13) % 96 : i * 12);
        s.y = int16_t(i < 16 ? 10 * 128 + i * 200 : 40);
        s.width = s.height = 32;
        s.data = pic.data();
        s.size = pic.size();
    }
    fl_view_set(&p.fl, 100, 30, 0);
    std::vector<uint32_t> frame(size_t(FRAME_W) * FRAME_H);
    for (auto _ : state) {
        fl_frame(&p.fl, &colours, &layer, frame.data(), 2);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_fl_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
