/*
 * Alternates between a launcher menu and the game it starts, in one window that is opened once.
 * The executable is read into memory first, and each round builds a new menu from those bytes,
 * steps it until it answers and frees it before any game begins. A start answer copies the pilot's
 * saved settings into g_app and the platform, runs the play loop and comes back for another menu.
 * Leaving, closing the window or a failure ends the loop and shuts the platform down.
 */
#include "app/launcher_mode.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "app/app_state.h"
#include "app/packs_page.h"
#include "app/play.h"
#include "data/frame.h"
#include "data/stems.h"
#include "launcher/menu.h"
#include "launcher/menu_text.h"
#include "platform/platform.h"
#include "progress/save.h"

namespace {

constexpr int kStepsPerSecond = 60;
constexpr int64_t kMaxCatchUp = 6;  // updates taken at most to catch up
constexpr uint32_t kPassDelayMs = 4;
constexpr uint32_t kPacksHint = 0xFFB8C8D0;
constexpr int kMenuKeys = PLAT_MKEY_ENTER | PLAT_MKEY_BACKSPACE | PLAT_MKEY_ESCAPE | PLAT_MKEY_UP | PLAT_MKEY_DOWN;

// The whole executable, or an empty vector when it cannot be read.
std::vector<uint8_t> read_whole(const char* path) {
    std::vector<uint8_t> bytes;
    // The deleter closes the file on every return below, and unique_ptr does not call it for a
    // null pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), std::fclose);
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return bytes;
    long size = std::ftell(f.get());
    if (size <= 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return bytes;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return {};
    }
    // A short read counts as a failure, so callers need only test for an empty vector.
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) bytes.clear();
    return bytes;
}

// Says that the launcher executable cannot serve, with its path and what to
// do, on standard error and in a message box.
void exe_damaged(const char* path) {
    std::fprintf(stderr,
                 "launcher: in %s: copy BF.EXE again from the first disc, "
                 "or start without the launcher with --level LOGOS\n",
                 path);
    if (!g_app.play_message) return;
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The launcher screen could not be loaded from\n%s\n\n"
                  "Copy BF.EXE again from the first disc, or start the game without\n"
                  "the launcher with --level LOGOS.",
                  path);
    g_app.play_message(kDataDamagedTitle, text);
}

bool is_demo_pilot(const char* name) { return save_name_equal(name, "demo"); }

// One game for the pilot the launcher answered with. 0 to go back to the
// launcher, 1 when play_init failed.
int play_for_pilot(const AppOptions& o, const RunChoice& choice, const char* save_path, const MenuResult& r) {
    // chain.pilot points at this record during the play, so it has to outlive the play loop;
    // save_load refills it for each game.
    static Progress rec;
    save_load(&rec, save_path, r.pilot);
    save_set_current(save_path, r.pilot);
    // Command-line combat options do not carry over into launcher games.
    g_app.cx = CombatSwitches{};
    g_app.cx.difficulty = rec.DifficultyLevel;
    g_app.view.use_joy = rec.UseJoystick;
    g_app.view.flip = rec.FlipControl;
    plat_set_volume(rec.Volume);  // play_init unmutes
    // A negative filter_cli means no --filter was given; otherwise the command line wins over the
    // pilot's saved quality.
    if (g_app.view.filter_cli < 0) plat_set_filter(rec.GraphicQuality);

    ChainOptions chain = choice.chain;
    // Any segment or single setting carried in choice is dropped, so the stem picked below starts
    // at segment 0.
    chain.segment = 0;
    chain.single = 0;
    if (is_demo_pilot(rec.pilot)) {
        // This has to come after the reset of g_app.cx above, which would wipe these switches.
        g_app.cx.bot = g_app.cx.god = g_app.cx.demo = 1;
        chain.name = STEM_LOGOS;
        chain.demo = 1;
        chain.pilot = nullptr;
    } else {
        chain.name = rec.HighestLevel ? STEM_HUB : STEM_LOGOS;
        chain.demo = 0;
        chain.pilot = &rec;
    }
    static PlayLoop play;
    if (play_init(&play, chain, o.scale, o.count, o.no_pace ? 0 : 1) != 0) return 1;
    while (play_tick(&play) == 0) plat_delay_ms(play_sleep_ms(&play));
    plat_audio_pause(0);
    play_finish(&play);
    plat_audio_clear();
    return 0;
}

// Steps and draws one launcher until it answers start or leave, or the
// window is closed. Returns the action (MENU_START, MENU_LEAVE) with *out
// filled, or -1 when the window was closed.
int run_menu(Menu* m, MenuResult* out, const LauncherInput& input) {
    std::vector<uint32_t> canvas(size_t(MENU_W) * MENU_H);
    uint64_t t0 = plat_time_ms();
    int64_t n = 0;
    for (;;) {
        if (plat_quit_requested() && plat_close_requested()) return -1;
        // Updates follow the clock, not the number of passes: n counts the steps taken and due
        // those owed since t0. After 100 ms due is 6, so a slow pass takes several steps and a
        // quick one may take none.
        int64_t due = int64_t(plat_time_ms() - t0) * kStepsPerSecond / 1000;
        // After a stall the surplus is dropped, not replayed: with 60 due and 0 taken, n jumps to
        // 54 and six steps run.
        if (due - n > kMaxCatchUp) n = due - kMaxCatchUp;
        bool stepped = false, packs = false;
        while (n < due && !packs) {
            char text[64];
            int keys = 0, pressed = 0, released = 0, down = 0, x = 0, y = 0, buttons = 0;
            input.take_menu_input(text, sizeof text, &keys, &pressed, &released, &down);
            input.mouse(&x, &y, &buttons);
            packs = keys & PLAT_MKEY_F8;  // F8 opens the packs page after this step
            // Empty text is passed as null, and the mask keeps F8 from reaching the menu.
            MenuInput in{x, y, down, pressed, released, text[0] ? text : nullptr, keys & kMenuKeys};
            menu_update(out, m, &in);
            ++n;
            stepped = true;
            if (out->action == MENU_START || out->action == MENU_LEAVE) return out->action;
        }
        if (packs) {
            packs_page();
            // The clock and the count restart together. With t0 alone reset, n would stay ahead of
            // due and the menu would stand still until the clock caught up.
            t0 = plat_time_ms();
            n = 0;
        }
        if (stepped) {
            menu_draw(m, canvas.data());
            menu_draw_text(canvas.data(), MENU_W, MENU_H, 494, 466, "F8  60 FPS VIDEO PACKS", kPacksHint, 1);
            plat_present(canvas.data(), MENU_W, MENU_H);
        }
        plat_delay_ms(kPassDelayMs);
    }
}

}  // namespace

LauncherInput launcher_input_default() { return {plat_take_menu_input, plat_mouse}; }

int launcher_run(const AppOptions& o, const RunChoice& choice, const char* save_path, const LauncherInput& input) {
    std::vector<uint8_t> exe = read_whole(choice.exe_path);
    if (exe.empty()) {
        std::fprintf(stderr, "cannot read %s\n", choice.exe_path);
        exe_damaged(choice.exe_path);
        return 1;
    }
    if (plat_init(FRAME_W, FRAME_H, o.scale, 22050, "Brinefall") != 0) return 1;
    // From here on the ways out are breaks, not returns, so that they reach the reset of
    // keep_window and plat_shutdown below.
    g_app.launcher.keep_window = 1;
    g_app.launcher.packs_data = choice.chain.data_dir;

    int status = 0;
    for (;;) {
        Menu* m = menu_create(exe.data(), exe.size(), save_path);
        if (!m) {
            std::fputs("cannot load the launcher art from BF.EXE\n", stderr);
            exe_damaged(choice.exe_path);
            status = 1;
            break;
        }
        plat_show_cursor(1);
        plat_text_input(1);
        int jx, jy, jb;
        menu_set_joystick_available(m, plat_joystick(&jx, &jy, &jb));
        if (std::getenv("BF_TEST_PACKS_SHOT")) {
            packs_page();
            menu_free(m);
            break;
        }
        MenuResult r{};
        int action = run_menu(m, &r, input);
        menu_free(m);
        if (action != MENU_START) break;  // left, or the window was closed
        if (play_for_pilot(o, choice, save_path, r) != 0) {
            status = 1;
            break;
        }
        // A window closed during the game ends the run here instead of opening another menu.
        if (plat_close_requested()) break;
    }
    g_app.launcher.keep_window = 0;
    plat_shutdown();
    return status;
}
