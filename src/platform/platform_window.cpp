// The window and its renderer: which renderer to start, start-up and
// shutdown of the whole platform layer, and the display settings.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>

#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "platform/platform.h"
#include "platform/platform_video_internal.h"

VideoState g_v;
VideoSettings g_vset;

namespace {

PlatStartTimes g_start{};

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- Choosing the renderer ----

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: SDL unloads the system's EGL and GL driver libraries at
// SDL_Quit while memory they allocated once is still held from their own
// globals. Unloaded, that memory looks leaked, from a module without a name
// that no suppression can match. Kept mapped, it stays reachable, and what
// the driver really leaks is named and suppressed below.
[[maybe_unused]] const bool g_gl_kept = [] {
    for (const char* lib : {"libEGL.so.1", "libEGL_mesa.so.0", "libGL.so.1", "libGLX_mesa.so.0", "libGLESv2.so.2",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    return true;
}();
#endif

// 1 when this user can open a GPU device node (a DRM render node, NVIDIA's,
// WSL's): without one, any OpenGL there is a software rasteriser. A DRM
// card node alone does not count: display-only drivers (simpledrm, efifb,
// the emulated cards of virtual machines) have one and no render node, and
// every GPU driver has both. Costs a directory read.
int gpu_device_present() {
    if (g_gpu_device >= 0) return g_gpu_device;
#ifdef __linux__
    for (const char* node : {"/dev/nvidiactl", "/dev/dxg"})
        if (access(node, R_OK | W_OK) == 0) return 1;
    DIR* d = opendir("/dev/dri");
    if (!d) return 0;
    int found = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("renderD", 0) == 0 && access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0) {
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
#else
    return 1;
#endif
}

// The GL_RENDERER string of an OpenGL renderer just created (its context is
// current), or null for other back ends.
const char* gl_renderer_string(SDL_Renderer* r) {
    const char* name = SDL_GetRendererName(r);
    if (!name || (std::strcmp(name, "opengl") != 0 && std::strcmp(name, "opengles2") != 0)) return nullptr;
    if (!SDL_GL_GetCurrentContext()) return nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    return get ? reinterpret_cast<const char*>(get(kGlRenderer)) : nullptr;
}

// SDL's software renderer, drawing straight into the window's own
// framebuffer rather than through a texture of an OpenGL renderer (which
// would cost as much to start as the OpenGL renderer itself).
SDL_Renderer* software_renderer(SDL_Window* w) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* r = SDL_CreateRenderer(w, SDL_SOFTWARE_RENDERER);
    if (!r) SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    return r;
}

// 0 for SDL's video drivers that show nothing (offscreen, dummy): there a
// GPU would draw pictures nobody sees, and starting OpenGL costs more than
// the first picture.
bool video_shown_on_display() {
    if (g_display_shown >= 0) return g_display_shown != 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

// SDL's choice when SDL_RENDER_DRIVER names a renderer. Otherwise the GPU
// renderer, unless the only one there is a software rasteriser or nothing
// is shown: then SDL's software renderer, which starts in a fraction of the
// time and memory and draws a 2D picture with less work. The cheap checks
// decide without starting OpenGL; with a GPU, the renderer's own name
// decides.
SDL_Renderer* create_renderer(SDL_Window* w) {
    const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (forced && *forced) return SDL_CreateRenderer(w, nullptr);
    if (!gpu_device_present() || !video_shown_on_display()) {
        if (SDL_Renderer* r = software_renderer(w)) return r;
        return SDL_CreateRenderer(w, nullptr);
    }
    SDL_Renderer* r = SDL_CreateRenderer(w, nullptr);
    if (r && soft_is_software_rasteriser(gl_renderer_string(r))) {
        SDL_DestroyRenderer(r);
        r = software_renderer(w);
        if (!r) r = SDL_CreateRenderer(w, nullptr);
    }
    return r;
}

}  // namespace

// ---- Shared with the other platform files ----

SDL_Window* plat_sdl_window() { return g_v.window; }
SDL_Renderer* plat_sdl_renderer() { return g_v.renderer; }

void plat_frame_size(int* w, int* h) {
    *w = g_v.frame_w;
    *h = g_v.frame_h;
}

void plat_toggle_fullscreen() { plat_set_fullscreen(!g_vset.fullscreen); }

const char* plat_sdl_title() { return g_v.title; }

// ---- Start-up and shutdown ----

int plat_fit_window(int w, int h, int scale, int uw, int uh, int* out_w, int* out_h) {
    const int64_t ww = int64_t(w) * scale, wh = int64_t(h) * scale;
    if (uw <= 0 || uh <= 0 || w <= 0 || h <= 0 || (ww <= uw && wh <= uh)) {
        *out_w = int(std::min<int64_t>(ww, INT_MAX));
        *out_h = int(std::min<int64_t>(wh, INT_MAX));
        return 0;
    }
    if (int64_t(uw) * h <= int64_t(uh) * w) {  // the width limits
        *out_w = uw;
        *out_h = int(int64_t(uw) * h / w);
    } else {
        *out_h = uh;
        *out_w = int(int64_t(uh) * w / h);
    }
    return 1;
}

namespace {

// The window size for plat_init: the scaled frame, or the largest size of
// its aspect inside the primary display's usable area, said when reduced.
void initial_window_size(int w, int h, int scale, int* ww, int* wh) {
    SDL_Rect usable{};
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (!display || !SDL_GetDisplayUsableBounds(display, &usable)) usable = SDL_Rect{};
    if (plat_fit_window(w, h, scale, usable.w, usable.h, ww, wh))
        std::fprintf(stderr, "window: scale %d (%lldx%lld) does not fit the usable display area %dx%d; opening %dx%d\n",
                     scale, (long long)w * scale, (long long)h * scale, usable.w, usable.h, *ww, *wh);
}

}  // namespace

int plat_init(int w, int h, int scale, int rate, const char* title) {
    g_start = PlatStartTimes{};
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // Sound starts on its own (plat_audio_open): without it the game plays
    // silent, without a window it cannot play at all.
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return -1;
    }
    g_start.video_ns = steady_ns();
    std::snprintf(g_v.title, sizeof g_v.title, "%s", title ? title : "");
    int ww = 0, wh = 0;
    initial_window_size(w, h, scale, &ww, &wh);
    // Hidden until the renderer exists: an OpenGL renderer recreates the
    // window, which a shown window would do in front of the user.
    g_v.window = SDL_CreateWindow(g_v.title, ww, wh, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (g_v.window) {
        g_start.window_ns = steady_ns();
        g_v.renderer = create_renderer(g_v.window);
    }
    if (!g_v.renderer) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return -1;
    }
    SDL_ShowWindow(g_v.window);
    g_start.renderer_ns = steady_ns();
    const char* name = SDL_GetRendererName(g_v.renderer);
    std::snprintf(g_start.renderer, sizeof g_start.renderer, "%s", name ? name : "");
    g_v.soft = name && std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0;
    SDL_SetRenderLogicalPresentation(g_v.renderer, w, h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    g_v.lw = w;
    g_v.lh = h;
    g_v.vsync = SDL_SetRenderVSync(g_v.renderer, 1) ? 1 : 0;
    g_v.timed_presents = 0;
    g_v.present_ns = 0;
    g_v.vsync_blocks = 1;
    if (g_vset.fullscreen) SDL_SetWindowFullscreen(g_v.window, true);
    SDL_HideCursor();
    if (plat_audio_open(rate) < 0) return -1;
    g_start.audio_ns = steady_ns();
    g_v.frame_w = w;
    g_v.frame_h = h;
    // Joysticks and gamepads are looked for once the first picture is up
    // (video_start_deferred): what a first picture does not need waits.
    g_v.input_due = true;
    g_v.test_pad = std::getenv("BF_TEST_VPAD") != nullptr;
    return 0;
}

void video_start_deferred() {
    if (!g_v.input_due || !g_v.presented) return;
    g_v.input_due = false;
    if (!SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) return;  // play without controllers
    plat_input_open(g_v.test_pad);
    g_start.input_ns = steady_ns();
}

void plat_shutdown() {
    plat_record_stop_running();
    plat_audio_close_effects();
    plat_input_close();
    plat_audio_close_device();
    for (Tex* x : {&g_v.plain, &g_v.scene, &g_v.overlay, &g_v.layer, &g_v.video_a, &g_v.video_b,
                   &g_v.atlas, &g_v.hud_image, &g_v.hud_tex, &g_v.warp_tex})
        video_tex_free(*x);
    if (g_v.renderer) SDL_DestroyRenderer(g_v.renderer);
    if (g_v.window) SDL_DestroyWindow(g_v.window);
    g_v = VideoState{};
    SDL_Quit();
}

int plat_is_up() { return g_v.window ? 1 : 0; }

void plat_start_times(PlatStartTimes* out) { *out = g_start; }

void plat_prepare_memory() {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // The window's surface, the textures, the frames and the HUD's pictures
    // of a first present are a few MB each; every 4 KB page of them is a
    // page fault, which costs tens of microseconds in a virtual machine.
    constexpr size_t kHeap = size_t(24) << 20, kHuge = size_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    void* block = std::malloc(kHeap);
    if (!block) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + kHeap) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(block);  // back to the heap's top, which the trim threshold keeps
#endif
}

double plat_process_age_ms() {
#ifdef __linux__
    // Nanoseconds run and waited for a processor since the process began.
    std::FILE* f = std::fopen("/proc/self/schedstat", "r");
    if (!f) return -1;
    unsigned long long run = 0, wait = 0;
    const int n = std::fscanf(f, "%llu %llu", &run, &wait);
    std::fclose(f);
    return n == 2 ? double(run + wait) / 1e6 : -1;
#else
    return -1;
#endif
}

double plat_process_cpu_ms() {
#if defined(__unix__)
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return -1;
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
#else
    return -1;
#endif
}

// ---- Settings ----

void plat_set_filter(int f) { g_vset.filter = f < 0 ? 0 : (f > 2 ? 2 : f); }
int plat_vsync() { return g_v.vsync && g_v.vsync_blocks; }

int plat_refresh_ms() {
    if (!g_v.window) return 0;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(g_v.window));
    if (!mode || !(mode->refresh_rate > 0)) return 0;
    return int(1000.0f / mode->refresh_rate);
}

void plat_set_fullscreen(int on) {
    g_vset.fullscreen = on ? 1 : 0;
    if (g_v.window) SDL_SetWindowFullscreen(g_v.window, g_vset.fullscreen != 0);
}

void plat_show_cursor(int on) {
    if (on) SDL_ShowCursor();
    else SDL_HideCursor();
}

#if defined(__SANITIZE_ADDRESS__)
// The one list of leak suppressions of every sanitizer build that links the
// platform (the program and every test program that opens a window):
// allocations the system's GL/EGL libraries make once and never free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa.so\nleak:libEGL.so\nleak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libGL.so\n"
           "leak:libglapi.so\nleak:libgallium\n";
}
#endif
