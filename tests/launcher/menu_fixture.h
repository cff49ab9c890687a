// A launcher executable for the menu tests: every bitmap the launcher loads,
// each a solid colour of its own (menu_fixture_colour) so that a drawn
// picture tells which bitmap landed where, and a progress file in a
// temporary folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kit/pe_writer.h"
#include "launcher/menu.h"

inline uint32_t menu_fixture_colour(int id) {
    return 0xFF000000u | uint32_t(id) << 16 | uint32_t(255 - id) << 8 | uint32_t((id * 7) & 255);
}
// The background's pixel at (x, y).
inline uint32_t menu_fixture_background(int x, int y) {
    return 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 0x40;
}

struct MenuFixtureSize {
    int id, w, h;
};
constexpr MenuFixtureSize kMenuFixtureSizes[] = {
    {104, 386, 342}, {110, 386, 200}, {158, 20, 60}, {159, 40, 14}, {134, 153, 40}, {135, 153, 80},
    {136, 153, 120}, {137, 153, 185}, {138, 153, 197}, {172, 273, 110}, {179, 273, 110},
};

inline std::vector<uint8_t> menu_fixture_exe(bool with_background = true) {
    const int ids[] = {104, 110, 111, 112, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
                       131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
                       149, 150, 151, 152, 153, 154, 155, 157, 158, 159, 166, 170, 171, 172, 173, 174, 175, 176,
                       177, 178, 179, 182};
    std::vector<PeResource> res;
    for (int id : ids) {
        int w = 20, h = 10;
        for (const auto& s : kMenuFixtureSizes)
            if (s.id == id) w = s.w, h = s.h;
        std::vector<uint32_t> px(size_t(w) * h, menu_fixture_colour(id));
        res.push_back({2, uint32_t(id), "", dib_24(w, h, px.data())});
    }
    if (with_background) {
        std::vector<uint32_t> bg(MENU_W * MENU_H);
        for (int y = 0; y < MENU_H; ++y)
            for (int x = 0; x < MENU_W; ++x) bg[y * MENU_W + x] = menu_fixture_background(x, y);
        res.push_back({2, 105, "", dib_24(MENU_W, MENU_H, bg.data())});
    }
    return pe_write(res);
}
