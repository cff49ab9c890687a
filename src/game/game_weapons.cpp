// The player's side of the fight: the weapon step (laser heat and lockout,
// single-shot and burst weapons, the ACT weapon), shots and their hit tests,
// kills with their explosions, and the target list the bot aims with.
#include <algorithm>
#include <climits>

#include "data/random.h"
#include "game/game_internal.h"

namespace {

// Runs the player's weapons once per tick and lists targets to aim at. game_weapon_step saves a
// snapshot, moves the ACT weapon on, then advances the ring and either shoots or clears the new
// slot according to the weapon's rule. Both weapons work on actor_state: values below -64 are
// alive, a hit adds one, and reaching -64 is a kill, which also picks an explosion. The ring slots
// hold where recent shots went and shot_hist holds when, one bit per tick, and the firing rules
// read that history back. game_targets changes nothing.
int layer_count(const SpriteLayer* layer) { return layer ? std::clamp(layer->count, 0, SPRITE_MAX_PER_LAYER) : 0; }

// Alive, marked as a target, of a shootable kind.
bool shootable(const Game* g, const Sprite* s) {
    // A state of -67 takes three hits: -66 and -65 are wounds, -64 kills. The id indexes the table
    // unchecked here, so callers run game_filtered first.
    if (g->actor_state[size_t(s->id)] >= -64 || !(s->flags & (1u << 31))) return false;
    return s->kind == SPRITE_KIND_ACTOR2 || (s->kind == SPRITE_KIND_ACTOR1 && g->seg_type == SEGMENT_COMBAT);
}

void laser_gain(Game* g) {
    int r = g->laser_reserve + 1;
    if (r > g->laser_limit) r = g->laser_limit;
    // Zero is skipped: a locked-out reserve that climbs from -1 jumps straight to the limit, so
    // the laser comes back full.
    if (r == 0) r = g->laser_limit;
    g->laser_reserve = r;
}

// Needs advance_ring first, as ring_index starts at -1. With hit at 0, a later miss cannot copy
// this slot in shoot.
void clear_slot(Game* g) {
    ShotSlot& s = g->ring[g->ring_index];
    s.hit = 0;
    s.live = 0;
}

void advance_ring(Game* g, int K) {
    g->ring_index = (g->ring_index + 1) % K;
    // A shot enters at bit K - 1 and falls out after K ticks: for K = 4 the history reads 8, 4, 2,
    // 1, 0. Zero therefore means no shot in the last K ticks.
    g->shot_hist >>= 1;
}

void overheat(Game* g) {
    // While locked out the laser gains 2 per tick, so -120 reaches the limit on the 60th tick and
    // the ready message comes on the 61st.
    g->laser_reserve = -120;
    game_set_message(g, HUD_MSG_OVERHEAT, -1000, 5, 5);
    game_play(g, g->seg.overheat_sound, 0, 0);
    g->stats.lockouts++;
    g->overheated = 1;
    if (g->config.log_level >= 1) std::fprintf(stderr, "game: LASER OVERHEAT (frame %ld)\n", (long)g->tick);
}

}  // namespace

// Walks the picture's run-length stream. A negative byte -k is followed by k literal pixels, a
// positive one skips k columns, and a zero is followed by a 16-bit row step, high byte first, that
// returns to the left edge. Rows count upwards from s->y. With s->x = 10, the bytes 5, -3 put
// literals at columns 15 to 17, so x = 16 hits and x = 12 misses. A stream that ends early is a
// miss.
int game_hit_pixel(const Sprite* s, int x, int row) {
    if (!s->data || s->size == 0) return 0;
    const int8_t* p = reinterpret_cast<const int8_t*>(s->data);
    const size_t n = size_t(s->size);
    size_t i = 0;
    int r = s->y, c = s->x;
    // Skip to the row to test.
    if (row > s->y) {
        while (r < row) {
            if (i >= n) return 0;
            int k = p[i++];
            if (k < 0) {
                // Literal pixels are jumped over so that their values are not read as control
                // bytes; column skips need no action until the wanted row is reached.
                i += size_t(-k);
            } else if (k == 0) {
                if (i + 2 > n) return 0;
                int a = int(uint8_t(p[i])) << 8 | uint8_t(p[i + 1]);
                i += 2;
                r += a;
                c = s->x;
                if (a != 0 && r == s->y + s->height) return 0;
            }
        }
    }
    // Test the row.
    while (i < n) {
        int k = p[i++];
        if (k < 0) {
            int len = -k;
            if (c <= x && x <= c + len) return 1;
            c += len;
            i += size_t(len);
        } else if (k > 0) {
            c += k;
            // Runs go left to right, so once the column has passed x no later run in this row can
            // cover it.
            if (c > x) return 0;
        } else {
            if (i + 2 > n) return 0;
            int a = int(uint8_t(p[i])) << 8 | uint8_t(p[i + 1]);
            i += 2;
            // A row step other than zero ends the tested row without a hit; a zero step goes on in
            // the same row.
            if (a != 0) return 0;
        }
    }
    return 0;
}

namespace {

// Prefers groups whose value lies between the picture's larger side and twice that. For size 40
// and values 30, 50, 70, 90, the choice is random between 50 and 70; with 30 and 90 it is 90, the
// closest larger one; with 20 and 30 it is 30, the largest.
void pick_explosion(Game* g, const Sprite* s) {
    const ActorType* t = game_actor_type(g, s->id);
    if (!t) return;
    const PictureGroup* chosen = nullptr;
    int size = std::max<int>(s->width, s->height);
    int e = std::min<int>(t->explosion_count, 20);
    const PictureGroup* cands[8];
    int nc = 0;
    for (int i = 0; i < e && nc < 8; i++) {
        const PictureGroup* G = game_group(g, PK_EXPLOSION, t->explosions[i]);
        if (G && size < G->value && G->value < 2 * size) cands[nc++] = G;
    }
    if (nc == 1) {
        chosen = cands[0];
    } else if (nc > 1) {
        // The random stream is drawn from only when there are several candidates, so the choice of
        // explosion affects later random results.
        chosen = cands[scene_rand() % nc];
    } else if (e > 0) {
        int best = INT_MAX;
        for (int i = 0; i < e; i++) {
            const PictureGroup* G = game_group(g, PK_EXPLOSION, t->explosions[i]);
            if (G && G->value > size && G->value - size < best) {
                best = G->value - size;
                chosen = G;
            }
        }
        if (!chosen) {
            int top = 0;
            for (int i = 0; i < e; i++) {
                const PictureGroup* G = game_group(g, PK_EXPLOSION, t->explosions[i]);
                if (G && G->value > 0 && G->value > top) {
                    top = G->value;
                    chosen = G;
                }
            }
        }
    }
    // May store null when no listed group qualifies; shoot checks for that before reading count.
    g->actor_anim[size_t(s->id)] = chosen;
}

// Fires one shot at the aim and records it in the current ring slot, so advance_ring must have run
// this tick. K is the ring length in use and D the kill delay.
void shoot(Game* g, SpriteLayer* layer, int K, int D) {
    game_play(g, g->seg.shot_sound, -80, 0);
    g->fired_now = 1;
    g->stats.shots++;
    g->shot_aim[0] = g->aim[0];
    g->shot_aim[1] = g->aim[1];
    int ax = g->aim[0], ay = g->aim[1];
    ShotSlot& slot = g->ring[g->ring_index];
    int hit_actor = -1;
    // In free-look segments the pictures' boxes are those that the free-look
    // objects were given for this tick (fl_fixup_objects), so hits on the
    // objects of a panorama go through the same box test.
    for (int i = layer_count(layer) - 1; i >= 0; i--) {
        Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s) || !shootable(g, &s)) continue;
        const ActorType* t = game_actor_type(g, s.id);
        if (t->min_size > 253) continue;
        int box[4];
        game_widen_box(t, &s, box);
        if (ax < box[0] || ax > box[2] || ay < box[1] || ay > box[3]) continue;
        // Types with this flag need the aim on a picture pixel, not just in the box. row_base - ay
        // turns a frame row, counted downwards, into a picture row, counted upwards.
        if ((t->box_flags & 0x80) && g->seg_type != SEGMENT_FREELOOK && !game_hit_pixel(&s, ax, g->seg.row_base - ay)) continue;
        int8_t& st = g->actor_state[size_t(s.id)];
        st = int8_t(st + 1);
        if (st < -64) {
            game_play(g, game_pick_sound(t->wound_sounds, 2), game_size_volume(t, &s), game_actor_pan(&s));
        } else {
            // With D from 0 to 64 the state lands in -64 to 0, which shootable refuses, so the
            // actor cannot be killed twice.
            st = int8_t(-D);
            g->kills_since_reset++;
            g->stats.kills++;
            pick_explosion(g, &s);
            if (g->config.log_level >= 2)
                std::fprintf(stderr, "game: %s:%d (type %d) frame %ld kill actor %d at %d,%d\n", g->archive_name,
                             g->seg_index, g->seg_type, (long)g->tick, s.id, ax, ay);
        }
        hit_actor = s.id;
        break;
    }
    if (hit_actor >= 0) {
        slot = ShotSlot{g->shot_aim[0], g->shot_aim[1], 1, 1, hit_actor};
        g->stats.hits++;
    } else {
        slot = ShotSlot{g->shot_aim[0], g->shot_aim[1], 0, 1, -1};
    }
    g->shot_hist |= 1 << (K - 1);
    // A miss just after a hit takes over the previous slot, place included, while that actor's
    // state is negative or its explosion is in its early part. With K = 8 and 40 pictures, state 5
    // qualifies (8 < 15) and state 12 does not (8 < 8). The hit count is not raised.
    if (hit_actor < 0 && K > 1) {
        const ShotSlot& P = g->ring[g->ring_index == 0 ? K - 1 : g->ring_index - 1];
        if (P.hit && P.actor >= 0 && P.actor < g->actor_count) {
            int st = g->actor_state[size_t(P.actor)];
            const PictureGroup* G = g->actor_anim[size_t(P.actor)];
            if (st < 0 || (st <= 126 && G && K < G->count / 2 - st)) slot = P;
        }
    }
}

// Finds the closest target and also hits it. Returns 1 and sets hx and hy only on a kill; a wound
// returns 0 and leaves them alone.
int nearest_target(Game* g, SpriteLayer* layer, int x, int y, int* hx, int* hy) {
    Sprite* best = nullptr;
    // Squared distance, so a target centre must be less than 80 pixels away: an offset of 48 by 64
    // gives exactly 6400 and is left out.
    int64_t best_d = 6400;
    int bx = 0, by = 0;
    for (int i = 0; i < layer_count(layer); i++) {
        Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s) || !shootable(g, &s)) continue;
        const ActorType* t = game_actor_type(g, s.id);
        int m = t->min_size;
        if (m > 253 || !(s.width >= m || s.height >= m)) continue;
        int cx = (s.box[0] + s.box[2]) / 2, cy = (s.box[1] + s.box[3]) / 2;
        int64_t d = int64_t(cx - x) * (cx - x) + int64_t(cy - y) * (cy - y);
        if (d < best_d) {
            best_d = d;
            best = &s;
            bx = cx;
            by = cy;
        }
    }
    if (!best) return 0;
    const ActorType* t = game_actor_type(g, best->id);
    int8_t& st = g->actor_state[size_t(best->id)];
    st = int8_t(st + 1);
    if (st < -64) {
        game_play(g, game_pick_sound(t->wound_sounds, 2), game_size_volume(t, best), game_actor_pan(best));
        return 0;
    }
    st = -1;
    g->kills_since_reset++;
    g->stats.kills++;
    g->stats.act_kills++;
    pick_explosion(g, best);
    *hx = bx;
    *hy = by;
    return 1;
}

void act_step(Game* g, SpriteLayer* layer) {
    g->act_bits >>= 1;
    g->shot_aim[0] = g->aim[0];
    g->shot_aim[1] = g->aim[1];
    const PictureGroup* act = game_group(g, PK_WEAPON, 1);
    // act_bits holds a single bit while the projectile flies, so a new one waits until it has been
    // shifted out.
    if (act && g->act_request && g->act_bits == 0) {
        int n = act->count;
        if (n > 0 && g->act_ammo > 0) {
            g->act_bits = 1 << std::min(n - 1, 30);
            game_play(g, g->seg.act_sound, -80, 0);
            g->act_shot = ShotSlot{g->aim[0], g->aim[1], 0, 1, -1};
            g->act_hits = 0;
            g->act_ammo--;
            g->stats.act_fired++;
        }
    }
    // The request is dropped whether or not it fired, so pressing during a flight does not queue a
    // second launch.
    g->act_request = 0;
    if (g->act_bits == 8192) {
        g->flash = 0;
        g->shake = 20;
    }
    bool attempt = false;
    // True in the last nine ticks of flight, bits 256 down to 1. With 20 pictures the launch bit
    // is 2^19, the shake starts 6 ticks later and the attempts 11 ticks after launch. The timer
    // lets attempts run on shortly after the bit is gone.
    if (g->act_bits >= 1 && g->act_bits <= 511 && !g->act_hit_now) {
        if (g->act_timer == 0) g->act_timer = 6;
        attempt = true;
    } else if (g->act_timer > 0 && !g->act_hit_now) {
        attempt = true;
    }
    if (attempt) {
        int hx = 0, hy = 0;
        int k = nearest_target(g, layer, g->act_shot.x, g->act_shot.y, &hx, &hy);
        // After a first kill, a failed try at the shot's place is followed by one around that
        // kill, so nearby actors can fall too. A wound counts as failed here, so both calls may
        // land a hit in one tick.
        if (!k && g->act_hits > 0) k = nearest_target(g, layer, g->act_target[0], g->act_target[1], &hx, &hy);
        if (k) {
            g->act_hit_now = 1;
            if (g->act_hits == 0) {
                g->act_target[0] = hx;
                g->act_target[1] = hy;
            }
            g->act_hits++;
        }
    } else {
        // Reached on the tick after a kill, which is thus a pause before the next attempt.
        g->act_hit_now = 0;
    }
    if (g->act_timer > 0) g->act_timer--;
    g->act_display = g->act_ammo > 0 ? g->act_ammo + 5 : 0;
}

}  // namespace

void game_weapon_step(Game* g, SpriteLayer* layer) {
    // Taken before act_step, which shifts act_bits and overwrites shot_aim, so the snapshot shows
    // the state the previous tick left.
    WeaponSnapshot& w = g->wsnap;
    w.valid = 1;
    w.shot_hist = g->shot_hist;
    w.ring_index = g->ring_index;
    w.shot_aim_x = g->shot_aim[0];
    std::copy(std::begin(g->ring), std::end(g->ring), w.ring);
    w.act_bits = g->act_bits;
    w.act_shot = g->act_shot;

    act_step(g, layer);

    const PictureGroup* W = game_group(g, PK_WEAPON, g->seg.weapon_group);
    if (!W || W->count <= 0) return;
    int K = std::min(W->count, GAME_RING);
    // The last weapon's ring may have been longer; the index is pulled back into the current one.
    if (g->ring_index >= K) g->ring_index = K - 1;
    int D = g->seg.kill_delay;
    bool down = (g->buttons & 1) != 0;
    switch (g->seg.weapon) {
    case 0: {
        laser_gain(g);
        if (g->overheated && g->laser_reserve >= 0) {
            game_set_message(g, HUD_MSG_READY, 30, 30, 0);
            game_play(g, g->seg.ready_sound, 0, 0);
            g->overheated = 0;
        }
        advance_ring(g, K);
        // An idle tick gains 2 in all. A shot needs at least 2 in reserve.
        if (!down || g->laser_reserve <= 1) {
            laser_gain(g);
            clear_slot(g);
            break;
        }
        shoot(g, layer, K, D);
        // Masks the three newest history bits: 224 for K = 8, 3 for K = 2. Three shots in a row
        // cost 4 extra, so steady fire nets -5 per tick, or -3 on difficulty 1, after the gain of
        // 1.
        int M = K >= 3 ? 7 << (K - 3) : 7 >> (3 - K);
        if ((g->shot_hist & M) == M) g->laser_reserve -= 4;
        if (g->config.difficulty != 1) g->laser_reserve -= 2;
        if (g->laser_reserve <= 0) overheat(g);
        break;
    }
    case 1:
    case 2:
    case 4:
        advance_ring(g, K);
        if (down) {
            // One shot per press: the trigger must be released, and it is made ready only when the
            // last shot has left the history.
            if (g->trigger_ready && g->shot_hist == 0) {
                g->trigger_ready = 0;
                shoot(g, layer, K, D);
            } else {
                clear_slot(g);
            }
        } else {
            if (g->shot_hist == 0) g->trigger_ready = 1;
            clear_slot(g);
        }
        break;
    default:
        advance_ring(g, K);
        if (!down) {
            g->charge_armed = 1;
            g->burst = 0;
            g->charge_ticks++;
            clear_slot(g);
        } else if (g->charge_armed && g->charge_ticks > 0) {
            // Held down, it fires every second tick, since a shot sets charge_ticks to 0 and the
            // next tick raises it to 1.
            g->burst++;
            g->charge_ticks = 0;
            shoot(g, layer, K, D);
            // The seventh shot of one press locks the weapon. It needs a release to arm it again
            // and 31 ticks to bring charge_ticks from -30 to 1. Releasing earlier resets burst.
            if (g->burst == 7) {
                game_set_message(g, HUD_MSG_OVERHEAT, 20, 2, 3);
                game_play(g, g->seg.overheat_sound, 0, 0);
                g->stats.lockouts++;
                g->charge_armed = 0;
                g->charge_ticks = -30;
            }
        } else {
            g->charge_ticks++;
            clear_slot(g);
        }
        break;
    }
}

int game_targets(const Game* cg, const SpriteLayer* layer, GameTarget* out, int max) {
    if (!game_ticking(cg) || !layer || max <= 0 || !out) return 0;
    const Game* g = cg;
    int count = 0;
    for (int i = 0; i < layer_count(layer) && count < max; i++) {
        const Sprite& s = layer->sprites[i];
        if (!game_filtered(g, &s) || !game_targetable(g, &s, 1)) continue;
        if (s.box[0] == 0 && s.box[1] == 0 && s.box[2] == 0 && s.box[3] == 0) continue;
        const ActorType* t = game_actor_type(g, s.id);
        int box[4];
        game_widen_box(t, &s, box);
        int x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2;
        // For types tested by pixel the box centre may be a hole that shoot would miss, so the aim
        // moves to the nearest pixel that counts as a hit.
        if ((t->box_flags & 0x80) && g->seg_type != SEGMENT_FREELOOK) {
            int64_t best = INT64_MAX;
            int bx = 0, by = 0;
            // Pixels outside the frame could not be aimed at anyway.
            for (int row = std::max(box[1], 0); row <= std::min(box[3], FRAME_H - 1); row++)
                for (int col = std::max(box[0], 0); col <= std::min(box[2], FRAME_W - 1); col++) {
                    int64_t d = int64_t(col - x) * (col - x) + int64_t(row - y) * (row - y);
                    // Comparing the distance first spares the stream walk for pixels that could
                    // not improve the result.
                    if (d < best && game_hit_pixel(&s, col, g->seg.row_base - row)) {
                        best = d;
                        bx = col;
                        by = row;
                    }
                }
            // No pixel inside the frame can be hit, so the target is not listed.
            if (best == INT64_MAX) continue;
            x = bx;
            y = by;
        }
        if (x < 0 || x >= FRAME_W || y < 0 || y >= FRAME_H) continue;
        int ti = game_type_index(g, s.id);
        out[count++] = GameTarget{x, y, s.width, s.height, g->actor_dist[size_t(s.id)], s.id, g->type_avoid[size_t(ti)]};
    }
    return count;
}
