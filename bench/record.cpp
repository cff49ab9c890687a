// What F9 costs the main thread at 1280 x 800 with the real encoder: the
// time the start and the stop take, and the longest time one present spends
// reading the window back and handing the picture over, over a few
// recordings of a second and a half each (SDL's offscreen video driver, its
// software renderer and dummy audio device, unless the caller's environment
// names others). The tests check that none of these waits on the encoder;
// this prints how long they take:
//   bench_record [--rounds N] [--seconds S]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    double seconds = 1.5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(0.1, std::atof(argv[i + 1]));
    }
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    char scratch[] = "/tmp/bench_record.XXXXXX";
    if (!mkdtemp(scratch)) return 1;
    setenv("XDG_DATA_HOME", scratch, 1);
    if (plat_init(320, 200, 2, 22050, "Brinefall") != 0) return 1;
    plat_debug_resize_window(1280, 800);
    std::vector<uint32_t> pic(320 * 200);
    for (size_t i = 0; i < pic.size(); i++) pic[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
    for (int i = 0; i < 60; i++) {
        plat_present(pic.data(), 320, 200);
        plat_delay_ms(16);
    }
    std::vector<double> starts, stops, worst;
    for (int round = 0; round < rounds; round++) {
        const auto t_start = Clock::now();
        const int started = plat_record_toggle();
        starts.push_back(ms_since(t_start));
        if (started != 1) {
            std::fprintf(stderr, "bench_record: no recording started (%s)\n",
                         plat_record_msg() ? plat_record_msg() : "no reason given");
            plat_shutdown();
            std::filesystem::remove_all(scratch);
            return 1;
        }
        const auto t0 = Clock::now();
        while (ms_since(t0) < seconds * 1000) {
            plat_present(pic.data(), 320, 200);
            plat_delay_ms(4);
        }
        const auto t_stop = Clock::now();
        plat_record_toggle();
        stops.push_back(ms_since(t_stop));
        plat_debug_record_wait();
        worst.push_back(double(plat_debug_record_worst_capture_ns()) / 1e6);
        std::printf("round %d: start %.1f ms, stop %.1f ms, longest present capture %.1f ms\n", round + 1,
                    starts.back(), stops.back(), worst.back());
    }
    std::printf("record 1280x800, %d recordings of %.1f s: start %.1f ms, stop %.1f ms (medians), longest present "
                "capture %.1f ms (median of the rounds' longest; largest %.1f ms)\n",
                rounds, seconds, median(starts), median(stops), median(worst),
                *std::max_element(worst.begin(), worst.end()));
    plat_shutdown();
    std::filesystem::remove_all(scratch);
    return 0;
}
