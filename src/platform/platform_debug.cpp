// Test hooks of the video side (platform_test.h): the window read-back, the
// renderer choice and the window's size, state and title. The hooks into
// audio, input, files and recording stay beside the state they read, which
// those files keep to themselves.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "platform/platform_video_internal.h"

int g_gpu_device = -1;
int g_display_shown = -1;

namespace {

// The window read-back: on while a test asks for it, kept across windows.
struct Capture {
    bool on = false;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
};

Capture g_cap;

}  // namespace

void video_keep_window() {
    if (!g_cap.on) return;
    video_read_window(&g_cap.pixels, &g_cap.w, &g_cap.h);
}

void plat_debug_capture(int on) {
    if (on) g_cap.on = true;
    else g_cap = Capture{};
}

int plat_debug_read_window(std::vector<uint32_t>* pixels, int* w, int* h) {
    if (g_cap.pixels.empty()) return 0;
    *pixels = g_cap.pixels;
    *w = g_cap.w;
    *h = g_cap.h;
    return 1;
}

void plat_debug_resize_window(int w, int h) {
    if (!g_v.window) return;
    SDL_SetWindowSize(g_v.window, w, h);
    SDL_SyncWindow(g_v.window);
    SDL_PumpEvents();
    // Some back ends take the new output size at the next present.
    if (g_v.renderer) SDL_RenderPresent(g_v.renderer);
}

int plat_debug_fullscreen() { return g_vset.fullscreen; }

void plat_debug_soft_direct(int on) { g_vset.soft_direct = on != 0; }

std::string plat_debug_renderer_name() {
    const char* n = g_v.renderer ? SDL_GetRendererName(g_v.renderer) : nullptr;
    return n ? n : "";
}

void plat_debug_gpu_device(int present) { g_gpu_device = present < 0 ? -1 : (present ? 1 : 0); }

void plat_debug_display_shown(int shown) { g_display_shown = shown < 0 ? -1 : (shown ? 1 : 0); }

int plat_debug_software_rasteriser(const char* gl_renderer) { return soft_is_software_rasteriser(gl_renderer); }

std::string plat_debug_window_title() {
    const char* t = g_v.window ? SDL_GetWindowTitle(g_v.window) : nullptr;
    return t ? t : "";
}
