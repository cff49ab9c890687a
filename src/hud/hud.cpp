// The look names, and a hud_draw that appends nothing: no look has vector
// shapes in this build.
#include "hud/hud.h"

#include <cstring>

namespace {

struct LookName {
    const char* name;
    int look;
};
constexpr LookName kLooks[] = {{"original", 0}, {"pixel", 0}, {"classic", 1}, {"alt", 2}};

}  // namespace

void hud_draw(VgBatch*, const HudFrame&) {}

int hud_mode_from_name(const char* name) {
    if (!name) return -1;
    for (const LookName& l : kLooks)
        if (std::strcmp(l.name, name) == 0) return l.look;
    return -1;
}

const char* hud_mode_name(int look) { return look == 2 ? "alt" : look == 0 ? "original" : "classic"; }
