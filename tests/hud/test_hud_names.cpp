// The HUD look names as the command line and the F6 messages spell them.
#include <gtest/gtest.h>

#include "hud/hud.h"

namespace {

TEST(HudNames, NamesMapToLooksAndBack) {
    const struct {
        const char* name;
        int look;
    } cases[] = {{"original", 0}, {"pixel", 0}, {"classic", 1}, {"alt", 2},
                 {"Classic", -1}, {"", -1},     {"alt ", -1},    {nullptr, -1}};
    for (const auto& c : cases) EXPECT_EQ(hud_mode_from_name(c.name), c.look) << (c.name ? c.name : "null");
    const struct {
        int look;
        const char* name;
    } names[] = {{0, "original"}, {1, "classic"}, {2, "alt"}, {7, "classic"}, {-1, "classic"}};
    for (const auto& n : names) EXPECT_STREQ(hud_mode_name(n.look), n.name) << n.look;
}

}  // namespace
