// Free-look camera and panorama texture: tiles, the pose, direct control in
// the three look modes, the look-pick turn and the automatic turn.
#include "freelook/freelook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/bytes.h"
#include "data/cinepak.h"

namespace {

constexpr int HALF_TURN = FL_TURN / 2;
constexpr int PITCH_LIMIT = 624;

// The remainder in C++ keeps the sign of yaw, so a negative result needs one more turn added: -100
// becomes 2396.
int norm_yaw(int yaw) {
    yaw %= FL_TURN;
    return yaw < 0 ? yaw + FL_TURN : yaw;
}

// Picks the shorter way round: from yaw 100 to 2400 the difference 2300 becomes -196. It corrects
// by one turn at most, so both yaws should already lie within 0 .. 2495.
int wrap_delta(int d) {
    if (d > HALF_TURN) d -= FL_TURN;
    if (d < -HALF_TURN) d += FL_TURN;
    return d;
}

int clamp_pitch(int p) { return std::clamp(p, -PITCH_LIMIT, PITCH_LIMIT); }

double to_deg(int units) { return units * 360.0 / FL_TURN; }
int to_units(double deg) { return (int)std::lround(deg * FL_TURN / 360.0); }

// Flight with banking: the camera banks by four times the turn rate and sways
// gently while the pointer rests near the centre column.
void control_flight(FreeLook* fl, int dx, int y) {
    double rate = dx / 27.0;
    double yaw = std::fmod(to_deg(fl->yaw) + rate, 360.0);
    if (yaw < 0) yaw += 360.0;
    // The integer division gives a dead zone: within 26 rows of the centre the pitch stays as it
    // is.
    double pitch = std::clamp((100 - y) / 27 + to_deg(fl->pitch), -90.0, 90.0);
    double roll = to_deg(fl->roll);
    double target = 4 * rate;
    double out;
    if (rate > 0.5 || rate < -0.5) {
        // Leaving an established sway holds the roll for one step, then bank_ramp closes a growing
        // share of the gap, 1/15 at r = 14 up to 14/15 at r = 1.
        if (fl->sway_phase >= 16) {
            fl->sway_phase = 0;
            fl->bank_ramp = 14;
            out = roll;
        } else {
            fl->sway_phase = 0;
            if (fl->bank_ramp != 0) {
                int r = fl->bank_ramp--;
                out = roll + (target - roll) * (15 - r) / 15;
            } else if (fl->ctl_count == 0) {
                fl->ctl_count = 1;
                fl->ctl_roll0 = roll;
                out = roll + (target - roll) / 16;
            } else {
                fl->ctl_count++;
                // Each step adds a sixteenth of the gap measured from ctl_roll0, not from the
                // current roll, so a steady target is approached evenly; from step 16 the roll
                // equals the target.
                out = fl->ctl_count > 15 ? target : roll + (target - fl->ctl_roll0) / 16;
            }
        }
    } else {
        if (fl->sway_phase == 0) {
            double c = roll / 5;
            // Enters the cosine near the angle that gives the present roll, so the sway continues
            // from there: roll 0 gives 90 + 3 = 93. The ratio is tested first because acos is
            // undefined outside -1 .. 1, and the added 3 keeps the phase from being 0, which means
            // no sway.
            fl->sway_phase = (c >= -1 && c <= 1) ? (int)(std::acos(c) * 180.0 / M_PI) + 3 : 3;
        } else {
            fl->sway_phase += 3;
        }
        if (fl->ctl_count == 0) {
            fl->ctl_count = 1;
            fl->ctl_roll0 = roll;
            out = roll + (target - roll) / 16;
        } else {
            fl->ctl_count++;
            if (fl->ctl_count <= 15) {
                out = roll + (target - fl->ctl_roll0) / 16;
            } else {
                double a = fl->sway_phase < 30 ? fl->sway_phase / 6.0 : 5.0;
                out = a * std::cos(fl->sway_phase * M_PI / 180.0);
            }
        }
    }
    fl->yaw = to_units(yaw);
    fl->pitch = to_units(pitch);
    fl->roll = to_units(out);
}

// Yaw speeds up as the view tilts, since a turn moves the picture less there; the 0.5 floor limits
// this to double. The yaw step is cut to whole degrees, so at level pitch dx = 40 gives 2.5 and
// turns 2. Roll follows the pointer directly, without easing.
void control_steer(FreeLook* fl, int dx, int y) {
    double pitch = std::clamp((100 - y) / 16 + to_deg(fl->pitch), -50.0, 60.0);
    double c = std::max(std::cos(pitch * M_PI / 180.0), 0.5);
    double yaw = to_deg(fl->yaw) + std::trunc((dx / 16.0) / c);
    fl->yaw = to_units(yaw);
    fl->pitch = to_units(pitch);
    fl->roll = to_units(dx / 16.0);
}

// Steps an eased turn may need for a distance in degrees.
int ease_steps(double deg) {
    static constexpr double bounds[] = {0, 6, 12, 20, 30, 42, 56, 72, 90, 110, 132, 156};
    for (int i = 0; i < 12; i++)
        if (deg <= bounds[i]) return 2 * i;
    return 22 + (int)std::ceil((deg - 156) / 12);
}

uint32_t* new_texture() { return (uint32_t*)std::calloc((size_t)FL_TEX_W * FL_TEX_H, sizeof(uint32_t)); }

}  // namespace

int fl_init(FreeLook* fl, bool texture) {
    // Pointers already in the object are overwritten, not released, so an object in use must go
    // through fl_free first.
    std::memset(fl, 0, sizeof *fl);
    if (texture && !(fl->tiles = new_texture())) return -1;
    fl->fov = 15360;
    fl->mode = 1;
    fl->highest_level = 1;
    return 0;
}

void fl_free(FreeLook* fl) {
    if (!fl) return;
    std::free(fl->tiles);
    std::free(fl->save_buf);
    cinepak_free(fl->tile_decoder);
    delete fl->tile_decoder;
    std::memset(fl, 0, sizeof *fl);
}

int fl_load_tile(FreeLook* fl, int index, const uint8_t* slot, size_t slot_size) {
    // 78 bytes are the length word, the 64 unused bytes and the first 10 bytes of the frame, which
    // makes the size fields below readable.
    if (index < 0 || index >= FL_TILES || slot_size < 78) return -1;
    if (!fl->check_only && !fl->tiles && !(fl->tiles = new_texture())) return -1;
    uint32_t len = le_u32(slot);
    // The sum is made in 64 bits because a length near the 32-bit maximum would wrap to a small
    // number and pass.
    if (len < 10 || (uint64_t)len + 68 > slot_size) return -1;
    const uint8_t* frame = slot + 68;
    int w = be_u16(frame + 4), h = be_u16(frame + 6);
    if (w != 128 || h != 128) return -1;
    // One decoder serves every tile: allocating its 32 strips of codebooks
    // per tile would cost more than decoding the tile.
    if (!fl->tile_decoder) {
        auto* dec = new (std::nothrow) CinepakDecoder{};
        if (!dec) return -1;
        if (cinepak_init(dec, 128, 128) != 0) {
            delete dec;
            return -1;
        }
        // check_only is copied only when the decoder is made, so it has to be set before the first
        // tile is loaded.
        dec->check_only = fl->check_only;
        fl->tile_decoder = dec;
    } else if (cinepak_restart(fl->tile_decoder) != 0) {
        return -1;
    }
    CinepakDecoder* dec = fl->tile_decoder;
    int rc = cinepak_decode(dec, frame, len);
    // Copied only after a successful decode, which keeps the old tile on failure. A tile is as
    // wide as the texture, so one copy fills its rows; tile 0 lands at row 95 * 128 = 12160.
    if (rc == 0 && !fl->check_only)
        std::memcpy(fl->tiles + (size_t)(FL_TILES - 1 - index) * 128 * FL_TEX_W, dec->picture,
                    (size_t)128 * 128 * sizeof(uint32_t));
    return rc == 0 ? 0 : -1;
}

void fl_view_set(FreeLook* fl, int yaw, int pitch, int roll) {
    fl->yaw = yaw;
    fl->pitch = pitch;
    fl->roll = roll;
    // Without this the next flight step would blend from the roll of the pose just replaced.
    fl->ctl_count = 0;
    fl->sway_phase = 0;
    fl->bank_ramp = 0;
    fl->ctl_roll0 = 0;
}

void fl_view_clamp(FreeLook* fl) {
    fl->pitch = clamp_pitch(fl->pitch);
    fl->yaw = norm_yaw(fl->yaw);
}

void fl_control(FreeLook* fl, const int32_t xy[2]) {
    int dx = xy[0] - 160, y = xy[1];
    if (fl->mode == 2) {
        control_flight(fl, dx, y);
    } else if (fl->mode == 3) {
        control_steer(fl, dx, y);
    } else {
        // Mode 1 moves in view units, half the pointer's offset: x = 200 turns by 20. The roll is
        // left alone.
        fl->yaw += std::clamp(dx / 2, -80, 80);
        fl->pitch += (100 - y) / 2;
    }
    fl_view_clamp(fl);
}

// Clearing the counters and flags is enough, because the stored targets and differences are
// written again when a turn starts.
void fl_turn_reset(FreeLook* fl) {
    fl->turn_total = 0;
    fl->turn_left = 0;
    fl->auto_on = 0;
    fl->ease_on = 0;
}

int fl_turn_begin(FreeLook* fl, int yaw, int pitch, int roll4, int frames_left) {
    bool eased = fl->mode == 2 || fl->mode == 3;
    int len;
    if (eased) {
        // Taking the remainder leaves a multiple of 5 frames after the turn, or of 15 in mode 1:
        // with 47 left the lengths are 7 and 17. frames_left must not be negative.
        len = frames_left % 5 + 5;
    } else {
        len = frames_left % 15;
        if (len < 5) len += 15;
    }
    fl->turn_total = fl->turn_left = len;
    fl->turn_yaw = yaw;
    fl->turn_pitch = pitch;
    fl->turn_dyaw = wrap_delta(yaw - fl->yaw);
    fl->turn_dpitch = pitch - fl->pitch;
    if (eased) {
        fl->turn_roll = roll4 / 4;
        fl->turn_droll = fl->turn_roll - fl->roll;
    } else {
        fl->turn_roll = fl->roll;
        fl->turn_droll = 0;
    }
    return len;
}

int fl_turn_step(FreeLook* fl) {
    if (fl->turn_left <= 0) return 0;
    int r = --fl->turn_left;
    int total = fl->turn_total;
    // Works back from the target by the share still to go, so rounding does not build up and r = 0
    // lands exactly on it. The product is 64-bit to avoid overflow.
    fl->yaw = norm_yaw(fl->turn_yaw - (int)((int64_t)fl->turn_dyaw * r / total));
    fl->pitch = clamp_pitch(fl->turn_pitch - (int)((int64_t)fl->turn_dpitch * r / total));
    fl->roll = fl->turn_roll - (int)((int64_t)fl->turn_droll * r / total);
    return r;
}

int fl_auto_turn(FreeLook* fl, int yaw, int pitch, int roll4, int frames_left) {
    int f = std::max(frames_left, 0);
    if (fl->mode != 2 && fl->mode != 3) {
        // The target and distance are taken on the first call only; later arguments yaw and pitch
        // are ignored until fl_turn_reset.
        if (!fl->auto_on) {
            fl->auto_yaw = yaw;
            fl->auto_pitch = pitch;
            fl->auto_dyaw = wrap_delta(yaw - fl->yaw);
            fl->auto_dpitch = pitch - fl->pitch;
            fl->auto_len = std::max(frames_left, 1);
            fl->auto_on = 1;
        }
        fl->yaw = norm_yaw(fl->auto_yaw - (int)((int64_t)fl->auto_dyaw * f / fl->auto_len));
        fl->pitch = clamp_pitch(fl->auto_pitch - (int)((int64_t)fl->auto_dpitch * f / fl->auto_len));
        return 1;
    }
    if (!fl->ease_on) {
        int dyaw = wrap_delta(yaw - fl->yaw), dpitch = pitch - fl->pitch;
        int need = std::max(ease_steps(std::fabs(to_deg(dyaw))), ease_steps(std::fabs(to_deg(dpitch))));
        // Leaves the camera to the pointer while there is time to spare. A 90 degree turn needs 16
        // steps, so it begins once frames_left is down to 16.
        if (need < frames_left) return 0;
        fl->ease_len = frames_left + 1;
        fl->ease_yaw0 = fl->yaw;
        fl->ease_pitch0 = fl->pitch;
        fl->ease_roll0 = fl->roll;
        fl->ease_dyaw = dyaw;
        fl->ease_dpitch = dpitch;
        fl->ease_droll = roll4 / 4 - fl->roll;
        fl->ease_on = 1;
    }
    double t = (double)(fl->ease_len - f) / fl->ease_len;
    // Smoothstep, slow at both ends. If the first call has frames_left = -1, ease_len is 0 and t
    // is NaN; the comparison then fails and s = 1 goes straight to the target.
    double s = t <= 1 ? (3 - 2 * t) * t * t : 1;
    fl->yaw = norm_yaw(fl->ease_yaw0 + (int)std::lround(fl->ease_dyaw * s));
    fl->pitch = clamp_pitch(fl->ease_pitch0 + (int)std::lround(fl->ease_dpitch * s));
    fl->roll = fl->ease_roll0 + (int)std::lround(fl->ease_droll * s);
    return 1;
}
