#include "app/present.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/play.h"
#include "app/startup.h"
#include "chain/chain.h"
#include "data/player_state.h"
#include "game/game.h"
#include "hud/hud.h"
#include "hud/vg.h"
#include "launcher/menu_text.h"
#include "platform/platform.h"
#include "smooth/smooth.h"
#include "upscale/upscale.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGrey192 = 0xFFC0C0C0u;
constexpr uint32_t kGrey224 = 0xFFE0E0E0u;

constexpr const char* kControls[] = {
    "MOUSE / STICK  AIM",          "LEFT CLICK / A  FIRE",   "SPACE / B / X  ACT WEAPON",
    "ENTER / Y  SKIP CINEMATIC",   "F6  HUD LOOK",           "F7  SMOOTH VIDEO SOURCE",
    "F9  RECORD GAMEPLAY",         "ESC / START  ORIGINAL SKIP", "F2 / BACK  HUB",
    "F5  RESTART LEVEL",           "PAUSE / F3  PAUSE",      "F4  MUTE",
    "F11 / ALT+ENTER  FULLSCREEN", "F12  SCREENSHOT",        "Q  QUIT",
};

// The offsets of the state's target boxes in the current picture: at the
// composer's scene_t they follow their sprites, and while the picture shakes
// they move with it. Null when they stay where the state puts them.
const float* box_offsets_at(PlayLoop* pl, const HudState* state) {
    const ComposerState& st = g_app.composer;
    const float t = st.scene_t;
    int sx = 0, sy = 0;
    game_shake_at(pl->game, st.effects_t, &sx, &sy);
    if (!state || state->box_count <= 0 || (!(t > 0) && sx == 0 && sy == 0)) return nullptr;
    float* offsets = g_app.pictures.box_offsets;
    const int n = std::min(state->box_count, HUD_MAX_BOXES);
    for (int i = 0; i < n; i++) {
        float* o = &offsets[2 * i];
        o[0] = o[1] = 0;
        if (t > 0) chain_between_offset(pl->chain, state->boxes[i].actor, &o[0], &o[1], t);
        o[0] += float(sx);
        o[1] += float(sy);
    }
    return offsets;
}

}  // namespace

void toast_show(const char* text, uint64_t now_ms) {
    ComposerState& st = g_app.composer;
    std::snprintf(st.toast, sizeof st.toast, "%s", text ? text : "");
    st.toast_until = now_ms + kToastMs;
}

const char* toast_text(uint64_t now_ms) {
    const ComposerState& st = g_app.composer;
    return st.toast[0] && now_ms < st.toast_until ? st.toast : nullptr;
}

void hud_image_place(int x0, int y0, int x1, int y1, float* x, float* y, float* w, float* h) {
    int bw = x1 - x0, bh = y1 - y0;
    float ex = x0 + bw / 2 > 159 ? 320.f : 0.f;
    float ey = y0 + bh / 2 > 99 ? 200.f : 0.f;
    *x = (x0 - ex) * 0.75f + ex;
    *y = (y0 - ey) * 0.75f + ey;
    *w = bw * 0.75f;
    *h = bh * 0.75f;
}

void present_hud_image(const uint32_t* image, const int box[4], int gen) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (image && box) {
        x0 = std::clamp(box[0], 0, FRAME_W);
        y0 = std::clamp(box[1], 0, FRAME_H);
        x1 = std::clamp(box[2], 0, FRAME_W);
        y1 = std::clamp(box[3], 0, FRAME_H);
    }
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) {
        plat_set_hud_image(nullptr, 0, 0, 0, 0, 0, 0, 0);
        return;
    }
    ComposerState& st = g_app.composer;
    if (!st.hud_image_ready || gen != st.hud_image_gen) {
        st.hud2x.resize((size_t)4 * w * h);
        st.hud4x.resize((size_t)16 * w * h);
        upscale_scale2x(image + (size_t)y0 * FRAME_W + x0, w, h, FRAME_W, st.hud2x.data());
        upscale_scale2x(st.hud2x.data(), 2 * w, 2 * h, 2 * w, st.hud4x.data());
        st.hud_image_gen = gen;
        st.hud_image_ready = true;
        // The game's generations start again with every game; the key does not.
        g_app.hud_picture_key++;
    }
    float x, y, dw, dh;
    hud_image_place(x0, y0, x1, y1, &x, &y, &dw, &dh);
    plat_set_hud_image(st.hud4x.data(), 4 * w, 4 * h, g_app.hud_picture_key, x, y, dw, dh);
}

namespace {

// The aim: the gameplay layer's, or the live pointer when it aims; (0, 0)
// without a Game.
InputState aim_now(PlayLoop* pl) {
    InputState in{};
    if (!pl->game) return in;
    PlayerState ps{};
    game_fill_state(pl->game, &ps);
    in.x = ps.aim_x;
    in.y = ps.aim_y;
    if (g_app.play.live_aim) aim_read(&in);
    return in;
}

bool skip_hint_now() { return g_app.play.can_skip && !g_app.cx.demo && !plat_recording(); }

// Whether a present now would show something the last one did not.
bool hud_changed(PlayLoop* pl, uint64_t now) {
    InputState in = aim_now(pl);
    const ComposerState& st = g_app.composer;
    ComposerState::Shown s{g_app.play.hud_on, float(in.x), float(in.y), skip_hint_now() ? 1 : 0,
                           toast_text(now) ? st.toast_until : 0};
    return !(s == st.shown);
}

}  // namespace

uint64_t present_min_gap_ms() {
    if (plat_vsync()) return 2;
    // Paced by the clock to the display's rate, at most 15 ms apart.
    int refresh = plat_refresh_ms();
    return refresh >= 2 && refresh < 15 ? uint64_t(refresh) : 15;
}

void present_game(PlayLoop* pl, int new_tick, const uint32_t* scene) {
    ComposerState& st = g_app.composer;
    ComposerPictures& px = g_app.pictures;
    bool given = scene != nullptr;
    if (new_tick && !given) st.scene_t = st.effects_t = 0;
    std::memcpy(px.overlay, chain_overlay(pl->chain), sizeof px.overlay);
    // The target marks and HUD pictures shake with the picture; the pixel
    // look's crosshair then goes into the overlay at the aim.
    game_shake_overlay(pl->game, px.overlay, st.effects_t);
    InputState in = aim_now(pl);
    if (pl->game) game_draw_crosshair_at(pl->game, px.overlay, in.x, in.y);
    const float aim_x = float(in.x), aim_y = float(in.y);
    if (!scene && new_tick) scene = chain_scene(pl->chain);
    if (new_tick) st.tick_scene_up = !given;

    uint64_t now = plat_time_ms();
    HudFrame hf{};
    hf.look = g_app.play.hud_on;
    hf.state = pl->game && g_app.play.hud_on != HUD_LOOK_PIXEL ? game_hud(pl->game) : nullptr;
    hf.aim_x = aim_x;
    hf.aim_y = aim_y;
    hf.skip_hint = skip_hint_now() ? 1 : 0;
    hf.toast = toast_text(now);
    hf.box_offsets = box_offsets_at(pl, hf.state);
    hf.look_record = hf.state ? game_look(pl->game) : nullptr;
    st.shown = {hf.look, hf.aim_x, hf.aim_y, hf.skip_hint, hf.toast ? st.toast_until : 0};
    vg_begin(&st.hud_batch, plat_hud_scale());
    hud_draw(&st.hud_batch, hf);
    // The vector looks show the segment's HUD picture beside the vector shapes.
    if (hf.state && hf.state->image_on && hf.state->image)
        present_hud_image(hf.state->image, hf.state->image_box, hf.state->image_gen);
    else
        present_hud_image(nullptr, nullptr, 0);
    int atlas_gen = 0;
    const uint8_t* atlas = vg_atlas(&atlas_gen);
    plat_set_hud(st.hud_batch.vertices, st.hud_batch.vertex_count, st.hud_batch.indices, st.hud_batch.index_count,
                 atlas, atlas_gen);

    if (st.warp_pending) {
        st.warp_pending = false;
        plat_present_warp(st.warp_a, st.warp_b, st.warp_gen, px.mesh, SMOOTH_MESH_COLS, SMOOTH_MESH_ROWS, px.warp_layer,
                          px.overlay, FRAME_W, FRAME_H);
    } else {
        plat_present_layers(scene, px.overlay, FRAME_W, FRAME_H);
    }
    if (!pl->presented && pl->verbose) {
        std::fprintf(stderr, "present: first frame %.1f ms after the program started\n", startup_mark(START_PRESENT));
        std::fputs(startup_timeline().c_str(), stderr);
    }
    pl->presented = 1;
    st.presents++;
    pl->present_ms = now;
}

const uint32_t* scene_at(PlayLoop* pl, const uint32_t* src, float t, float L) {
    ComposerState& st = g_app.composer;
    ComposerPictures& px = g_app.pictures;
    if (!pl->game && pl->between_kind == 0) {
        st.scene_t = 0;
        return nullptr;
    }
    if (pl->between_kind != 0 && (t > 0 || pl->between_kind == 2) && chain_draw_between(pl->chain, src, px.scene, t)) {
        st.scene_t = t;
        st.effects_t = L;
        if (pl->game) game_draw_effects(pl->game, px.scene, L);
        return px.scene;
    }
    st.scene_t = 0;
    st.effects_t = 0;
    // The tick's picture with the gameplay effects moved on to L.
    const uint32_t* base = pl->game ? chain_scene_base(pl->chain) : nullptr;
    if (!base || !game_effects_active(pl->game)) return nullptr;
    std::memcpy(px.scene, base, sizeof px.scene);
    game_draw_effects(pl->game, px.scene, L);
    st.effects_t = L;
    return px.scene;
}

void prepare_between(PlayLoop* pl) {
    pl->between_kind = chain_between_kind(pl->chain);
    if (pl->between_kind != 1) return;
    VideoTick vt;
    chain_video_tick(pl->chain, &vt);
    int n = 0;
    if (g_app.view.smooth_src > 0 && pl->smooth_motion) {
        n = smooth_prepare(pl->smooth_motion, vt.stem, vt.decoded, vt.segment, vt.group, vt.frame, vt.consecutive,
                           vt.video, vt.ahead);
        if (n > 0) pl->between_active = pl->smooth_motion;
    }
    if (n == 0) {
        n = smooth_prepare(pl->smooth, vt.stem, vt.decoded, vt.segment, vt.group, vt.frame, vt.consecutive, vt.video,
                           nullptr);
        if (n > 0) pl->between_active = pl->smooth;
    }
    pl->between_count = n;
    if (n == 0) pl->between_kind = 0;
}

void present_new_tick(PlayLoop* pl) {
    startup_mark(START_DECODE);
    pl->between_count = 0;
    pl->between_drawn = 0;
    pl->last_fraction = 0;
    pl->between_kind = 0;
    pl->between_active = nullptr;
    pl->effects = g_app.view.smooth && pl->paced && pl->game && game_effects_active(pl->game);
    present_game(pl, 1, pl->effects ? scene_at(pl, nullptr, 0, 0) : nullptr);
    g_app.composer.presented++;
    pl->tick_ms = plat_time_ms();
    if (pl->smooth && pl->paced) prepare_between(pl);
}

bool warp_between(PlayLoop* pl, Smooth* active, int target, float t, float L) {
    ComposerState& st = g_app.composer;
    ComposerPictures& px = g_app.pictures;
    const uint32_t *a = nullptr, *b = nullptr;
    if (!smooth_motion_mesh(active, target, px.mesh, &a, &b) || !chain_between_layer(pl->chain, a, px.warp_layer, t))
        return false;
    if (pl->game) game_draw_effects(pl->game, px.warp_layer, L);
    // The layer keeps only what differs from the warped video: sprites and
    // the gameplay layer's drawing.
    for (int i = 0; i < FRAME_PIXELS; i++)
        px.warp_layer[i] = ((px.warp_layer[i] ^ a[i]) & 0xFFFFFFu) ? px.warp_layer[i] | 0xFF000000u : 0u;
    st.warp_a = a;
    st.warp_b = b;
    st.warp_gen = (int)pl->ticks;
    st.warp_pending = true;
    st.scene_t = t;
    st.effects_t = L;
    return true;
}

void present_between(PlayLoop* pl) {
    ComposerState& st = g_app.composer;
    ComposerPictures& px = g_app.pictures;
    if (!pl->presented) return;
    uint64_t now = plat_time_ms();
    float L = std::min(1.0f, (float)(now - pl->tick_ms) * 15.0f / 1000.0f);
    uint64_t gap = now - pl->present_ms;
    uint64_t min_gap = present_min_gap_ms();
    int kind = pl->between_kind;
    int target = 0;
    if (kind == 1)
        target = std::min(pl->between_count, (int)std::floor((pl->between_count + 1) * L));

    // A present that would show the same picture is skipped; one that only
    // changes the HUD, the aim or a toast re-uses the uploaded textures.
    auto refresh = [&] {
        if (gap >= min_gap && hud_changed(pl, now)) present_game(pl, 0, nullptr);
    };
    // Video draws each in-between once, when its time has come; the
    // free-look camera and moving effects draw whenever the display can show
    // a new fraction.
    bool draw = false;
    if (!pl->effects && kind != 2) {
        if (target <= pl->between_drawn)
            refresh();
        else
            draw = true;
    } else if (pl->effects && kind == 1 && target > pl->between_drawn) {
        draw = true;
    } else if (L <= pl->last_fraction) {
        refresh();
    } else if (gap >= min_gap) {
        draw = true;
    }
    if (!draw) return;

    float t = kind == 1 ? (float)target / (float)(pl->between_count + 1) : L;
    Smooth* active = pl->between_active;
    if (g_app.view.smooth_src == 2 && target >= 1 && smooth_is_motion(active) && kind == 1 &&
        !(pl->game && game_fx_fullframe(pl->game, L)) && warp_between(pl, active, target, t, L)) {
        pl->between_drawn = std::max(pl->between_drawn, target);
        pl->last_fraction = L;
        st.between++;
        present_game(pl, 1, px.warp_layer);
    } else {
        const uint32_t* src = target >= 1 ? smooth_frame(active, target) : nullptr;
        const uint32_t* picture = scene_at(pl, src, t, L);
        pl->between_drawn = std::max(pl->between_drawn, target);
        pl->last_fraction = L;
        if (picture) st.between++;
        // Without a picture the tick's own one shows: uploaded again only when
        // an in-between replaced it.
        present_game(pl, picture || !st.tick_scene_up, picture);
    }
    // The next in-between is built on the processor while the display waits.
    if (kind == 1 && g_app.view.smooth_src == 1 && smooth_is_motion(active) && pl->between_drawn < pl->between_count)
        smooth_build(active, pl->between_drawn + 1);
}

void draw_pause_overlay(uint32_t* overlay, int help) {
    std::memset(overlay, 0, sizeof(uint32_t) * FRAME_PIXELS);
    if (!help) {
        menu_draw_text(overlay, FRAME_W, FRAME_H, 90, 84, "PAUSED", kWhite, 4);
        menu_draw_text(overlay, FRAME_W, FRAME_H, 82, 124, "F1 HELP    ANY KEY RESUMES", kGrey192, 1);
        return;
    }
    menu_draw_text(overlay, FRAME_W, FRAME_H, 113, 8, "CONTROLS", kWhite, 2);
    int y = 28;
    for (const char* line : kControls) {
        int n = (int)std::strlen(line);
        menu_draw_text(overlay, FRAME_W, FRAME_H, (FRAME_W - (6 * n - 1)) / 2, y, line, kGrey224, 1);
        y += 10;
    }
    menu_draw_text(overlay, FRAME_W, FRAME_H, 115, 184, "ANY KEY RESUMES", kGrey192, 1);
}

void draw_pause(PlayLoop* pl) {
    ComposerPictures& px = g_app.pictures;
    const uint32_t* frame = chain_frame(pl->chain);
    for (int i = 0; i < FRAME_PIXELS; i++) px.pause_base[i] = (frame[i] >> 1) & 0x007F7F7Fu;
    draw_pause_overlay(px.overlay, pl->help);
    plat_set_hud(nullptr, 0, nullptr, 0, nullptr, 0);
    plat_set_hud_image(nullptr, 0, 0, 0, 0, 0, 0, 0);
    plat_present_layers(px.pause_base, px.overlay, FRAME_W, FRAME_H);
}

namespace {

// The first name of the pattern (one %04d) in dir that cannot be opened for
// reading; the last one tried when all can.
void first_free_name(const char* dir, const char* pattern, char* out, size_t cap) {
    char file[32];
    for (int i = 0; i < 10000; i++) {
        std::snprintf(file, sizeof file, pattern, i);
        std::snprintf(out, cap, "%s%s", dir, file);
        FILE* f = std::fopen(out, "rb");
        if (!f) return;
        std::fclose(f);
    }
}

// "screenshot: %s" or "screenshot failed: %s" on standard error, and a
// toast that says where the picture went.
void say_screenshot(const char* label, const char* path, bool ok) {
    std::fprintf(stderr, ok ? "screenshot: %s\n" : "screenshot failed: %s\n", path);
    char text[sizeof g_app.composer.toast];
    if (!ok) {
        std::snprintf(text, sizeof text, "%s FAILED", label);
    } else {
        // Long paths keep their end, which names the file.
        const size_t n = std::strlen(path);
        const char* tail = n > kToastPathChars ? path + n - kToastPathChars : path;
        std::snprintf(text, sizeof text, "%s  %s%s", label, tail == path ? "" : "...", tail);
    }
    toast_show(text, plat_time_ms());
}

}  // namespace

void screenshot_name(const char* dir, char* out, size_t cap) { first_free_name(dir, "dump%04d.bmp", out, cap); }

void window_shot_name(const char* dir, char* out, size_t cap) { first_free_name(dir, "window%04d.png", out, cap); }

int screenshot_in(const char* dir, const uint32_t* frame) {
    char name[1200];
    screenshot_name(dir, name, sizeof name);
    const bool ok = plat_save_bmp(frame, FRAME_W, FRAME_H, name) == 0;
    say_screenshot("SCREENSHOT", name, ok);
    return ok ? 0 : -1;
}

int screenshot(const uint32_t* frame) { return screenshot_in(plat_user_dir(), frame); }

void window_shot_ask(const char* dir) {
    char name[1200];
    window_shot_name(dir, name, sizeof name);
    plat_window_shot(name);
    // The picture is the game's, without the label of an earlier key.
    toast_show("", 0);
}

int window_shot_report() {
    const char* path = nullptr;
    const int r = plat_window_shot_taken(&path);
    if (r != 0) say_screenshot("WINDOW SHOT", path, r > 0);
    return r;
}
