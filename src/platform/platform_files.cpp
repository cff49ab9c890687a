// Files, folders, dialogs, threads and clocks: thin forwards to SDL3 with the
// few policies the rest of the engine relies on (case-blind lookup, a modal
// folder picker, threads that degrade to running on the caller).
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Leaves out terminated whenever cap is not zero: a null text becomes an empty string, and a
// longer one is cut to cap - 1 bytes.
void copy_text(char* out, size_t cap, const char* text) {
    if (!out || cap == 0) return;
    std::snprintf(out, cap, "%s", text ? text : "");
}

char g_user_dir[1024];  // the per-user folder once SDL has told it

}  // namespace

const char* plat_user_dir() {
    // A non-empty first byte is the only sign that the folder is known, so a failed query leaves
    // the buffer empty and returns "" to the caller.
    if (g_user_dir[0]) return g_user_dir;
    // Asked again on the next call when SDL cannot tell yet.
    char* pref = SDL_GetPrefPath("Brinefall", "brinefall");
    if (pref) {
        copy_text(g_user_dir, sizeof g_user_dir, pref);
        SDL_free(pref);
    }
    return g_user_dir;
}

const char* plat_base_dir() {
    // This string belongs to SDL and must not be freed, unlike the one from SDL_GetPrefPath.
    const char* base = SDL_GetBasePath();
    return base ? base : "";
}

namespace {

// Carries the query in and the answer out through SDL's userdata pointer. It can live on the
// caller's stack because the enumeration finishes before plat_find_file returns.
struct FindState {
    const char* name;
    char* out;
    size_t cap;
    int found;
};

SDL_EnumerationResult SDLCALL find_entry(void* userdata, const char* dirname, const char* fname) {
    auto* st = static_cast<FindState*>(userdata);
    if (SDL_strcasecmp(fname, st->name) != 0) return SDL_ENUM_CONTINUE;
    const char* d = dirname ? dirname : "";
    size_t n = std::strlen(d);
    // A separator is added only where one is missing: "data" and "A.PAK" give "data/A.PAK",
    // "data/" gets no second slash, and an empty folder leaves the bare name.
    bool has_sep = n > 0 && (d[n - 1] == '/' || d[n - 1] == '\\');
    const char* sep = (n > 0 && !has_sep) ? "/" : "";
    if (st->out && st->cap) std::snprintf(st->out, st->cap, "%s%s%s", d, sep, fname);
    st->found = 1;
    // Ends the enumeration, so among names that differ only in case the first one SDL lists wins.
    return SDL_ENUM_SUCCESS;
}

}  // namespace

// Returns 1 on a match, whatever its case. out may be null for a mere existence test, and stays
// untouched when nothing matches or the folder cannot be read.
int plat_find_file(const char* dir, const char* name, char* out, size_t cap) {
    if (!dir || !name) return 0;
    FindState st{name, out, cap, 0};
    SDL_EnumerateDirectory(dir, find_entry, &st);
    return st.found;
}

namespace {

// The dialog's answer may arrive on another thread or inside event pumping.
struct FolderResult {
    std::atomic<int> done{0};
    std::atomic<int> ok{0};
    std::atomic<int> failed{0};  // SDL answered with an error: no dialog was shown
    char path[1024] = {};
};
// Static rather than local to plat_choose_folder: an answer that comes after the wait has timed
// out still needs live memory to write to.
FolderResult g_folder;

void SDLCALL folder_chosen(void*, const char* const* filelist, int) {
    if (filelist && filelist[0]) {
        copy_text(g_folder.path, sizeof g_folder.path, filelist[0]);
        g_folder.ok.store(1);
    }
    if (!filelist) g_folder.failed.store(1);  // an empty list is a cancel
    // Stored last, so that a waiting thread that sees done also sees the path and the two other
    // flags.
    g_folder.done.store(1);
}

constexpr uint64_t kDialogLimitMs = 30ull * 60 * 1000;
constexpr uint32_t kDialogPollMs = 20;

}  // namespace

// Returns 1 with the path in out, 0 for a cancel or after the thirty-minute limit, and -1 when no
// dialog could be shown.
int plat_choose_folder(const char* initial, char* out, size_t cap) {
    g_folder.done.store(0);
    g_folder.ok.store(0);
    g_folder.failed.store(0);
    g_folder.path[0] = 0;
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return -1;
    const char* start = (initial && initial[0]) ? initial : nullptr;
    SDL_ShowOpenFolderDialog(folder_chosen, nullptr, nullptr, start, false);
    uint64_t began = SDL_GetTicks();
    while (!g_folder.done.load() && SDL_GetTicks() - began < kDialogLimitMs) {
        // The answer may be delivered by this very call, so done is tested again before sleeping
        // another 20 ms.
        SDL_PumpEvents();
        if (g_folder.done.load()) break;
        SDL_Delay(kDialogPollMs);
    }
    if (g_folder.failed.load()) return -1;
    if (!g_folder.done.load() || !g_folder.ok.load()) return 0;
    copy_text(out, cap, g_folder.path);
    return 1;
}

int plat_driver_shows_desktop(const char* driver) {
    // SDL's video drivers by what they can show a player. Drivers missing
    // here (a console's framebuffer, a phone) show no box to rely on.
    static const struct {
        const char* name;
        int desktop;
    } kDrivers[] = {
        {"windows", 1}, {"x11", 1}, {"wayland", 1}, {"cocoa", 1},
        {"offscreen", 0}, {"dummy", 0}, {"evdev", 0}, {"kmsdrm", 0},
    };
    // A null driver, as SDL reports without a video system, counts as no desktop, and so does a
    // name absent from the table.
    if (!driver) return 0;
    for (const auto& d : kDrivers)
        if (std::strcmp(driver, d.name) == 0) return d.desktop;
    return 0;
}

int plat_has_desktop() {
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return 0;
    const int desktop = plat_driver_shows_desktop(SDL_GetCurrentVideoDriver());
    // Balances the init above. SDL counts them, so a video system that was already running stays
    // up.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return desktop;
}

void plat_message(const char* title, const char* text) {
    if (!SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr))
        std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
}

namespace {

// Allocated on the heap because the new thread may read it after plat_thread_start has returned.
struct ThreadStart {
    int (*fn)(void*);
    void* arg;
};

int SDLCALL thread_entry(void* data) {
    auto* start = static_cast<ThreadStart*>(data);
    // Copied and freed before the work starts, so the block does not stay allocated for the
    // worker's lifetime. The result of fn is dropped.
    ThreadStart copy = *start;
    delete start;
    copy.fn(copy.arg);
    return 0;
}

}  // namespace

PlatThread* plat_thread_start(int (*fn)(void*), void* arg) {
    if (!fn) return nullptr;
    auto* start = new (std::nothrow) ThreadStart{fn, arg};
    SDL_Thread* t = start ? SDL_CreateThread(thread_entry, "bf-worker", start) : nullptr;
    // Without a thread, fn runs here to its end before the call returns, so it must not wait for
    // anything the caller does later. The null result makes plat_thread_join do nothing.
    if (!t) {
        delete start;
        fn(arg);
        return nullptr;
    }
    return reinterpret_cast<PlatThread*>(t);
}

void plat_thread_join(PlatThread* t) {
    if (t) SDL_WaitThread(reinterpret_cast<SDL_Thread*>(t), nullptr);
}

int plat_cpu_count() { return SDL_GetNumLogicalCPUCores(); }

int plat_save_bmp(const uint32_t* pixels, int w, int h, const char* path) {
    // The width limit keeps the row size w * 4 within an int.
    if (!pixels || w <= 0 || h <= 0 || !path || w > SDL_MAX_SINT32 / 4) return -1;
    // The surface borrows the caller's pixels without copying them, so destroying it leaves them
    // alone.
    SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_XRGB8888,
                                           const_cast<uint32_t*>(pixels), w * 4);
    if (!s) return -1;
    bool ok = SDL_SaveBMP(s, path);
    SDL_DestroySurface(s);
    return ok ? 0 : -1;
}

int plat_save_png(const uint32_t* pixels, int w, int h, const char* path) {
    if (!pixels || w <= 0 || h <= 0 || !path || w > SDL_MAX_SINT32 / 4) return -1;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; i++) {
        // Drops the top byte and writes red, green, blue: 0xFF102030 becomes 10 20 30 in hex.
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    return stbi_write_png(path, w, h, 3, rgb.data(), w * 3) ? 0 : -1;
}

namespace {
int64_t g_fixed_time = -1;  // plat_debug_set_time's clock, or -1 for SDL's
}  // namespace

// Only callers of this function see the fixed clock; the folder dialog's time limit and the input
// code read SDL_GetTicks directly.
uint64_t plat_time_ms() { return g_fixed_time >= 0 ? uint64_t(g_fixed_time) : SDL_GetTicks(); }

void plat_debug_set_time(int64_t ms) { g_fixed_time = ms < 0 ? -1 : ms; }

void plat_delay_ms(uint32_t ms) { SDL_Delay(ms); }

void plat_debug_forget_user_dir() { g_user_dir[0] = 0; }
