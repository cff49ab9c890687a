// Look scripts: a list of camera poses per tick (the last one holds) or a
// constant pan, replacing the player's control of the free-look camera.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "freelook/freelook.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal integer after optional white space and sign (strtol rules);
// false when no digit follows.
bool read_int(const char*& p, long* out) {
    const char* q = p;
    while (is_space(*q)) q++;
    if (*q == '+' || *q == '-') q++;
    if (*q < '0' || *q > '9') return false;
    char* end;
    *out = std::strtol(p, &end, 10);
    p = end;
    return true;
}

}  // namespace

int fl_script_parse(LookScript* script, const char* text) {
    std::memset(script, 0, sizeof *script);
    if (!text) return -1;
    if (std::strncmp(text, "pan", 3) == 0) {
        if (text[3] == ':') {
            script->pan = (int32_t)std::strtol(text + 4, nullptr, 10);
            return script->pan == 0 ? -1 : 0;
        }
        script->pan = 8;
        return 0;
    }
    if (!*text) return -1;
    const char* p = text;
    while (script->count < FL_SCRIPT_POSES) {
        long v[3] = {0, 0, 0};
        int n = 0;
        for (;;) {
            if (n == 3 || !read_int(p, &v[n])) return -1;
            n++;
            if (*p != ',') break;
            p++;
        }
        if (n < 2) return -1;
        int32_t* pose = script->poses[script->count++];
        for (int i = 0; i < 3; i++) pose[i] = (int32_t)v[i];
        if (*p == '\0') return 0;
        if (*p != ';') return -1;
        p++;
        if (*p == '\0') return 0;
    }
    return 0;
}

void fl_script_pose(FreeLook* fl, const LookScript* script, int tick, int yaw, int pitch, int roll) {
    if (script->pan != 0) {
        int64_t y = ((int64_t)yaw + (int64_t)tick * script->pan) % FL_TURN;
        fl->yaw = (int32_t)(y < 0 ? y + FL_TURN : y);
        fl->pitch = pitch;
        fl->roll = roll;
    } else if (script->count > 0) {
        const int32_t* pose = script->poses[std::clamp(tick, 0, script->count - 1)];
        int32_t y = pose[0] % FL_TURN;
        fl->yaw = y < 0 ? y + FL_TURN : y;
        fl->pitch = pose[1];
        fl->roll = pose[2];
    }
}
