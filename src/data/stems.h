// The archive stems the engine itself names: the opening archives, the hub,
// the first level, the exit name that ends the game, every archive of the
// game in playing order, and the test for a level archive.
#pragma once
#include <strings.h>

#include <cstdlib>

constexpr const char* STEM_LOGOS = "LOGOS";
constexpr const char* STEM_INTRO = "INTRO";
constexpr const char* STEM_INTROB = "INTROB";
constexpr const char* STEM_HUB = "LEVEL00";
constexpr const char* STEM_FIRST_LEVEL = "LEVEL01";
// The level whose HUD shows the player's messages.
constexpr const char* STEM_MESSAGE_LEVEL = "LEVEL11";
constexpr const char* STEM_EPILOG = "EPILOG";
// Level archives are "LEVEL" and two digits, the level's number.
constexpr const char* STEM_LEVEL_PREFIX = "LEVEL";
constexpr int STEM_LEVEL_PREFIX_LEN = 5;
// The exit name that means the game is complete.
constexpr const char* EXIT_SUCCESS_NAME = "SUCCESS";

// Every archive of the game, in playing order.
constexpr int STEM_COUNT = 20;
constexpr const char* STEM_ALL[STEM_COUNT] = {
    STEM_LOGOS, STEM_INTRO, STEM_INTROB, STEM_HUB, STEM_FIRST_LEVEL, "LEVEL02", "LEVEL03",
    "LEVEL04",  "LEVEL05",  "LEVEL06",   "LEVEL07", "LEVEL08",        "LEVEL09", "LEVEL10",
    "LEVEL11",  "LEVEL12",  "LEVEL13",   "LEVEL14", "LEVEL15",        STEM_EPILOG};

// A level archive's stem (the hub included), in any letter case.
inline bool stem_is_level(const char* stem) {
    return strncasecmp(stem, STEM_LEVEL_PREFIX, STEM_LEVEL_PREFIX_LEN) == 0;
}
// The number of a level archive (0 for the hub); 0 for other stems.
inline int stem_level_number(const char* stem) {
    return stem_is_level(stem) ? std::atoi(stem + STEM_LEVEL_PREFIX_LEN) : 0;
}
