// What the chain costs on top of the video decoder: the whole demo game
// played headless from LOGOS without the gameplay layer (--no-combat),
// side by side with decoding the very frames that run decodes, in the same
// order, and nothing else: the video frames and the panorama tiles of each
// free-look segment it enters, compressed and already in memory. Two more
// figures: the video frames alone, and each group read from its archive
// before its video frames.
//
// Rates are ticks of the game per CPU second of this thread, so other work
// on a busy machine affects both sides alike; ratio_to_decode is the chain's
// rate over the decode-only rate (1 would be a chain that costs nothing).
// A headless run without frame dumps asks for no pictures, so the chain
// draws no free-look views; pictures_ratio_to_decode is the same pass with
// every tick's picture asked for, as a window or a frame dump does.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_demo.h"
#include "chain/chain.h"
#include "data/cinepak.h"
#include "data/bytes.h"
#include "data/l96.h"
#include "data/segment.h"
#include "freelook/freelook.h"

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

const std::string& demo() { return bench_demo_dir(100); }

// Where one decoded frame of the run came from.
struct FrameAt {
    std::string stem;
    int segment, group, frame;
};

// The frames a pass of the chain decodes, in order, and its tick count.
struct Script {
    int64_t ticks = 0;
    std::vector<FrameAt> at;
    std::vector<std::vector<uint8_t>> frames;  // the compressed frames
    std::vector<std::vector<uint8_t>> tiles;   // the compressed panorama tiles, 128 x 128
};

// The panorama tiles of free-look segment seg, as the chain takes them from
// the last groups of the segment that leads into it (prev when that one
// does, as in the run): each group's prefetch part holds five tile slots,
// the last group one.
void add_tiles(L96File& file, int seg, int prev, Script& out) {
    const SegmentInfo* segs = file.segments;
    int leader = prev >= 0 && segs[prev].next == seg && segs[prev].type != SEGMENT_FREELOOK ? prev : -1;
    for (int i = 0; leader < 0 && i < int(file.segment_count); i++)
        if (segs[i].next == seg && segs[i].type != SEGMENT_FREELOOK) leader = i;
    if (leader < 0) return;
    const int count = segs[leader].groups;
    for (int j = std::max(0, CHAIN_PANORAMA_GROUPS - count); j < CHAIN_PANORAMA_GROUPS; j++) {
        GroupBuffer g{};
        if (l96_read_group(&file, leader, count - CHAIN_PANORAMA_GROUPS + j, &g) != 0) std::exit(1);
        const uint8_t* src = g.part[L96_PART_PREFETCH];
        const size_t len = src ? g.part_len[L96_PART_PREFETCH] : 0;
        for (int t = 0; t < (j == CHAIN_PANORAMA_GROUPS - 1 ? 1 : 5); t++) {
            const size_t off = size_t(t) * FL_TILE_SLOT;
            if (off + FL_TILE_SLOT > len) continue;
            const uint8_t* slot = src + off;
            const uint32_t n = le_u32(slot);
            if (n >= 10 && uint64_t(n) + 68 <= FL_TILE_SLOT) out.tiles.emplace_back(slot + 68, slot + 68 + n);
        }
        l96_group_free(&g);
    }
}

const Script& script() {
    static const Script s = [] {
        Script out;
        Chain* chain = bench_open_no_combat(demo());
        if (!chain) {
            std::fprintf(stderr, "bench_chain: cannot open the demo game\n");
            std::exit(1);
        }
        int produced = 0;
        std::vector<std::tuple<std::string, int, int>> looks;  // free-look segments entered, and the one before
        std::string stem;
        int segment = -1;
        while (chain_step(chain, &produced, nullptr, nullptr) > 0) {
            out.ticks++;
            VideoTick vt;
            chain_video_tick(chain, &vt);
            if (vt.decoded) out.at.push_back({vt.stem, vt.segment, vt.group, vt.frame});
            if (chain_level(chain) != stem || chain_segment(chain) != segment) {
                const int prev = chain_level(chain) == stem ? segment : -1;
                stem = chain_level(chain);
                segment = chain_segment(chain);
                looks.emplace_back(stem, segment, prev);
            }
        }
        chain_close(chain);
        std::map<std::string, L96File> files;
        for (const auto& [look_stem, seg, prev] : looks) {
            L96File& file = files[look_stem];
            if (!file.segments && l96_open(&file, (demo() + "/" + look_stem + ".L96").c_str()) != 0) std::exit(1);
            if (seg >= 0 && seg < int(file.segment_count) && file.segments[seg].type == SEGMENT_FREELOOK)
                add_tiles(file, seg, prev, out);
        }
        for (const FrameAt& f : out.at) {
            L96File& file = files[f.stem];
            if (!file.segments && l96_open(&file, (demo() + "/" + f.stem + ".L96").c_str()) != 0) std::exit(1);
            GroupBuffer g{};
            if (l96_read_group(&file, f.segment, f.group, &g) != 0 || f.frame >= g.chunks) std::exit(1);
            out.frames.emplace_back(g.chunk_frame[f.frame], g.chunk_frame[f.frame] + g.chunk_len[f.frame]);
            l96_group_free(&g);
        }
        for (auto& [stem, file] : files) l96_close(&file);
        return out;
    }();
    return s;
}

// Decodes the script's video frames with one decoder, as the chain does,
// and with tiles its panorama tiles, each from a fresh tile decoder's state.
bool decode_all(const Script& s, bool tiles) {
    CinepakDecoder dec, tile;
    if (cinepak_init(&dec, FRAME_W, FRAME_H) != 0) return false;
    if (cinepak_init(&tile, 128, 128) != 0) {
        cinepak_free(&dec);
        return false;
    }
    for (const auto& f : s.frames) cinepak_decode(&dec, f.data(), f.size());
    for (size_t i = 0; tiles && i < s.tiles.size(); i++) {
        if (i > 0) cinepak_restart(&tile);
        cinepak_decode(&tile, s.tiles[i].data(), s.tiles[i].size());
    }
    benchmark::DoNotOptimize(dec.picture[0]);
    benchmark::DoNotOptimize(tile.picture[0]);
    cinepak_free(&dec);
    cinepak_free(&tile);
    return true;
}

// The same, reading each group from its archive once before its frames.
bool read_and_decode_all(const Script& s) {
    CinepakDecoder dec;
    if (cinepak_init(&dec, FRAME_W, FRAME_H) != 0) return false;
    std::map<std::string, L96File> files;
    GroupBuffer g{};
    std::tuple<std::string, int, int> held{"", -1, -1};
    bool ok = true;
    for (const FrameAt& f : s.at) {
        std::tuple<std::string, int, int> want{f.stem, f.segment, f.group};
        if (want != held) {
            l96_group_free(&g);
            L96File& file = files[f.stem];
            if (!file.segments && l96_open(&file, (demo() + "/" + f.stem + ".L96").c_str()) != 0) ok = false;
            if (!ok || l96_read_group(&file, f.segment, f.group, &g) != 0) {
                ok = false;
                break;
            }
            held = want;
        }
        cinepak_decode(&dec, g.chunk_frame[f.frame], g.chunk_len[f.frame]);
    }
    l96_group_free(&g);
    for (auto& [stem, file] : files) l96_close(&file);
    cinepak_free(&dec);
    return ok;
}

void BM_NoCombatAgainstDecodeOnly(benchmark::State& state) {
    const Script& s = script();
    double chain_cpu = 0, pictures_cpu = 0, decode_cpu = 0, video_cpu = 0, read_cpu = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        int64_t n = bench_chain_pass(demo(), false);
        double t1 = cpu_seconds();
        bool ok = decode_all(s, true);
        double t2 = cpu_seconds();
        ok = ok && decode_all(s, false);
        double t3 = cpu_seconds();
        ok = ok && read_and_decode_all(s);
        double t4 = cpu_seconds();
        ok = ok && bench_chain_pass(demo(), true) == n;
        double t5 = cpu_seconds();
        if (n != s.ticks || !ok) {
            state.SkipWithError("the demo game did not play as recorded");
            break;
        }
        ticks += n;
        chain_cpu += t1 - t0;
        decode_cpu += t2 - t1;
        video_cpu += t3 - t2;
        read_cpu += t4 - t3;
        pictures_cpu += t5 - t4;
    }
    if (ticks == 0 || chain_cpu <= 0 || decode_cpu <= 0 || video_cpu <= 0 || pictures_cpu <= 0) return;
    state.counters["chain_ticks_per_s"] = double(ticks) / chain_cpu;
    state.counters["chain_pictures_ticks_per_s"] = double(ticks) / pictures_cpu;
    state.counters["decode_ticks_per_s"] = double(ticks) / decode_cpu;
    state.counters["video_decode_ticks_per_s"] = double(ticks) / video_cpu;
    state.counters["read_decode_ticks_per_s"] = double(ticks) / read_cpu;
    state.counters["ratio_to_decode"] = decode_cpu / chain_cpu;
    state.counters["ratio_to_video_decode"] = video_cpu / chain_cpu;
    state.counters["ratio_to_read_decode"] = read_cpu / chain_cpu;
    state.counters["pictures_ratio_to_decode"] = decode_cpu / pictures_cpu;
    state.counters["frames_per_pass"] = double(s.frames.size());
    state.counters["tiles_per_pass"] = double(s.tiles.size());
    state.counters["ticks_per_pass"] = double(s.ticks);
}

BENCHMARK(BM_NoCombatAgainstDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
