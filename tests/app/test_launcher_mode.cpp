// Launcher mode end to end in an offscreen window: a scripted player adds a
// pilot, changes a setting, starts a game, comes back to the launcher, adds
// the attract pilot "DEMO", plays it, comes back and leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/launcher_mode.h"
#include "app/play_fixture.h"
#include "app/startup.h"
#include "launcher/menu.h"
#include "launcher/menu_fixture.h"
#include "platform/platform.h"
#include "progress/save.h"
#include "support/testutil.h"

namespace {

// One scripted menu read: at read number `at`, these keys, text or button
// edges with the pointer at (x, y).
struct Read {
    int at;
    int keys;
    const char* text;
    int pressed, released;
    int x, y;
};

std::vector<Read> g_script;
int g_reads = 0;
int g_x = 600, g_y = 20, g_down = 0;

void scripted_menu_input(char* text, size_t cap, int* keys, int* pressed, int* released, int* down) {
    ++g_reads;
    text[0] = 0;
    *keys = *pressed = *released = 0;
    for (const Read& r : g_script)
        if (r.at == g_reads) {
            *keys = r.keys;
            if (r.text) std::snprintf(text, cap, "%s", r.text);
            *pressed = r.pressed;
            *released = r.released;
            if (r.pressed || r.released) g_x = r.x, g_y = r.y;
            if (r.pressed) g_down = 1;
            if (r.released) g_down = 0;
        }
    *down = g_down;
}
int scripted_mouse(int* x, int* y, int* buttons) {
    *x = g_x;
    *y = g_y;
    *buttons = g_down;
    return 1;
}

TEST(LauncherMode, PilotsGamesAndTheAttractPilot) {
    app_state_reset();
    bft::TempDir dir;
    pfx::write_archive(dir.path, "LOGOS", 20);
    ASSERT_TRUE(bft::write_file(dir / "BF.EXE", menu_fixture_exe()));
    const std::string save = dir / "bf_save.ini";

    AppOptions o;
    o.scale = 1;
    o.count = 30;   // each game stops after 30 ticks
    o.no_pace = 1;  // as fast as the machine goes
    RunChoice choice;
    ASSERT_EQ(startup_choose_mode(o, dir.path.c_str(), startup_platform_default(), &choice), 0);
    ASSERT_EQ(choice.kind, RUN_LAUNCHER);

    const int E = MENU_KEY_ENTER;
    g_script = {
        // First launcher: START without pilots asks for one; YES, type, OK.
        {2, E, nullptr, 0, 0, 0, 0},
        {4, E, nullptr, 0, 0, 0, 0},
        {6, 0, "Ann", 0, 0, 0, 0},
        {8, E, nullptr, 0, 0, 0, 0},
        // GRAPHIC QUALITY I, DIFFICULTY III, then START.
        {10, 0, nullptr, 1, 0, 320, 170},
        {11, 0, nullptr, 0, 1, 320, 170},
        {12, 0, nullptr, 1, 0, 464, 260},
        {13, 0, nullptr, 0, 1, 464, 260},
        {15, 0, nullptr, 1, 0, 440, 370},
        {16, 0, nullptr, 0, 1, 440, 370},
        // Second launcher (after Ann's game): ADD "DEMO" and start it.
        {20, 0, nullptr, 1, 0, 200, 50},
        {21, 0, nullptr, 0, 1, 200, 50},
        {23, 0, "DEMO", 0, 0, 0, 0},
        {25, E, nullptr, 0, 0, 0, 0},
        {27, E, nullptr, 0, 0, 0, 0},
        // Third launcher: Escape opens the exit, Enter leaves once it is open.
        {30, MENU_KEY_ESCAPE, nullptr, 0, 0, 0, 0},
        {80, E, nullptr, 0, 0, 0, 0},
    };
    g_reads = 0;
    int status = launcher_run(o, choice, save.c_str(), {scripted_menu_input, scripted_mouse});
    EXPECT_EQ(status, 0);
    EXPECT_GE(g_reads, 80);
    EXPECT_EQ(g_app.launcher.keep_window, 0);
    EXPECT_EQ(plat_is_up(), 0);
    // The last game was the attract pilot's: bot, god and demo switches.
    EXPECT_EQ(g_app.cx.demo, 1);
    EXPECT_EQ(g_app.cx.bot, 1);
    EXPECT_EQ(g_app.cx.god, 1);

    const std::string f = bft::read_text(save);
    EXPECT_NE(f.find("[pilot Ann]\n"), std::string::npos) << f;
    EXPECT_NE(f.find("DifficultyLevel=2\nGraphicQuality=0\n"), std::string::npos) << f;
    EXPECT_NE(f.find("[pilot DEMO]\nHighestLevel=0\n"), std::string::npos) << f;
    EXPECT_NE(f.find("CurrentPilot=DEMO\n"), std::string::npos) << f;
    app_state_reset();
}

// An executable that cannot serve says so with its path and what to do, on
// standard error and in a "damaged" box; each failure's own line ("cannot
// read PATH", "cannot load the launcher art ...") comes first.
TEST(LauncherMode, UnreadableExecutableAndMissingArt) {
    app_state_reset();
    static std::vector<std::string> boxes;
    boxes.clear();
    g_app.play_message = [](const char* title, const char* text) { boxes.push_back(std::string(title) + "|" + text); };
    bft::TempDir dir;
    AppOptions o;
    o.scale = 1;
    RunChoice choice;
    const std::string exe = dir / "BF.EXE";
    std::snprintf(choice.exe_path, sizeof choice.exe_path, "%s", exe.c_str());
    const std::string advice = "launcher: in " + exe +
                               ": copy BF.EXE again from the first disc, or start without the launcher with --level LOGOS\n";
    const std::string box = "Brinefall - game data damaged|The launcher screen could not be loaded from\n" + exe +
                            "\n\nCopy BF.EXE again from the first disc";
    const struct {
        const char* what;
        bool write;
        std::vector<uint8_t> bytes;
        std::string line;
    } cases[] = {
        {"missing", false, {}, "cannot read " + exe + "\n"},
        {"without the background bitmap", true, menu_fixture_exe(false), "cannot load the launcher art from BF.EXE\n"},
        {"empty", true, {}, "cannot read " + exe + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.write) {
            ASSERT_TRUE(bft::write_file(exe, c.bytes));
        }
        boxes.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_run(o, choice, ""), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.line + advice), std::string::npos) << err;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(box, 0), 0u) << boxes[0];
        EXPECT_EQ(plat_is_up(), 0);
        EXPECT_EQ(g_app.launcher.keep_window, 0);
    }
    app_state_reset();
}

// What the process holds: resident memory (kB), open files and threads.
struct Held {
    long rss_kb = 0;
    int files = 0, threads = 0;
};

int entries(const char* folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) n++;
    return n;
}

Held held_now() {
    Held h;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) h.rss_kb = std::atol(line + 6);
    if (f) std::fclose(f);
    h.files = entries("/proc/self/fd");
    h.threads = entries("/proc/self/task");
    return h;
}

// The evening's player: in every launcher START (pressed and released a
// few reads after it appears); after game 20 Escape and Enter leave. While
// a game plays, the progress file's current pilot is set for the next one,
// another every three games (Ann, Bob, the attract pilot DEMO).
struct Evening {
    std::string save;
    int local = 0;         // reads in the present launcher
    bool playing = false;  // START was released: the next read is a new launcher
    std::vector<Held> after;  // held after each game
    std::vector<std::string> pilots;  // the pilot of each game
} g_evening;

constexpr int kGames = 20;

void evening_input(char* text, size_t, int* keys, int* pressed, int* released, int* down) {
    Evening& e = g_evening;
    text[0] = 0;
    *keys = *pressed = *released = *down = 0;
    if (e.playing) {
        e.playing = false;
        e.local = 0;
        e.after.push_back(held_now());
        char name[SAVE_PILOT_MAX];
        save_get_current(e.save.c_str(), name, sizeof name);
        e.pilots.push_back(name);
    }
    ++e.local;
    if (int(e.after.size()) < kGames) {
        if (e.local == 3) *pressed = *down = 1;
        if (e.local == 4) {
            *released = 1;
            e.playing = true;
        }
    } else {
        if (e.local == 3) *keys = MENU_KEY_ESCAPE;
        if (e.local == 60) *keys = MENU_KEY_ENTER;
    }
}
// Called after each write of the progress file: during a game, the last
// write names the pilot of the next.
void evening_pilot_for_next_game(const char*) {
    static bool inside = false;
    Evening& e = g_evening;
    if (!e.playing || inside) return;
    static const char* const names[] = {"Ann", "Bob", "DEMO"};
    inside = true;
    save_set_current(e.save.c_str(), names[((e.after.size() + 1) / 3) % 3]);
    inside = false;
}

int evening_mouse(int* x, int* y, int* buttons) {
    *x = 440;  // START
    *y = 370;
    *buttons = 0;
    return 1;
}

// Twenty games in one process through the launcher, with three pilots: after
// the third game the resident memory grows by less than 1 MB in all, and the
// open files and threads come back to the same count.
TEST(LauncherMode, TwentyGamesInOneProcessHoldNothingMore) {
    app_state_reset();
    bft::TempDir dir;
    pfx::write_archive(dir.path, "LOGOS", 20);
    ASSERT_TRUE(bft::write_file(dir / "BF.EXE", menu_fixture_exe()));
    g_evening = Evening{};
    g_evening.save = dir / "bf_save.ini";
    bft::write_text(g_evening.save, "[pilot Ann]\nHighestLevel=0\n[pilot Bob]\nHighestLevel=0\n"
                                    "[pilot DEMO]\nHighestLevel=0\n[global]\nCurrentPilot=Ann\n");
    AppOptions o;
    o.scale = 1;
    o.count = 45;   // three seconds of game time each
    o.no_pace = 1;  // as fast as the machine goes
    RunChoice choice;
    ASSERT_EQ(startup_choose_mode(o, dir.path.c_str(), startup_platform_default(), &choice), 0);
    ASSERT_EQ(choice.kind, RUN_LAUNCHER);
    testing::internal::CaptureStderr();
    save_set_hook(evening_pilot_for_next_game);
    const int status = launcher_run(o, choice, g_evening.save.c_str(), {evening_input, evening_mouse});
    save_set_hook(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    ASSERT_EQ(int(g_evening.after.size()), kGames) << err;
    // Every game played its 45 ticks, the attract pilot's among them.
    size_t games = 0;
    for (size_t at = err.find("sequence: LOGOS:0"); at != err.npos; at = err.find("sequence: LOGOS:0", at + 1)) games++;
    EXPECT_EQ(games, size_t(kGames)) << err;
    for (const char* pilot : {"Ann", "Bob", "DEMO"})
        EXPECT_NE(std::find(g_evening.pilots.begin(), g_evening.pilots.end(), pilot), g_evening.pilots.end()) << pilot;
    const Held& third = g_evening.after[2];
    const Held& last = g_evening.after.back();
    std::printf("after game 3: %ld kB, %d files, %d threads; after game %d: %ld kB, %d files, %d threads\n",
                third.rss_kb, third.files, third.threads, kGames, last.rss_kb, last.files, last.threads);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer holds freed memory back in its quarantine; its leak
    // check stands for this one there.)
    EXPECT_LT(last.rss_kb - third.rss_kb, 1024);
#endif
    EXPECT_EQ(last.files, third.files);
    EXPECT_EQ(last.threads, third.threads);
    app_state_reset();
}

}  // namespace
