#include "app/app.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/headless.h"
#include "app/launcher_mode.h"
#include "app/options.h"
#include "app/packs_mode.h"
#include "app/play.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "progress/save.h"

namespace {

// Loads the pilot's record once every check has passed (so a command-line
// error never touches the progress file), applies the options that change it,
// and stores it at once for named chain runs so the pilot's section exists.
void load_progress(const AppOptions& o, RunChoice& choice, Progress* rec) {
    char path[1200];
    if (o.save && std::strcmp(o.save, "none") == 0)
        path[0] = 0;
    else if (o.save)
        std::snprintf(path, sizeof path, "%s", o.save);
    else
        std::snprintf(path, sizeof path, "%sbf_save.ini", plat_user_dir());
    save_load(rec, path, o.pilot);
    if (o.difficulty_given)
        rec->DifficultyLevel = g_app.cx.difficulty;
    else
        g_app.cx.difficulty = rec->DifficultyLevel;
    int highest = options_highest_level(o);
    if (highest >= 0) rec->HighestLevel = highest;
    if (o.save_point >= 0) rec->SavePoint = o.save_point;
    const bool single = choice.chain.single != 0;
    // A file that cannot be written is said first, then the save module's
    // line with the reason; the run goes on with the record in memory.
    if (choice.kind != RUN_LAUNCHER && !single && save_store_untold(rec) != 0) {
        std::fprintf(stderr, "warning: cannot write %s\n", rec->path);
        save_tell();
    }
    if (o.highest_given || o.verbose)
        std::fprintf(stderr, "pilot %s: HighestLevel %d SavePoint %d ACTNum %d DifficultyLevel %d (%s)\n",
                     rec->pilot, rec->HighestLevel, rec->SavePoint, rec->ACTNum, rec->DifficultyLevel,
                     rec->path[0] ? rec->path : "not saved");
    choice.chain.pilot = (single || choice.attract) ? nullptr : rec;
}

}  // namespace

int app_main(int argc, char** argv) {
    RunState& rs = g_app.run;
    AppOptions& o = rs.opts;
    o = AppOptions{};
    if (options_parse(argc, argv, &o) != 0) {
        std::fputs(kUsageText, stderr);
        return 2;
    }
    if (o.version) {
        std::fputs(kVersionText, stdout);
        return 0;
    }
    if (o.help) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    StartupPlatform plat = startup_platform_default();
    if (int st = startup_check_av(o, plat)) return st;
    g_app.script.av_check = o.av_check;

    if (startup_find_data(o, plat, rs.data_dir, sizeof rs.data_dir) != 0) return 1;
    RunChoice& choice = rs.choice;
    if (int st = startup_choose_mode(o, rs.data_dir, plat, &choice)) return st;

    options_apply_switches(o);
    if (choice.kind != RUN_PACKS) {
        load_progress(o, choice, &rs.progress);
        RunLimits lim = startup_limits(o, choice);
        g_app.cx.max_deaths = lim.max_deaths;
        g_app.script.demo_loops = lim.demo_loops;
    }
    startup_mark(START_DATA);
    if (choice.kind == RUN_HEADLESS) {
        HeadlessRun run;
        run.chain = choice.chain;
        run.count = o.count;
        run.dump_dir = o.dump_frames;
        run.every = o.every;
        return headless_run(run);
    }
    if (choice.kind == RUN_WINDOWED) {
        static PlayLoop play;
        if (play_init(&play, choice.chain, o.scale, o.count, o.no_pace ? 0 : 1) != 0) return 1;
        while (play_tick(&play) == 0) plat_delay_ms(play_sleep_ms(&play));
        const int st = play_finish(&play);
        if (st == 0) startup_remember_data(o, choice, plat);
        return st;
    }
    if (choice.kind == RUN_PACKS) return packs_mode_run(o, rs.data_dir);
    const int st = launcher_run(o, choice, rs.progress.path);  // RUN_LAUNCHER, the only kind left
    if (st == 0) startup_remember_data(o, choice, plat);
    return st;
}
