/*
 * Steps a chain tick by tick without a window until it ends, fails or meets a stop condition,
 * optionally writing frames as PPM images. Each tick applies scripted keys before the step, then
 * checks the stop conditions, then dumps. Diagnostics go to stderr, while the level sequence and
 * game statistics go to stdout.
 */
#include "app/headless.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_state.h"
#include "app/combat.h"
#include "app/fkeys.h"
#include "app/session.h"
#include "chain/chain.h"
#include "data/stems.h"
#include "game/game.h"

int headless_write_ppm(const char* path, const uint32_t* frame) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[FRAME_W * 3]);
    bool ok = row != nullptr && std::fprintf(f, "P6\n%d %d\n255\n", FRAME_W, FRAME_H) > 0;
    for (int y = 0; ok && y < FRAME_H; y++) {
        const uint32_t* src = frame + y * FRAME_W;
        for (int x = 0; x < FRAME_W; x++) {
            // Red sits in bits 16 to 23, so 0x112233 is written as bytes 11, 22, 33 in hex; the
            // top byte is dropped.
            row[3 * x] = (uint8_t)(src[x] >> 16);
            row[3 * x + 1] = (uint8_t)(src[x] >> 8);
            row[3 * x + 2] = (uint8_t)src[x];
        }
        ok = std::fwrite(row.get(), 1, FRAME_W * 3, f) == (size_t)FRAME_W * 3;
    }
    // Buffered data may reach the disk only at close, so a failure here also fails the write.
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

int headless_run(const HeadlessRun& run) {
    Game* game = nullptr;
    Chain* chain = nullptr;
    // Nothing here shows the scene and the overlay apart from the picture,
    // and without dumped frames nothing shows the picture either.
    ChainOptions opt = run.chain;
    opt.scene_layers = 0;
    if (!run.dump_dir && !run.draw) opt.pictures = 0;
    if (int rc = play_session_open(opt, 0, &game, &chain); rc != 0) return rc;
    int every = run.every > 0 ? run.every : 1;
    int status = 0;
    long frames = 0;
    int64_t t = 0;
    for (;; t++) {
        // A count of 0 or less sets no tick limit.
        if (run.count > 0 && t >= run.count) break;
        fkeys(chain, t, 0);
        if (scripted_key_due(KEY_SCRIPT_ESC, t)) chain_skip(chain);
        int produced = 0;
        int rc = chain_step(chain, &produced, nullptr, nullptr);
        if (rc < 0) status = 1;
        // Zero ends the run normally with status 0; a negative result has already set status 1.
        if (rc <= 0) break;
        if (game && g_app.cx.max_deaths > 0 && game_stats(game)->deaths >= g_app.cx.max_deaths) {
            std::fprintf(stderr, "stopping after %d deaths\n", g_app.cx.max_deaths);
            // The break skips the loop's own increment, so the finished step is counted here:
            // stopping at t = 99 reports 100 ticks.
            t++;
            break;
        }
        if (g_app.script.stop_level && strcasecmp(chain_level(chain), g_app.script.stop_level) == 0) {
            std::fprintf(stderr, "reached %s, stopping\n", chain_level(chain));
            t++;
            break;
        }
        // Enough loops alone do not stop the run; it goes on until the chain is at the logos
        // level.
        if (g_app.script.demo_loops > 0 && chain_demo_loops(chain) >= g_app.script.demo_loops &&
            strcasecmp(chain_level(chain), STEM_LOGOS) == 0) {
            std::fprintf(stderr, "demo: %d attract loop(s) done\n", chain_demo_loops(chain));
            t++;
            break;
        }
        // With every = 3, ticks 0, 3 and 6 are written. A tick that met a stop condition above
        // leaves no frame.
        if (run.dump_dir && t % every == 0) {
            char path[1400];
            std::snprintf(path, sizeof path, "%s/frame_%06ld.ppm", run.dump_dir, (long)t);
            if (headless_write_ppm(path, chain_frame(chain)) != 0) {
                std::fprintf(stderr, "cannot write %s\n", path);
                status = 1;
                break;
            }
            frames++;
        }
    }
    std::fprintf(stderr, "ticks %ld, wrote %ld frames\n", (long)t, frames);
    std::fprintf(stdout, "sequence: %s\n", chain_history(chain));
    if (game) game_print_stats(game, stdout);
    std::fflush(stdout);
    // Closed last, because the reports above still read the chain and the game.
    play_session_close(&game, &chain);
    return status;
}
