/*
 * Settles what must be known before a run begins: the folder with the game data, the kind of run
 * the command line asks for, and its limits. The platform's dialogs, folders and fullscreen switch
 * are reached through the StartupPlatform table, so a caller can pass other functions. The folder
 * is found first, because choosing the mode looks for BF.EXE in it; limits and the run's name then
 * follow from the RunChoice. A separate clock, counted from g_program_start, times the steps of
 * the start, with its marks kept in g_app.run.
 */
#include "app/startup.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app_state.h"
#include "data/data_files.h"
#include "data/stems.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taken while the program is loaded, before main runs; with it, how long the
// process had existed by then.
const Clock::time_point g_program_start = Clock::now();
// Must stay below g_program_start: initialisation follows the order in the file, so the age is
// measured next to the zero point. A negative age means unknown.
const double g_process_age_ms = plat_process_age_ms();

// The window does not exist yet when the command line asks for fullscreen;
// the platform keeps the wish for plat_init, and so does the run's record.
void record_fullscreen_wish(int on) {
    // Kept so that startup_fullscreen_wish can report it later.
    g_app.run.fullscreen_wish = on;
    plat_set_fullscreen(on);
}

constexpr const char* kNeedFilesTitle = "Brinefall - game files needed";
constexpr const char* kNeedFilesText =
    "Brinefall needs the game files from your original CDs.\n\n"
    "Copy all the .L96 files and BF.EXE from the 4 CDs into one folder\n"
    "(or keep the CDs as cd1, cd2, cd3 and cd4 subfolders),\n"
    "then pick that folder on the next screen.\n\n"
    "The choice is remembered for next time.";
constexpr const char* kWrongFolderTitle = "Brinefall - not the right folder";
constexpr const char* kWrongFolderText =
    "No game files (LOGOS.L96 or LEVEL01.L96) were found in that folder\n"
    "or its cd1..cd4 subfolders.\n\n"
    "You will be asked to pick a folder again; cancel the dialog to quit.";
constexpr const char* kNoFolderChosen = "no game data folder chosen; use --data DIR\n";
// What a player without a folder dialog needs to know instead: where to
// get the demo game depends on how the program came (see demo_advice).
constexpr const char* kNoDialogTitle = "Brinefall - no folder dialog";
// Ends in "with:" and no line break, because the box text of demo_advice is appended to it.
constexpr const char* kNoDialogText =
    "No folder dialog can be shown on this system: it needs the desktop portal\n"
    "(xdg-desktop-portal) or the zenity program.\n\n"
    "Start Brinefall with --data DIR, where DIR is the folder with the game files,\n"
    "or try the generated demo game with:";
// This line and the next end in "; " and are completed by the line of demo_advice, which brings
// the line break.
constexpr const char* kNoDialogLine = "no folder dialog could be shown (no desktop portal or zenity); ";
constexpr const char* kNoDesktopLine =
    "no display to pick a folder on: DIR is the folder with the .L96 files and BF.EXE from the 4 CDs "
    "(or their cd1..cd4 subfolders); ";

// How to get the demo game: the generator that came with the program (the
// packages' brinefall-make-demo, the Windows folder's make_demo.exe) beside
// it, else the source tree's script. One line for standard error and the
// commands for a message box.
struct DemoAdvice {
    std::string line, box;
};

DemoAdvice demo_advice(const StartupPlatform& p) {
    // An unset function, a null folder and an empty one all make both probes fail, which leaves
    // the script as the advice.
    const char* base = p.base_dir ? p.base_dir() : "";
    const auto beside = [&](const char* name) {
        if (!base || !base[0]) return false;
        // The name is appended as it is, so the program folder has to end in a separator.
        std::FILE* f = std::fopen((std::string(base) + name).c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    if (beside("brinefall-make-demo"))
        return {"to try the generated demo game: brinefall-make-demo DIR, then brinefall --data DIR\n",
                "\n    brinefall-make-demo DIR\n    brinefall --data DIR\n(DIR being a new folder for it)."};
    if (beside("make_demo.exe"))
        return {"to try the generated demo game: make_demo.exe DIR, then brinefall.exe --data DIR\n",
                "\n    make_demo.exe DIR\n    brinefall.exe --data DIR\n(DIR being a new folder for it)."};
    return {"to try the generated demo game: bash scripts/play.sh\n", " bash scripts/play.sh"};
}

// At most 1099 characters of a folder name are taken.
constexpr size_t kDirChars = kDataDirCap - 1;

// Cuts the name to the smaller of kDirChars and cap - 1 and terminates it: with cap 16, a name of
// 20 characters keeps its first 15. With cap 0 nothing is written, not even the terminator.
void copy_dir(char* out, size_t cap, const char* dir) {
    if (cap == 0) return;
    size_t n = std::strlen(dir);
    if (n > kDirChars) n = kDirChars;
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out, dir, n);
    out[n] = 0;
}

// The user folder must end in a separator; a null one gives a plain datadir.txt in the current
// folder.
std::string remembered_path(const StartupPlatform& p) {
    const char* user = p.user_dir();
    return std::string(user ? user : "") + "datadir.txt";
}

// The remembered folder with trailing blanks and line ends removed; empty
// when there is no such file.
std::string read_remembered(const StartupPlatform& p) {
    std::FILE* f = std::fopen(remembered_path(p).c_str(), "rb");
    if (!f) return {};
    char buf[kDataDirCap] = {};
    // Reading one byte less than the buffer holds leaves room for the terminator at buf[n].
    size_t n = std::fread(buf, 1, kDirChars, f);
    std::fclose(f);
    buf[n] = 0;
    std::string dir(buf);  // stops at a stray zero byte
    while (!dir.empty() && (dir.back() == ' ' || dir.back() == '\r' || dir.back() == '\n')) dir.pop_back();
    return dir;
}

// Failure only warns: the folder still serves this run, and the next start has to find it again.
void write_remembered(const StartupPlatform& p, const char* dir) {
    std::string path = remembered_path(p);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fprintf(f, "%s\n", dir) >= 0;
    // Buffered text may reach the disk only on closing, so a full disk can first show here.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "warning: cannot remember the data folder in %s\n", path.c_str());
}

// A table without this function counts as having a desktop.
bool has_desktop(const StartupPlatform& p) { return !p.has_desktop || p.has_desktop(); }

// Repeats the dialog until the folder holds game data, then remembers it and returns 0. It returns
// -1 on a cancelled dialog, or when no desktop or dialog is available; out is only meaningful
// after 0.
int ask_for_folder(const StartupPlatform& p, char* out, size_t cap) {
    if (!has_desktop(p)) {
        std::fputs(kNoFolderChosen, stderr);
        std::fputs(kNoDesktopLine, stderr);
        std::fputs(demo_advice(p).line.c_str(), stderr);
        return -1;
    }
    for (;;) {
        const char* base = p.base_dir();
        const int chosen = p.choose_folder(base ? base : "", out, cap);
        if (chosen <= 0) {
            std::fputs(kNoFolderChosen, stderr);
            // Zero is a cancelled dialog and needs no more words; a negative result means none
            // could be shown, so the ways around it are explained.
            if (chosen < 0) {
                const DemoAdvice advice = demo_advice(p);
                std::fputs(kNoDialogLine, stderr);
                std::fputs(advice.line.c_str(), stderr);
                p.message(kNoDialogTitle, (kNoDialogText + advice.box).c_str());
            }
            return -1;
        }
        if (dir_has_data(out)) break;
        p.message(kWrongFolderTitle, kWrongFolderText);
    }
    write_remembered(p, out);
    return 0;
}

int usage_error() {
    std::fputs(kUsageText, stderr);
    return 2;
}


}  // namespace

// The entries are matched to the fields by position. record_fullscreen_wish takes the place of
// plat_set_fullscreen so that the wish is recorded too.
StartupPlatform startup_platform_default() {
    return {plat_user_dir, plat_base_dir, plat_choose_folder, plat_message, record_fullscreen_wish,
            plat_virtual_audio, plat_has_desktop};
}

int dir_has_data(const char* dir) {
    if (!dir) return 0;
    char name[32], path[kDataDirCap + 32];
    // Either file is enough, so a folder with only one of the two is accepted.
    for (const char* stem : {STEM_LOGOS, STEM_FIRST_LEVEL}) {
        std::snprintf(name, sizeof name, "%s.L96", stem);
        if (data_find_file(dir, name, DATA_DISCS, path, sizeof path)) return 1;
    }
    return 0;
}

// The order is --data, the remembered folder, the program's folder, the current folder, then the
// dialog. A folder from --data is taken without a look inside, so a wrong one shows only later.
int startup_find_data(const AppOptions& o, const StartupPlatform& p, char* out, size_t cap) {
    if (o.data) {
        copy_dir(out, cap, o.data);
        return 0;
    }
    bool interactive = !options_headless(o);
    // --choose-data skips the search only where a dialog may be shown; a headless run ignores it.
    if (!(o.choose_data && interactive)) {
        std::string remembered = read_remembered(p);
        // Tested again at each start, as the folder may have been moved or emptied since it was
        // written.
        if (!remembered.empty() && dir_has_data(remembered.c_str())) {
            copy_dir(out, cap, remembered.c_str());
            return 0;
        }
        const char* base = p.base_dir();
        for (const char* dir : {base ? base : "", "."}) {
            if (dir[0] && dir_has_data(dir)) {
                copy_dir(out, cap, dir);
                return 0;
            }
        }
        // A headless run must not wait for a dialog, so it gets the current folder and success
        // even though no data was found there.
        if (!interactive) {
            copy_dir(out, cap, ".");
            return 0;
        }
        // Without a desktop there is no next screen to promise: the dialog
        // loop says what to do instead.
        if (has_desktop(p)) p.message(kNeedFilesTitle, kNeedFilesText);
    }
    return ask_for_folder(p, out, cap);
}

// Only a plain interactive start with --data is remembered; runs of a named level or file, attract
// runs and pack building leave the stored folder alone.
void startup_remember_data(const AppOptions& o, const RunChoice& c, const StartupPlatform& p) {
    if (!o.data || options_headless(o) || o.level || o.file || c.attract) return;
    if (c.kind != RUN_LAUNCHER && c.kind != RUN_WINDOWED) return;
    if (!dir_has_data(o.data)) return;
    // Absolute, so that a start from another folder (the menu entry) finds it.
    std::error_code ec;
    // The error_code form reports failure without throwing; the folder is then kept as it was
    // typed.
    std::string dir = std::filesystem::absolute(std::filesystem::path(o.data), ec).string();
    if (ec || dir.empty()) dir = o.data;
    if (dir.size() > kDirChars) return;  // would not be read back whole
    if (read_remembered(p) == dir) return;
    write_remembered(p, dir.c_str());
}

// Returns 0 with the choice filled in, 1 when --menu lacks BF.EXE, and 2 for options that do not
// fit together. After a failure the choice is only partly filled, and its kind is not yet set.
int startup_choose_mode(const AppOptions& o, const char* data_dir, const StartupPlatform& p, RunChoice* out) {
    RunChoice& c = *out;
    c = RunChoice{};
    ChainOptions& ch = c.chain;
    ch.data_dir = data_dir;
    ch.name = o.level ? o.level : o.file;
    ch.segment = o.segment;
    // A file plays alone only if neither a level nor chaining was asked for; a level also wins
    // over a file for the name.
    ch.single = (o.file && !o.level && !o.chain) ? 1 : 0;
    ch.one_level = o.one_level;
    ch.seed = o.seed;
    ch.verbose = o.verbose;
    ch.auto_look = o.auto_look;
    ch.hub_between_levels = o.hub_between_levels;
    ch.demo = o.cx.demo;

    // Leaves before the fullscreen wish and the range checks, so those options have no effect on
    // pack building.
    if (o.make_packs) {
        c.kind = RUN_PACKS;
        return 0;
    }
    if (o.fullscreen) p.set_fullscreen(1);

    bool named = o.level || o.file;
    bool demo = o.cx.demo != 0;
    bool headless = options_headless(o);
    if (o.menu && (named || demo || headless)) {
        std::fputs("--menu cannot be combined with --level/--file/--demo/--headless/--dump-frames\n", stderr);
        return 2;
    }
    bool launcher = false;
    if (!named && !demo && !o.no_menu) {
        // A headless run has no launcher to show, so it must name what to play, ask for the demo
        // or pass --no-menu; the last alone fails below.
        if (headless) return usage_error();
        launcher = data_find_file(data_dir, "BF.EXE", DATA_FIRST_DISC, c.exe_path, sizeof c.exe_path);
        if (!launcher && o.menu) {
            std::fprintf(stderr, "--menu: BF.EXE not found in %s or %s/cd1\n", data_dir, data_dir);
            return 1;
        }
        if (!launcher)
            std::fprintf(stderr, "note: BF.EXE not found in %s (no launcher screen); starting at LOGOS\n", data_dir);
        // Set even when the launcher is found, so the chain has a starting point in both cases.
        ch.name = STEM_LOGOS;
        ch.single = 0;
    } else if (demo) {
        // A named level or file keeps its own name here; without one the demo starts at LOGOS.
        c.attract = 1;
        if (!named) {
            ch.name = STEM_LOGOS;
            ch.single = 0;
        }
    } else if (!named) {
        return usage_error();  // --no-menu with nothing to play
    }

    // The cast turns a negative difficulty into a huge number, so one comparison rejects both -1
    // and 3.
    if (o.scale < 1 || o.every < 1 || static_cast<unsigned>(o.cx.difficulty) > 2) return usage_error();

    c.kind = launcher ? RUN_LAUNCHER : headless ? RUN_HEADLESS : RUN_WINDOWED;
    return 0;
}

// An explicit value wins over the defaults, except that the launcher forces max_deaths to 0. A
// headless demo without limits gets 3 deaths and 1 loop, a windowed one 0 and 0; a negative loop
// count is treated as not given.
RunLimits startup_limits(const AppOptions& o, const RunChoice& c) {
    bool headless = c.kind == RUN_HEADLESS;
    RunLimits l{};
    l.max_deaths = o.max_deaths_given ? o.cx.max_deaths : headless ? 3 : 0;
    if (c.kind == RUN_LAUNCHER) l.max_deaths = 0;
    if (c.attract) l.demo_loops = (o.demo_loops_given && o.demo_loops >= 0) ? o.demo_loops : headless ? 1 : 0;
    return l;
}

const char* startup_run_name(const RunChoice& c) {
    switch (c.kind) {
    case RUN_PACKS: return "pack building";
    case RUN_LAUNCHER: return "launcher";
    case RUN_HEADLESS: return c.attract ? "headless attract" : "headless";
    case RUN_WINDOWED: return c.attract ? "windowed attract" : "windowed chain";
    }
    return "unknown";
}

int startup_fullscreen_wish() { return g_app.run.fullscreen_wish; }

int startup_check_av(const AppOptions& o, const StartupPlatform& p) {
    // Virtual audio is requested only with --av-check, as the test stops early otherwise; a result
    // of 0 means it was granted.
    if (!o.av_check || p.virtual_audio(1) == 0) return 0;
    std::fputs("--av-check needs the headless (BF_HEADLESS) build\n", stderr);
    return 2;
}

double startup_ms() { return std::chrono::duration<double, std::milli>(Clock::now() - g_program_start).count(); }

// The first call for a step fixes its time and later ones return it unchanged, so a call on every
// tick is harmless. Marks have to start as NaN, since 0 would pass for a time already taken; a
// step out of range gives NaN.
double startup_mark(StartStep s) {
    if (s < 0 || s >= START_STEPS) return NAN;
    if (std::isnan(g_app.run.start_marks[s])) g_app.run.start_marks[s] = startup_ms();
    return g_app.run.start_marks[s];
}

std::string startup_timeline() {
    PlatStartTimes pt{};
    plat_start_times(&pt);
    const int64_t origin =
        std::chrono::duration_cast<std::chrono::nanoseconds>(g_program_start.time_since_epoch()).count();
    // The platform's stamps are nanoseconds on the same steady clock, with 0 for a step not
    // reached. A stamp 12,500,000 above the origin gives 12.5 ms.
    auto since = [origin](int64_t ns) { return ns ? double(ns - origin) / 1e6 : NAN; };
    const struct {
        const char* name;
        double ms;
    } steps[] = {
        {"process", g_process_age_ms >= 0 ? -g_process_age_ms : NAN},
        {"data", g_app.run.start_marks[START_DATA]},
        {"window", since(pt.window_ns)},
        {"renderer", since(pt.renderer_ns)},
        {"decode", g_app.run.start_marks[START_DECODE]},
        {"present", g_app.run.start_marks[START_PRESENT]},
    };
    std::string line = "start:";
    char buf[64];
    for (const auto& st : steps) {
        const char* sep = &st == steps ? " " : ", ";
        // A step that was not reached keeps its place in the line, with a dash for its time.
        if (std::isnan(st.ms)) std::snprintf(buf, sizeof buf, "%s%s -", sep, st.name);
        else std::snprintf(buf, sizeof buf, "%s%s %.1f", sep, st.name, st.ms);
        line += buf;
    }
    line += " ms after the program started; renderer ";
    line += pt.renderer[0] ? pt.renderer : "none";
    const double cpu = plat_process_cpu_ms();
    if (cpu >= 0) {
        std::snprintf(buf, sizeof buf, "; processor %.1f ms", cpu);
        line += buf;
    }
    line += "\n";
    return line;
}
