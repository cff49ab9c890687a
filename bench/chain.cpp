// What the chain costs on top of the video decoder: the whole demo game
// played headless from LOGOS without the gameplay layer (--no-combat),
// side by side with decoding the very frames that run decodes, in the same
// order, and nothing else (the compressed frames already in memory; a second
// figure also reads each group from its archive).
//
// Rates are ticks of the game per CPU second of this thread, so other work
// on a busy machine affects both sides alike; ratio_to_decode is the chain's
// rate over the decode-only rate (1 would be a chain that costs nothing).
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
#include "data/l96.h"
#include "data/switches.h"

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

const std::string& demo() { return bench_demo_dir(100); }

Chain* open_demo() {
    switches_reset();
    g_cx.no_combat = 1;
    ChainOptions opt;
    opt.data_dir = demo().c_str();
    opt.name = "LOGOS";
    return chain_open(opt);
}

// One pass of the chain over the whole game; the number of ticks, or -1.
int64_t play_once() {
    Chain* chain = open_demo();
    if (!chain) return -1;
    int produced = 0;
    int64_t ticks = 0;
    while (chain_step(chain, &produced, nullptr, nullptr) > 0) ticks++;
    chain_close(chain);
    return ticks;
}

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
};

const Script& script() {
    static const Script s = [] {
        Script out;
        Chain* chain = open_demo();
        if (!chain) {
            std::fprintf(stderr, "bench_chain: cannot open the demo game\n");
            std::exit(1);
        }
        int produced = 0;
        while (chain_step(chain, &produced, nullptr, nullptr) > 0) {
            out.ticks++;
            VideoTick vt;
            chain_video_tick(chain, &vt);
            if (vt.decoded) out.at.push_back({vt.stem, vt.segment, vt.group, vt.frame});
        }
        chain_close(chain);
        std::map<std::string, L96File> files;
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

// Decodes the script's frames with one decoder, as the chain does.
bool decode_all(const Script& s) {
    CinepakDecoder dec;
    if (cinepak_init(&dec, CHAIN_W, CHAIN_H) != 0) return false;
    for (const auto& f : s.frames) cinepak_decode(&dec, f.data(), f.size());
    benchmark::DoNotOptimize(dec.picture[0]);
    cinepak_free(&dec);
    return true;
}

// The same, reading each group from its archive once before its frames.
bool read_and_decode_all(const Script& s) {
    CinepakDecoder dec;
    if (cinepak_init(&dec, CHAIN_W, CHAIN_H) != 0) return false;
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
    double chain_cpu = 0, decode_cpu = 0, read_cpu = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        int64_t n = play_once();
        double t1 = cpu_seconds();
        bool ok = decode_all(s);
        double t2 = cpu_seconds();
        ok = ok && read_and_decode_all(s);
        double t3 = cpu_seconds();
        if (n != s.ticks || !ok) {
            state.SkipWithError("the demo game did not play as recorded");
            break;
        }
        ticks += n;
        chain_cpu += t1 - t0;
        decode_cpu += t2 - t1;
        read_cpu += t3 - t2;
    }
    if (ticks == 0 || chain_cpu <= 0 || decode_cpu <= 0) return;
    state.counters["chain_ticks_per_s"] = double(ticks) / chain_cpu;
    state.counters["decode_ticks_per_s"] = double(ticks) / decode_cpu;
    state.counters["read_decode_ticks_per_s"] = double(ticks) / read_cpu;
    state.counters["ratio_to_decode"] = decode_cpu / chain_cpu;
    state.counters["ratio_to_read_decode"] = read_cpu / chain_cpu;
    state.counters["frames_per_pass"] = double(s.frames.size());
    state.counters["ticks_per_pass"] = double(s.ticks);
}

BENCHMARK(BM_NoCombatAgainstDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
