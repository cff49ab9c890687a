// Opens a real window and shows a test picture (colour bars and a grid)
// through the layered presentation with a few HUD triangles on top, for a
// look by hand. Q or closing the window ends it; F11 toggles fullscreen.
// Usage: plat_check [seconds [shot.bmp]] (default: until closed); with a
// file name the last shown window is saved there as read back from it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/frame.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    const char* shot = argc > 2 ? argv[2] : nullptr;
    if (plat_init(FRAME_W, FRAME_H, 3, 22050, "Brinefall platform check") != 0) return 1;
    if (shot) plat_debug_capture(1);
    std::vector<uint32_t> scene(FRAME_PIXELS), overlay(FRAME_PIXELS, 0);
    const uint32_t bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                              0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            uint32_t c = y < 140 ? bars[x / 40] : uint32_t((x * 255 / 319) * 0x010101);
            if (x % 20 == 0 || y % 20 == 0) c = 0x404040;
            scene[size_t(y) * 320 + x] = c;
        }
    for (int x = 100; x < 220; x++)  // a half-transparent band in the overlay
        for (int y = 90; y < 110; y++) overlay[size_t(y) * 320 + x] = 0x80000000;
    std::vector<uint8_t> atlas(1024 * 1024, 255);
    std::vector<HudVertex> v;
    std::vector<int> idx;
    // A ring of thin triangles: sharp at any window size.
    const int n = 48;
    for (int i = 0; i < n; i++) {
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 0.5) / n;
        const int base = int(v.size());
        const uint32_t col = i % 2 ? 0xE0FF8000u : 0xE000FFC0u;
        v.push_back({160 + 40 * float(std::cos(a0)), 100 + 40 * float(std::sin(a0)), col, 0.5f, 0.5f});
        v.push_back({160 + 44 * float(std::cos(a0)), 100 + 44 * float(std::sin(a0)), col, 0.5f, 0.5f});
        v.push_back({160 + 44 * float(std::cos(a1)), 100 + 44 * float(std::sin(a1)), col, 0.5f, 0.5f});
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
    plat_set_hud(v.data(), int(v.size()), idx.data(), int(idx.size()), atlas.data(), 1);
    std::printf("vsync %d, hud scale %.2f\n", plat_vsync(), plat_hud_scale());
    const uint64_t t0 = plat_time_ms();
    while (!plat_quit_requested()) {
        if (seconds > 0 && plat_time_ms() - t0 > uint64_t(seconds * 1000)) break;
        plat_present_layers(scene.data(), overlay.data(), FRAME_W, FRAME_H);
        plat_delay_ms(10);
    }
    int rc = 0;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (shot && (!plat_debug_read_window(&px, &w, &h) || plat_save_bmp(px.data(), w, h, shot) != 0)) {
        std::fprintf(stderr, "plat_check: could not save %s\n", shot);
        rc = 1;
    }
    plat_shutdown();
    return rc;
}
