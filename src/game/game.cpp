// The Game object: creation, the per-segment start and reset, the shared
// helpers of the per-tick steps and every small accessor.
#include <algorithm>
#include <cstring>
#include <new>

#include "data/random.h"
#include "data/segment.h"
#include "game/game_internal.h"

namespace {

// Creates and frees the Game, carries it from one segment to the next, and holds the small rules
// the tick steps share. game_segment_start turns a record into g->seg and, unless the segment
// continues the last one, hands over to game_reset, which rolls the actors' states and refills
// hull, laser and ACT charges; game_checkpoint forces the same reset. The helpers map an actor to
// its type for the chosen difficulty and turn sprites into volumes, pans and boxes. The tick steps
// store g->branch, and game_take_branch hands it out once.
GameSegment decode_segment(const SegmentRecord& r) {
    GameSegment s{};
    s.type = int(r.type);
    s.shot_sound = r.shot_sound;
    s.act_sound = r.act_sound;
    s.weapon = r.weapon;
    s.death_sound = r.death_sound;
    s.death_branch = int8_t(r.death_branch);
    s.row_base = int32_t(r.row_base);
    s.live_input = r.live_input;
    s.fire_allowed = r.fire_allowed;
    s.fov = int16_t(r.fov);
    s.warn_low = r.hull_sounds[0];
    s.warn_critical = r.hull_sounds[1];
    s.warn_restored = r.hull_sounds[2];
    s.overheat_sound = r.hull_sounds[3];
    s.ready_sound = r.hull_sounds[4];
    for (int i = 0; i < 3; i++) s.regen[i] = r.regen[size_t(i)];
    s.resume_point = r.resume_point;
    s.kill_delay = int8_t(r.kill_delay);
    s.hud_variant = r.hud_variant;
    s.weapon_group = r.weapon_group;
    s.hotspot_cross = r.hotspot_crosshair;
    s.look_frames = r.look_frames;
    return s;
}

}  // namespace

Game* game_new(const GameConfig& config) {
    Game* g = new (std::nothrow) Game;
    if (!g) return nullptr;
    try {
        game_alloc_buffers(g);
    } catch (const std::bad_alloc&) {
        delete g;
        return nullptr;
    }
    g->config = config;
    // Later code indexes types[] and regen[] with the difficulty unchecked, so negative values
    // fall back to 0 as well.
    if (g->config.difficulty < 0 || g->config.difficulty > 2) g->config.difficulty = 0;
    g->input_state = InputState{160, 100, 0, 0};
    return g;
}

void game_free(Game* g) {
    if (!g) return;
    game_release_tables(g);
    delete g;
}

void game_segment_start(Game* g, int index, const SegmentRecord& record) {
    if (!g) return;
    // Read before started is set below; otherwise the very first segment could count as a
    // continuation and skip its reset.
    bool had_started = g->started != 0;
    g->seg = decode_segment(record);
    g->seg_index = index;
    g->seg_type = g->seg.type;
    g->started = 1;
    g->seg_tick = 0;
    // Index 0 or a non-zero resume point asks for a reset; segment 4 with resume point 0 after an
    // earlier start keeps its hull and actors.
    bool continues = index != 0 && g->seg.resume_point == 0 && had_started;
    if (g->loaded && !continues) game_reset(g);
}

void game_checkpoint(Game* g) {
    if (g && g->loaded) game_reset(g);
}

void game_reset(Game* g) {
    int alive = 0;
    for (int a = 0; a < g->actor_count; a++) {
        const ActorType* t = game_actor_type(g, a);
        int8_t st = GAME_STATE_ABSENT;
        if (t) {
            int r = scene_rand();
            // States below -64 are alive, with the hit points counted downwards: 3 hit points give
            // -67, and more than 64 would not fit int8_t. The roll is a percentage: with presence
            // 60, r = 20000 gives 61 and the actor stays away, r = 19000 gives 57 and it appears.
            st = int(t->presence) < r * 100 / 32767 ? GAME_STATE_ABSENT : int8_t(-64 - int(t->hit_points));
        }
        g->actor_state[size_t(a)] = st;
        g->actor_anim[size_t(a)] = nullptr;
        if (st < -64) alive++;
    }
    if (g->config.log_level >= 3)
        std::fprintf(stderr, "reset %s:%d alive %d/%d\n", g->archive_name, g->seg_index, alive, g->actor_count);
    std::memset(g->channels, 0, sizeof g->channels);
    std::memset(g->enemy_shots, 0, sizeof g->enemy_shots);
    g->cam_valid = g->cam_have_prev = 0;
    g->dead = g->died = g->countdown = g->countdown_on = 0;
    g->msg = HudMsg{};
    g->warn_pct = 100;
    // Stamps far in the past let the first warning after a reset pass the 44-call gap in
    // hull_warnings at once.
    g->warn_crit = g->warn_low = g->warn_ok = -32768;
    g->hull = 10000;
    g->kills_since_reset = 0;
    g->laser_reserve = g->laser_limit = GAME_LASER_FULL;
    g->shot_hist = 0;
    g->act_ammo = g->act_start;
    g->act_bits = 0;
    g->act_request = 0;
}

void game_set_message(Game* g, int kind, int duration, int on, int off) {
    // Repeating the current kind renews its duration but keeps the blink phase, so a message set
    // every tick still blinks.
    if (kind != g->msg.kind) {
        g->msg.shown = 1;
        g->msg.on_left = g->msg.off_left = 0;
    }
    g->msg.kind = kind;
    g->msg.duration = duration;
    g->msg.on = on;
    g->msg.off = off;
}

int game_type_index(const Game* g, int actor) {
    if (actor < 0 || actor >= g->actor_count) return -1;
    int t = g->actors[size_t(actor)].types[g->config.difficulty];
    return t < g->type_count ? t : -1;
}

const ActorType* game_actor_type(const Game* g, int actor) {
    int t = game_type_index(g, actor);
    return t < 0 ? nullptr : &g->types[size_t(t)];
}

void game_play(Game* g, int clip, int volume, int pan) {
    // 255 means no clip, even with more than 255 sounds loaded. The count rises before the
    // callback is looked at, so silent runs count too.
    if (clip < 0 || clip == 255 || clip >= g->sound_count) return;
    g->stats.sfx++;
    const Sound& s = g->sounds[size_t(clip)];
    if (g->config.sfx) g->config.sfx(g->config.sfx_user, s.data, s.size, volume, pan);
}

int game_pick_sound(const uint8_t* slots, int k) {
    int n = 0;
    // n runs to the last filled slot and is not the number of filled ones: {7, 255, 9} gives n =
    // 3, so about one draw in three lands on the gap and returns 255, silence.
    for (int i = 0; i < k; i++)
        if (slots[i] != 255) n = i + 1;
    if (n == 0) return 255;
    int r = scene_rand() / (32767 / n);
    return slots[r < n ? r : n - 1];
}

int game_size_volume(const ActorType* t, const Sprite* s) {
    int size = std::max<int>(s->width, s->height);
    if (size <= 0 || size >= 30 || t->min_size == 255) return 0;
    // Small pictures sound fainter: size 10 gives -30, size 1 gives -300. The test above keeps
    // size 0 from dividing.
    return -300 / size;
}

int game_actor_pan(const Sprite* s) { return 10 * (s->box[0] + s->width / 2) - 1600; }

// True means the sprite takes part. It also proves that the id is below actor_count, so callers
// index the actor tables by s->id unchecked.
bool game_filtered(const Game* g, const Sprite* s) {
    if (s->kind == SPRITE_KIND_EXTRA) return false;
    if (s->kind == SPRITE_KIND_ACTOR1 && g->seg_type != SEGMENT_COMBAT) return false;
    return game_type_index(g, s->id) >= 0;
}

const PictureGroup* game_group(const Game* g, int kind, int index) {
    if (kind < 0 || kind >= PK_KINDS || index < 0 || index >= int(g->groups[kind].size())) return nullptr;
    return g->groups[kind][size_t(index)].get();
}

void game_widen_box(const ActorType* t, const Sprite* s, int out[4]) {
    static constexpr int kMargin[5] = {0, 1, 2, -1, -2};
    int code = t->box_flags & 63;
    int m = code < 5 ? kMargin[code] : 0;
    int l = s->box[0] - m, r = s->box[2] + m, top = s->box[1] - m, b = s->box[3] + m;
    // A negative margin can turn a small box inside out: columns 10 to 12 with margin -2 give 12
    // and 10, so both edges collapse to the middle, 11.
    if (r < l) l = r = (s->box[0] + s->box[2]) / 2;
    if (b < top) top = b = (s->box[1] + s->box[3]) / 2;
    out[0] = l;
    out[1] = top;
    out[2] = r;
    out[3] = b;
}

void game_poll_input(Game* g, SpriteLayer* layer) {
    if (!g) return;
    if (g->config.input) g->config.input(g->config.input_user, g, layer, &g->input_state);
    g->aim[0] = std::clamp(g->input_state.x, 0, FRAME_W - 1);
    g->aim[1] = std::clamp(g->input_state.y, 0, FRAME_H - 1);
    g->buttons = g->input_state.buttons;
    if ((g->buttons & 7) == 4 || g->input_state.act) {
        g->act_request = 1;
        // act is a one-shot: cleared here, it asks once even when the callback leaves its
        // InputState untouched on the next tick.
        g->input_state.act = 0;
    }
}

InputState game_input(const Game* g) { return g ? g->input_state : InputState{160, 100, 0, 0}; }

void game_look_fire(Game* g, SpriteLayer* layer) {
    if (game_ticking(g)) game_weapon_step(g, layer);
}

void game_set_look(Game* g, const LookRecord* look) {
    if (g && look) g->look = *look;
}

const LookRecord* game_look(const Game* g) { return g ? &g->look : nullptr; }

HudState* game_hud(Game* g) { return g ? &g->hud_state : nullptr; }

void game_set_hud(Game* g, int look) {
    if (!g) return;
    g->config.hud = look;
    g->hud_state = HudState{};
}

int game_act_ammo(const Game* g) { return g ? g->act_ammo : 0; }

void game_set_act_ammo(Game* g, int n) {
    if (!g) return;
    g->act_ammo = n;
    g->act_display = n > 0 ? n + 5 : 0;
}

int game_branch_pending(const Game* g) { return g && g->branch != 0; }

int game_take_branch(Game* g, int* branch) {
    if (!g || g->branch == 0) return 0;
    *branch = g->branch;
    g->branch = 0;
    return 1;
}

void game_fill_state(const Game* g, PlayerState* s) {
    *s = PlayerState{};
    s->hull = g->hull;
    s->kills = g->kills_since_reset;
    s->aim_x = g->aim[0];
    s->aim_y = g->aim[1];
    if (g->loaded) {
        // Borrowed, not copied: the pointer shows later ticks' states and lasts only as long as
        // the Game's actor table.
        s->states = g->actor_state.data();
        s->count = g->actor_count;
    }
}

const GameStats* game_stats(const Game* g) {
    static const GameStats none{};
    return g ? &g->stats : &none;
}

void game_print_stats(const Game* g, FILE* out) {
    const GameStats& s = *game_stats(g);
    std::fprintf(out,
                 "stats: kills %ld (ACT %ld), shots %ld, hits %ld, ACT fired %ld, enemy shots %ld, damage taken %ld "
                 "(%.1f bars), deaths %ld, heat lockouts %ld, sfx %ld\n",
                 (long)s.kills, (long)s.act_kills, (long)s.shots, (long)s.hits, (long)s.act_fired,
                 (long)s.enemy_shots, (long)s.damage, double(s.damage) / 10000.0, (long)s.deaths, (long)s.lockouts,
                 (long)s.sfx);
}

int game_weapon(const Game* g) {
    if (!game_ticking(g)) return -1;
    const PictureGroup* w = game_group(g, PK_WEAPON, g->seg.weapon_group);
    return w && w->count > 0 ? g->seg.weapon : -1;
}
int game_heat(const Game* g) { return g ? g->laser_reserve : 0; }
int game_charge_count(const Game* g) { return g ? g->burst : 0; }
int game_act_ready(const Game* g) { return g && g->act_ammo > 0 && g->act_bits == 0; }
int game_shot_hist(const Game* g) { return g ? g->shot_hist : 0; }
