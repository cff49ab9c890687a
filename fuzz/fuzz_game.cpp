// Loads the gameplay tables of the input archive and, when they load, runs
// the gameplay layer with the bot over the first groups of every segment:
// segment starts, actor states, enemy fire, weapons and the HUD drawing on
// tables and pictures that may be damaged in any way.
//
// A Game is made (nine whole-frame buffers) only for tables that load: a
// probe Game kept for the process tries the load first, which depends on the
// archive alone.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "data/l96.h"
#include "data/player_state.h"
#include "data/random.h"
#include "data/sprites.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "game/game.h"

namespace {

constexpr int kMaxTicks = 200;
constexpr int kGroupsPerSegment = 3;

void run_ticks(Game* g, const L96File& f) {
    static std::vector<uint32_t> frame(320 * 200), scene(320 * 200), overlay(320 * 200), base(320 * 200),
        shown(320 * 200, 0xFF204060u);
    SpriteLayer layers[5];
    int ticks = 0;
    for (uint32_t s = 0; s < f.segment_count && ticks < kMaxTicks; s++) {
        game_segment_start(g, int(s), f.segments[s].record);
        for (int gi = 0; gi < f.segments[s].groups && gi < kGroupsPerSegment && ticks < kMaxTicks; gi++) {
            GroupBuffer gb{};
            if (l96_read_group(&f, int(s), gi, &gb) != 0) continue;
            int n = fg_parse(gb.part[L96_PART_FG], gb.part_len[L96_PART_FG], layers, 5);
            for (int k = 0; k < 5; k++, ticks++) {
                SpriteLayer* layer = k < n ? &layers[k] : nullptr;
                const uint8_t* cam = k < gb.chunks ? gb.chunk_header[k] : nullptr;
                game_frame_pre(g, layer, cam);
                if (f.segments[s].type == 6) {
                    game_poll_input(g, layer);
                    game_look_fire(g, layer);
                }
                game_frame_post(g, layer, cam, k & 1);
                GameLayers out;
                out.frame = frame.data();
                out.scene = scene.data();
                out.overlay = overlay.data();
                out.base = base.data();
                game_compose(g, shown.data(), out);
                game_draw_effects(g, frame.data(), 0.5f);
                game_draw_crosshair_at(g, overlay.data(), 400, -5);
                int branch = 0;
                game_take_branch(g, &branch);
                PlayerState st;
                game_fill_state(g, &st);
                FUZZ_CHECK(st.count == 0 || st.states != nullptr);
                const HudState* h = game_hud(g);
                FUZZ_CHECK(h->box_count >= 0 && h->box_count <= HUD_MAX_BOXES);
            }
            l96_group_free(&gb);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_serve_archive(data, size);
    L96File f{};
    if (l96_open(&f, "LEVEL01.L96") != 0) {
        fuzz_serve_archive(nullptr, 0);
        return 0;
    }
    SpriteColours colours{};
    sprites_load(&colours, &f);  // a failure leaves plain palette colours
    static const std::unique_ptr<Game, void (*)(Game*)> probe(game_new(GameConfig{}), game_free);
    FUZZ_CHECK(probe != nullptr);
    // The probe keeps these tables (and the borrowed colours, never read
    // again) until the next input's load replaces them.
    const int loads = game_level_load(probe.get(), &f, &colours);
    if (loads != 0) {
        sprites_free(&colours);
        l96_close(&f);
        FUZZ_CHECK(fuzz_open_files() == 0);
        fuzz_serve_archive(nullptr, 0);
        return 0;
    }
    scene_srand(uint32_t(size));
    GameConfig cfg;
    cfg.difficulty = int(size % 3);
    cfg.hud = int(size / 3 % 3);
    BotMemory bot;  // fresh for every input, so a crash replays from its input alone
    cfg.input = input_bot;
    cfg.input_user = &bot;
    Game* g = game_new(cfg);
    FUZZ_CHECK(g != nullptr);
    FUZZ_CHECK(game_level_load(g, &f, &colours) == 0);  // loads as it did in the probe
    run_ticks(g, f);
    FUZZ_CHECK(game_level_load(g, &f, &colours) == 0);  // and again the same way
    game_free(g);
    sprites_free(&colours);
    l96_close(&f);
    FUZZ_CHECK(fuzz_open_files() == 0);
    fuzz_serve_archive(nullptr, 0);
    return 0;
}
