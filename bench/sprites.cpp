// Foreground compositing: a layer of 64 run-length-encoded sprites drawn
// onto a 320 x 200 frame, with palette colours and through colour tables.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "data/frame.h"
#include "data/sprites.h"
#include "kit/fg_writer.h"

namespace {

// Builds a synthetic sprite layer in memory and times drawing and parsing it. The fixture fills
// the colour data, encodes the pictures into a foreground chunk, and parses that chunk into the
// layer that the drawing benchmark composites. Its generator has a fixed seed, so each run gets
// the same sprites. Setup happens before the timed loops.
constexpr int W = FRAME_W, H = FRAME_H;

struct Fixture {
    SpriteColours colours{};
    std::vector<uint8_t> chunk;
    // The parsed sprites point into chunk, so chunk must stay alive and unchanged while the layer
    // is in use.
    SpriteLayer layer{};

    explicit Fixture(bool tables) {
        std::mt19937 rng(5);
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 3; ++k) colours.palette[3 * i + k] = uint8_t(rng());
            // Packs the same palette entry as opaque 0xFFRRGGBB: bytes 0x12, 0x34, 0x56 give
            // 0xFF123456.
            colours.colours[i] = 0xFF000000u | uint32_t(colours.palette[3 * i]) << 16 |
                                 uint32_t(colours.palette[3 * i + 1]) << 8 | colours.palette[3 * i + 2];
        }
        colours.inverse_map = static_cast<uint8_t*>(std::malloc(SPRITE_INVERSE_MAP_SIZE));
        for (size_t k = 0; k < SPRITE_INVERSE_MAP_SIZE; ++k) colours.inverse_map[k] = uint8_t(rng());
        colours.big_count = 2;
        colours.small_count = 2;
        // Must agree with the two counts above, as it also sizes the allocation.
        colours.tables_size = 2 * SPRITE_BIG_TABLE_SIZE + 2 * SPRITE_SMALL_TABLE_SIZE;
        colours.tables = static_cast<uint8_t*>(std::malloc(colours.tables_size));
        for (uint64_t k = 0; k < colours.tables_size; ++k) colours.tables[k] = uint8_t(rng());

        // 64 pictures of 24 x 24 to 56 x 40 with a quarter of their pixels
        // transparent, spread over the frame and partly off its edges.
        std::vector<FgEntry> entries;
        for (int i = 0; i < SPRITE_MAX_PER_LAYER; ++i) {
            const int w = 24 + int(rng() % 33), h = 24 + int(rng() % 17);
            std::vector<uint8_t> v(size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int dx = 2 * x - w, dy = 2 * y - h;
                    // Pixels outside the ellipse that fills the box become 0, which is
                    // transparent; those inside get 1 to 255, never 0. In a 24 x 24 picture, the
                    // corner (0, 0) has dx = dy = -24 and becomes 0, while the centre (12, 12)
                    // gets 1 + 120 = 121. The products stay near ten million at most, within int.
                    v[size_t(y) * w + x] = dx * dx * h * h + dy * dy * w * w > w * w * h * h ? 0 : uint8_t(1 + (x * 7 + y * 3) % 255);
                }
            FgEntry e;
            e.sprite.kind = uint8_t(i % 3 == 0 ? 4 : 1);
            // Ranges from -20 to W + 19, so drawing has to clip at the sides as well.
            e.sprite.x = int16_t(int(rng() % (W + 40)) - 20);
            e.sprite.y = int16_t(int(rng() % (H + 30)) - 15);
            e.sprite.width = int16_t(w);
            e.sprite.height = int16_t(h);
            e.sprite.table = tables ? uint8_t(i % 2 ? 128 + i % 2 : 1 + i % 2) : 0;
            e.picture = fg_encode_picture(v.data(), w, h, 0);
            entries.push_back(std::move(e));
        }
        chunk = fg_write_record(entries);
        fg_parse(chunk.data(), chunk.size(), &layer, 1);
    }
    ~Fixture() { sprites_free(&colours); }
};

void BM_Composite64(benchmark::State& state) {
    Fixture fx(state.range(0) != 0);
    std::vector<uint32_t> frame(size_t(W) * H, 0xFF204060u);
    for (auto _ : state) {
        // The frame is not cleared between iterations, so each one draws over the last result.
        fg_composite(&fx.colours, &fx.layer, frame.data(), W, H, 1);
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) ? "colour tables" : "palette colours");
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Composite64)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FgParse(benchmark::State& state) {
    Fixture fx(false);
    SpriteLayer layer;
    for (auto _ : state) benchmark::DoNotOptimize(fg_parse(fx.chunk.data(), fx.chunk.size(), &layer, 1));
}
BENCHMARK(BM_FgParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
