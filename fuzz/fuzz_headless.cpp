// A whole headless run over a damaged archive: every archive the chain opens
// (its start, its exits, the hub) is the input, and the run is cut after a
// bounded number of ticks.
//
// Input: four bytes of run settings (start stem and switches, start
// segment, one scripted key and its tick; the key byte's third bit draws
// every picture, else the frames are only checked), then the archive.
#include <cstdint>
#include <cstring>

#include "app/app_state.h"
#include "app/headless.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "progress/save.h"

namespace {

constexpr int64_t kTicks = 150;
const char* const kStems[] = {"LOGOS", "LEVEL00", "LEVEL01", "EPILOG"};
const int kKeys[] = {KEY_SCRIPT_ESC, KEY_SCRIPT_F2, KEY_SCRIPT_SKIP, KEY_SCRIPT_F5};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (fuzz_quiet_stdout(), true);
    (void)quiet;
    if (size < 4) return 0;
    const uint8_t cfg = data[0], seg = data[1], key = data[2], at = data[3];
    fuzz_serve_archive(data + 4, size - 4);

    app_state_reset();
    g_app.cx.bot = 1;
    g_app.cx.no_combat = cfg >> 2 & 1;
    g_app.cx.demo = cfg >> 3 & 1;
    g_app.cx.god = g_app.cx.demo;
    g_app.cx.difficulty = cfg >> 4 & 1;
    g_app.script.nkeys = 1;
    g_app.script.keys[0] = ScriptedKey{at % 64, kKeys[key & 3]};

    // A pilot kept in memory only: save points and levels are recorded
    // without touching a file.
    Progress pilot;
    save_load(&pilot, nullptr, "Player");
    pilot.HighestLevel = cfg >> 5;

    HeadlessRun run;
    run.chain.data_dir = "/fuzz-data";
    run.chain.name = kStems[cfg & 3];
    run.chain.segment = seg % 4;
    run.chain.seed = 1u + key;
    run.chain.auto_look = cfg >> 7 & 1;
    run.chain.demo = g_app.cx.demo;
    run.chain.pilot = g_app.cx.demo ? nullptr : &pilot;
    run.count = kTicks;
    run.draw = key >> 2 & 1;
    int status = headless_run(run);
    FUZZ_CHECK(status == 0 || status == 1);
    FUZZ_CHECK(fuzz_open_files() == 0);
    fuzz_serve_archive(nullptr, 0);
    return 0;
}
