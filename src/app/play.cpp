#include "app/play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_state.h"
#include "app/combat.h"
#include "app/fkeys.h"
#include "app/present.h"
#include "app/session.h"
#include "chain/chain.h"
#include "data/diag.h"
#include "game/game.h"
#include "hud/hud.h"
#include "progress/save.h"
#include "platform/platform.h"
#include "smooth/smooth.h"

namespace {

constexpr const char* kMissingAdvice =
    "The game folder should hold the .L96 files and BF.EXE from the 4 CDs (or the CDs as cd1, cd2,\n"
    "cd3 and cd4 subfolders): start Brinefall with --data DIR naming that folder.\n";
constexpr const char* kDamagedAdvice = "Copy that file again from its disc.\n";
constexpr int kAudioBytesPerSecond = 44100;  // 8-bit stereo at 22050 Hz
constexpr int kTicksPerSecond = 15;
constexpr int kWantGroups = 10;              // keeps about 11 groups (3.7 s) queued
constexpr int kMaxDrainCalls = 300;
constexpr int kJumpWindowTicks = 30;         // "within 2 s of a jump"

int64_t tick_start_ms(int64_t tick) { return tick * 1000 / kTicksPerSecond; }

// Groups read ahead: before the first picture only the one it needs (the
// rest of the queue follows a call later, and never delays it).
int want_groups(const PlayLoop* pl) { return pl->presented ? kWantGroups : 1; }

// Audio played since the last clear, in ms on the tick clock.
int64_t played_ms(const AudioSink& s) {
    return (s.queued_total - plat_audio_queued()) * 1000 / kAudioBytesPerSecond + s.base_ms;
}

void drain_input() {
    plat_skip_requested();
    plat_act_requested();
    plat_any_input();
    plat_take_keys();
}

void toggle_mute() {
    PlayState& ps = g_app.play;
    if (ps.muted) {
        plat_set_volume(ps.volume_saved < 1 ? 255 : ps.volume_saved);
        ps.muted = 0;
    } else {
        ps.volume_saved = plat_get_volume();
        plat_set_volume(0);
        ps.muted = 1;
    }
    std::fprintf(stderr, "sound %s\n", ps.muted ? "muted" : "on");
    toast_show(ps.muted ? "SOUND  OFF" : "SOUND  ON", plat_time_ms());
}

void next_smooth_source(PlayLoop* pl) {
    static const char* const toasts[3] = {"VIDEO  PRE-RENDERED", "VIDEO  MOTION PACK (CPU)",
                                          "VIDEO  MOTION PACK (GPU)"};
    static const char* const names[3] = {"pre-rendered", "motion", "motion (gpu)"};
    int& src = g_app.view.smooth_src;
    src = (src + 1) % 3;
    if (src < 0) src += 3;
    chain_set_decode_ahead(pl->chain, src > 0);
    // Said on the label when the source chosen has nothing for this level.
    const Smooth* reader = src > 0 ? pl->smooth_motion : pl->smooth;
    const char* stem = chain_level(pl->chain);
    const bool usable = src > 0 || smooth_available();
    std::string label = toasts[src];
    if (stem && stem[0] && !(usable && smooth_has_pack(reader, stem))) label = label + "  -  NONE FOR " + stem;
    toast_show(label.c_str(), plat_time_ms());
    std::fprintf(stderr, "smooth source: %s\n", names[src]);
}

void function_keys(PlayLoop* pl, int keys) {
    if (keys & PLAT_KEY_MUTE) toggle_mute();
    if (keys & PLAT_KEY_SCREENSHOT) screenshot(chain_frame(pl->chain));
    if (keys & PLAT_KEY_WINDOW_SHOT) window_shot_ask(plat_user_dir());
    if ((keys & PLAT_KEY_HUD) && pl->game) play_cycle_hud(pl);
    if (keys & PLAT_KEY_RECORD) {
        const int toggled = plat_record_toggle();
        toast_show(play_record_toast(toggled, plat_record_msg()), plat_time_ms());
    }
    if ((keys & PLAT_KEY_SOURCE) && g_app.view.smooth) next_smooth_source(pl);
    if (const char* news = plat_record_news()) toast_show(news, plat_time_ms());
}

void enter_pause(PlayLoop* pl, int keys) {
    pl->paused = 1;
    pl->help = 0;
    pl->pause_redraws = 0;
    plat_audio_pause(1);
    draw_pause(pl);
    std::fputs("paused\n", stderr);
    if (keys & PLAT_KEY_HELP) {
        pl->help = 1;
        draw_pause(pl);
    }
    drain_input();
}

// One call while paused; always continues the play.
int paused_tick(PlayLoop* pl, int keys) {
    int input = plat_any_input();
    if (keys & PLAT_KEY_HELP) {
        pl->help = 1;
        draw_pause(pl);
        drain_input();
    } else if (!input || (keys & (PLAT_KEY_MUTE | PLAT_KEY_SCREENSHOT | PLAT_KEY_WINDOW_SHOT))) {
        // Redrawn now and then so that the window stays alive and resizes.
        if (++pl->pause_redraws % 20 == 0) draw_pause(pl);
    } else {
        pl->paused = 0;
        pl->help = 0;
        pl->pause_redraws = 0;
        plat_audio_pause(0);
        if (pl->presented) present_game(pl, 1, nullptr);
        std::fputs("resumed\n", stderr);
    }
    plat_skip_requested();
    plat_act_requested();
    return 0;
}

// Paced runs with --av-check or --verbose measure the audio position against
// the frame shown.
void av_measure(PlayLoop* pl) {
    if (!(g_app.script.av_check || pl->verbose) || !pl->paced) return;
    int groups = 0, frame = 0;
    chain_shown(pl->chain, &groups, &frame);
    double audio = (double)(pl->sink.queued_total - plat_audio_queued()) * 1000.0 / kAudioBytesPerSecond;
    double offset = audio - (double)(groups * CHAIN_TICKS_PER_GROUP + frame) * 1000.0 / kTicksPerSecond;
    AvStats& av = g_app.play.av;
    if (av.measurements == 0 || offset < av.min_ms) av.min_ms = offset;
    if (av.measurements == 0 || offset > av.max_ms) av.max_ms = offset;
    if (av.ticks_since_flush < kJumpWindowTicks && std::fabs(offset) > av.worst_ms) av.worst_ms = std::fabs(offset);
    av.span_max_ms = std::max(av.span_max_ms, std::fabs(offset));
    av.measurements++;
    av.ticks_since_flush++;
}

constexpr uint64_t kReportEveryMs = 10000;

// --verbose in a paced play: every 10 s one line with the presents per second
// since the last line, the audio/video offsets seen so far and the largest
// one since the last line.
void running_report(PlayLoop* pl) {
    if (!pl->verbose || !pl->paced) return;
    const uint64_t now = plat_time_ms();
    const unsigned presents = g_app.composer.presents;
    if (pl->report_ms == 0 || presents < pl->report_presents) {
        pl->report_ms = now;
        pl->report_presents = presents;
        return;
    }
    if (now - pl->report_ms < kReportEveryMs) return;
    AvStats& av = g_app.play.av;
    std::fprintf(stderr,
                 "running: %.0f s, %.1f presents/s, audio position minus frame time min %.1f ms, max %.1f ms, "
                 "largest %.1f ms in these 10 s; longest call %llu ms, longest gap %llu ms\n",
                 (double)(now - pl->start_ms) / 1000.0,
                 (double)(presents - pl->report_presents) * 1000.0 / (double)(now - pl->report_ms), av.min_ms, av.max_ms,
                 av.span_max_ms, (unsigned long long)pl->span_call_ms, (unsigned long long)pl->span_gap_ms);
    av.span_max_ms = 0;
    pl->span_call_ms = 0;
    pl->span_gap_ms = 0;
    pl->report_ms = now;
    pl->report_presents = presents;
}

// The first time the progress file cannot be written the play pauses and a
// window says so: the run goes on, its progress kept only in memory.
void tell_unsaved(PlayLoop* pl) {
    pl->unsaved_told = 1;
    const Progress* pilot = g_app.play.hud_save;
    std::string body = "Your progress could not be saved to ";
    body += pilot ? pilot->path : "the progress file";
    body += " (";
    body += save_error();
    body += ").\n\nThis run's progress is kept only in memory: it is lost when Brinefall closes, "
            "and the file keeps the progress it held before.";
    std::fprintf(stderr, "save: this run's progress is kept only in memory\n");
    toast_show("PROGRESS NOT SAVED", plat_time_ms());
    if (!g_app.play_message) return;
    enter_pause(pl, 0);
    g_app.play_message(kProgressUnsavedTitle, body.c_str());
}

bool limit_reached(const PlayLoop* pl) { return pl->tick_limit > 0 && pl->ticks >= pl->tick_limit; }

// Whether the audio clock holds the next step back. The step that ends a
// finished chain shows nothing and never waits: the clock cannot be relied on
// to reach the very end of the queue (SDL keeps the last few input frames
// for resampling until a flush, and the two rounded terms of played_ms can
// fall 1 ms short), and the drain after the end plays the rest out.
bool clock_holds_step(PlayLoop* pl, int64_t played) {
    return pl->paced && played < tick_start_ms(pl->ticks) && !chain_finished(pl->chain);
}

// Steps as many ticks as the audio clock allows (one when unpaced); 1 when a
// new frame was produced.
bool step_ticks(PlayLoop* pl) {
    int64_t played = played_ms(pl->sink);
    bool produced_any = false;
    while (!clock_holds_step(pl, played) && !limit_reached(pl)) {
        int produced = 0;
        int rc = chain_step(pl->chain, &produced, sink_audio, &pl->sink);
        if (rc < 0) {
            pl->status = 1;
            break;
        }
        if (rc == 0) {
            pl->ended = 1;
            break;
        }
        av_measure(pl);
        pl->ticks++;
        if (produced) produced_any = true;
        if (pl->game && g_app.cx.max_deaths > 0 && game_stats(pl->game)->deaths >= g_app.cx.max_deaths) {
            pl->ended = 1;
            break;
        }
        if (!pl->paced) break;
        // A scripted key acts at the start of the call that shows its tick,
        // so a late loop that catches up never steps past one.
        if (scripted_key_at(pl->ticks)) break;
        if (chain_fill(pl->chain, want_groups(pl), sink_audio, &pl->sink) < 0) {
            pl->status = 1;
            break;
        }
    }
    return produced_any;
}

// 256 scaled down by 1 dB for every whole 100 of |hundredths| (at most 100 dB).
int attenuation(int hundredths) {
    long steps = std::labs((long)hundredths) / 100;
    if (steps > 100) steps = 100;
    return (int)(256.0 * std::pow(0.891251, (double)steps));
}

void release(PlayLoop* pl) { play_session_close(&pl->game, &pl->chain); }

constexpr unsigned kPausedSleepMs = 20;  // 50 calls a second keep the pause screen alive
constexpr unsigned kPacedSleepMs = 2, kPacedSleepMaxMs = 4;  // a paced play's sleeps

}  // namespace

void sink_audio(void* arg, const uint8_t* bytes, size_t len) {
    auto* s = static_cast<AudioSink*>(arg);
    if (!s || !s->sink_on) return;
    if (bytes) {
        plat_audio_queue(bytes, (int)len);
        s->queued_total += (int64_t)len;
        return;
    }
    plat_audio_clear();
    s->queued_total = 0;
    g_app.play.av.flushes++;
    g_app.play.av.ticks_since_flush = 0;
    s->base_ms = s->ticks ? tick_start_ms(*s->ticks) : 0;
}

int sfx_volume_factor(int volume) {
    if (volume > -100) return 256;
    return attenuation(volume);
}

int sfx_pan_factor(int pan) {
    if (pan > -100 && pan < 100) return 0;
    int f = attenuation(pan);
    return pan >= 100 ? 256 - f : f - 256;
}

void sfx_out(void*, const void* sample, size_t len, int volume, int pan) {
    plat_sfx_play(sample, len, sfx_volume_factor(volume), sfx_pan_factor(pan));
}

void aim_read(InputState* in) {
    const ViewSwitches& v = g_app.view;
    int x = 0, y = 0, b = 0;
    if (plat_mouse(&x, &y, &b)) {
        in->x = x;
        in->y = v.flip ? 199 - y : y;
        in->buttons = b;
        if (plat_ctrl_held()) in->buttons |= 0x8;
    }
    if (v.use_joy && plat_joystick(&x, &y, &b)) {
        in->x = ((x + 32768) * 320) / 65536;
        in->y = ((y + 32768) * 200) / 65536;
        if (!v.flip) in->y = 199 - in->y;
        in->buttons |= b;
    }
    if (plat_gamepad(&x, &y, &b)) {
        in->x = ((x + 32768) * 320) / 65536;
        in->y = ((y + 32768) * 200) / 65536;
        if (v.flip) in->y = 199 - in->y;
        in->buttons = (in->buttons & 0x8) | b;
    }
}

void input_mouse(void*, Game*, SpriteLayer*, InputState* in) {
    aim_read(in);
    in->buttons |= plat_take_presses(100);
    if (plat_act_requested()) in->act = 1;
}

const char* play_record_toast(int toggled, const char* msg) {
    if (toggled == 1) return "RECORDING  F9 STOPS";
    if (msg && *msg) return msg;
    return toggled == 0 ? "RECORDING STOPPED" : "RECORDING NOT STARTED";
}

int play_next_hud_look(int look) { return look == 1 ? 2 : look == 2 ? 0 : 1; }

const char* play_hud_toast(int look) {
    return look == 2 ? "HUD  ALT" : look == 0 ? "HUD  ORIGINAL" : "HUD  CLASSIC HD";
}

void play_cycle_hud(PlayLoop* pl) {
    PlayState& ps = g_app.play;
    ps.hud_on = play_next_hud_look(ps.hud_on);
    game_set_hud(pl->game, ps.hud_on);
    if (g_app.view.hud >= 0) g_app.view.hud = ps.hud_on;
    if (ps.hud_save) {
        ps.hud_save->Hud = ps.hud_on;
        save_store(ps.hud_save);
    }
    toast_show(play_hud_toast(ps.hud_on), plat_time_ms());
    std::fprintf(stderr, "hud: %s\n", hud_mode_name(ps.hud_on));
}

int play_init(PlayLoop* pl, const ChainOptions& opt, int scale, int64_t tick_limit, int paced) {
    *pl = PlayLoop{};
    app_play_reset();
    g_app.play.hud_save = opt.pilot;
    diag_clear();
    if (play_session_open(opt, 1, &pl->game, &pl->chain) != 0) {
        play_show_data_error();
        return 1;
    }
    if (g_app.view.smooth && paced) chain_set_decode_ahead(pl->chain, g_app.view.smooth_src > 0);
    if (!plat_is_up() && plat_init(FRAME_W, FRAME_H, scale, 22050, "Brinefall") != 0) {
        release(pl);
        if (!g_app.launcher.keep_window) plat_shutdown();
        return 1;
    }
    plat_show_cursor(0);
    if (g_app.view.filter_cli >= 0) plat_set_filter(g_app.view.filter_cli);
    plat_text_input(0);
    drain_input();
    pl->start_ms = plat_time_ms();
    if (g_app.view.smooth && paced) {
        pl->smooth = smooth_new(opt.data_dir);
        pl->smooth_motion = smooth_new_motion(opt.data_dir);
    }
    pl->paced = paced;
    pl->verbose = opt.verbose;
    pl->sink.sink_on = paced;
    pl->sink.ticks = &pl->ticks;
    pl->tick_limit = tick_limit;
    return 0;
}

namespace {

// Times one play_tick call for the running report.
struct CallTimer {
    PlayLoop* pl;
    uint64_t start = plat_time_ms();
    explicit CallTimer(PlayLoop* p) : pl(p) {
        if (pl->call_end_ms) pl->span_gap_ms = std::max(pl->span_gap_ms, start - pl->call_end_ms);
    }
    ~CallTimer() {
        pl->call_end_ms = plat_time_ms();
        pl->span_call_ms = std::max(pl->span_call_ms, pl->call_end_ms - start);
    }
};

}

int play_tick(PlayLoop* pl) {
    const CallTimer timer(pl);
    if (plat_quit_requested()) return 1;
    int keys = plat_take_keys();
    window_shot_report();
    function_keys(pl, keys);
    if (pl->paused) return paused_tick(pl, keys);

    if (g_app.cx.demo) {
        // Attract mode: any key, click or button hands the machine back.
        if (plat_any_input()) return 1;
    } else if (!pl->ended && (keys & (PLAT_KEY_HELP | PLAT_KEY_PAUSE))) {
        enter_pause(pl, keys);
        return 0;
    }

    if (plat_skip_requested() || scripted_key_due(KEY_SCRIPT_ESC, pl->ticks)) {
        if (chain_skip(pl->chain) == 2) return 1;  // escape in the hub
    }
    g_app.play.can_skip = chain_can_skip(pl->chain);
    fkeys(pl->chain, pl->ticks, keys);

    if (!pl->ended && chain_fill(pl->chain, want_groups(pl), sink_audio, &pl->sink) < 0) {
        pl->status = 1;
        return 1;
    }
    if (limit_reached(pl)) return 1;
    if (pl->ended) {
        if (pl->paced) {
            // Let the last audio play out, but not for ever.
            plat_audio_flush();
            if (plat_audio_queued() > 0) return ++pl->drain_calls > kMaxDrainCalls;
        }
        return 1;
    }

    if (step_ticks(pl))
        present_new_tick(pl);
    else
        present_between(pl);
    running_report(pl);
    if (!pl->unsaved_told && chain_progress_unsaved(pl->chain)) tell_unsaved(pl);
    return pl->status != 0;
}

unsigned play_sleep_ms(const PlayLoop* pl) {
    if (pl->ended) return 10;
    if (pl->paused) return kPausedSleepMs;
    if (!pl->paced) return 1;
    // Until the next tick or video in-between is due, at least the audio
    // clock's usual step apart and at most as long as input may wait.
    int64_t due = tick_start_ms(pl->ticks) - played_ms(pl->sink);
    if (pl->between_kind == 1 && pl->between_drawn < pl->between_count) {
        // In-between i shows from i / (count + 1) of the tick on.
        const int64_t parts = int64_t(kTicksPerSecond) * (pl->between_count + 1);
        const int64_t at = int64_t(pl->tick_ms) + ((pl->between_drawn + 1) * 1000 + parts - 1) / parts;
        due = std::min(due, at - int64_t(plat_time_ms()));
    }
    return unsigned(std::clamp<int64_t>(due, kPacedSleepMs, kPacedSleepMaxMs));
}

int play_show_data_error() {
    const char* text = diag_errors();
    if (!text[0]) return 0;
    const bool missing = diag_only_missing() != 0;
    const char* advice = missing ? kMissingAdvice : kDamagedAdvice;
    std::fputs(advice, stderr);
    if (!g_app.play_message) return 0;
    // The box speaks of the file and what to do; the lines above stay on
    // standard error for whoever looks into it.
    const std::string file = diag_file(), folder = diag_file_folder();
    std::string body;
    if (file.empty())
        body = "The game data could not be read.\n\n";
    else if (missing)
        body = "The game file " + file + " is not in the folder\n" + folder + "\nnor in its cd1 to cd4 subfolders.\n\n";
    else
        body = "The game file\n" + file + "\ncannot be read: it is damaged or was not copied whole.\n\n";
    body += advice;
    g_app.play_message(missing ? kDataMissingTitle : kDataDamagedTitle, body.c_str());
    return 1;
}

int play_finish(PlayLoop* pl) {
    const AvStats& av = g_app.play.av;
    const ComposerState& st = g_app.composer;
    if (pl->chain) std::fprintf(stderr, "sequence: %s\n", chain_history(pl->chain));
    if (g_app.script.av_check)
        std::fprintf(stderr,
                     "av-check: %ld frames, %ld audio flushes (jumps), audio position minus frame time: "
                     "min %.1f ms, max %.1f ms (frame = 66.7 ms), worst within 2 s of a jump %.1f ms\n",
                     av.measurements, av.flushes, av.min_ms, av.max_ms, av.worst_ms);
    if (pl->presented) {
        double secs = (double)(plat_time_ms() - pl->start_ms) / 1000.0;
        double div = secs > 0 ? secs : 1.0;
        std::fprintf(stderr, "present: %u display presents, %u video frames in %.1f s (%.1f presents/s, %.1f video fps)\n",
                     st.presents, st.presented, secs, st.presents / div, st.presented / div);
    }
    if (pl->game) game_print_stats(pl->game, stderr);
    if (pl->smooth || pl->smooth_motion)
        std::fprintf(stderr,
                     "smooth: %u ticks, %u smoothed, %u hash mismatches, %u without in-betweens, %u errors, "
                     "%u in-between scenes shown\n",
                     smooth_stat(SMOOTH_STAT_TICKS), smooth_stat(SMOOTH_STAT_SMOOTHED),
                     smooth_stat(SMOOTH_STAT_HASH_MISMATCH), smooth_stat(SMOOTH_STAT_WITHOUT),
                     smooth_stat(SMOOTH_STAT_ERRORS), st.between);
    smooth_free(pl->smooth);
    smooth_free(pl->smooth_motion);
    pl->smooth = pl->smooth_motion = nullptr;
    pl->between_active = nullptr;
    release(pl);
    // A recording is of one game: in the launcher's window it ends here
    // rather than run on into the launcher and the next game.
    if (plat_recording()) plat_record_toggle();
    if (pl->paused) plat_audio_pause(0);
    plat_audio_clear();
    if (pl->status != 0) play_show_data_error();
    if (!g_app.launcher.keep_window) plat_shutdown();
    return pl->status;
}
