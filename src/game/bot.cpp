// The built-in input callbacks: the aiming and firing robot of attract mode
// and unattended runs, and the two fixed inputs --idle and --spray.
#include <algorithm>
#include <cstdlib>

#include "game/game.h"

namespace {

constexpr int kMaxTargets = 64;

// Inverts fl_control: it places the pointer where one step would cover the whole distance, and the
// clamp spreads longer ones over several steps. In mode 1 a window 30 units right and 10 up gives
// (220, 80).
void aim_at_window(const LookRecord& look, InputState* in) {
    int dyaw = look.window_yaw - look.yaw;
    if (dyaw > 1248) dyaw -= 2496;
    else if (dyaw < -1248) dyaw += 2496;
    int dpitch = look.window_pitch - look.pitch;
    int x, y;
    if (look.mode == 2 || look.mode == 3) {
        int k = look.mode == 2 ? 27 : 16;
        x = 160 + int(dyaw * 360.0 / 2496.0 * k);
        y = 100 - int(dpitch * 360.0 / 2496.0 * k);
    } else {
        x = 160 + 2 * dyaw;
        y = 2 * (50 - dpitch);
    }
    in->x = std::clamp(x, 0, 319);
    in->y = std::clamp(y, 0, 199);
    in->buttons = look.in_window && look.can_pick ? 1 : 0;
}

// Moves at most 16 pixels per call and stops at the goal without overshooting.
int towards(int v, int goal) {
    if (v < goal) return std::min(goal, v + 16);
    return std::max(goal, v - 16);
}

}  // namespace

void input_bot(void* user, Game* game, SpriteLayer* layer, InputState* in) {
    // user must point to a BotMemory that lasts between calls. The pointer position in the input
    // record is carried over too, as the drift to the centre starts from it.
    BotMemory& mem = *static_cast<BotMemory*>(user);
    in->act = 0;
    GameTarget targets[kMaxTargets];
    int n = game_targets(game, layer, targets, kMaxTargets);
    const GameTarget* best = nullptr;
    int usable = 0;
    for (int i = 0; i < n; i++) {
        if (targets[i].avoid) continue;
        usable++;
        // The strict comparison keeps the earlier target when distances are equal.
        if (!best || targets[i].distance < best->distance) best = &targets[i];
    }
    const LookRecord* look = game_look(game);
    // An available window pick comes before shooting; otherwise the view is steered only when
    // there is nothing to shoot.
    if (look && look->active && look->default_window >= 0 && !look->turning && (!best || look->can_pick)) {
        aim_at_window(*look, in);
        return;
    }
    if (!best) {
        in->buttons = 0;
        in->x = towards(in->x, 160);
        in->y = towards(in->y, 100);
        return;
    }
    in->x = best->x;
    in->y = best->y;
    if (usable > 2 && game_act_ready(game)) {
        in->buttons = 4;
        return;
    }
    bool fire = false;
    switch (game_weapon(game)) {
    case 0: {
        int h = game_heat(game);
        // Two thresholds prevent flickering: firing stops at 11 or below and resumes at 150, so a
        // reading of 80 fires or waits depending on mem.cooling.
        if (h <= 11) {
            mem.cooling = 1;
        } else if (mem.cooling) {
            fire = h >= 150;
            if (fire) mem.cooling = 0;
        } else {
            fire = true;
        }
        break;
    }
    case 3:
    case 5:
        fire = game_charge_count(game) <= 5;
        break;
    case -1:
        break;
    default:
        // Presses for one call and releases on the next, and makes no new press while
        // game_shot_hist is non-zero.
        if (mem.tap) {
            mem.tap = 0;
        } else if (game_shot_hist(game) != 0) {
            mem.tap = 0;
        } else {
            mem.tap = 1;
            fire = true;
        }
        break;
    }
    in->buttons = fire ? 1 : 0;
}

void input_idle(void*, Game*, SpriteLayer*, InputState* in) { *in = InputState{160, 100, 0, 0}; }

void input_spray(void*, Game*, SpriteLayer*, InputState* in) { *in = InputState{160, 100, 1, 0}; }
