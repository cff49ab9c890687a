// The archive stems the engine itself names: the opening archives, the hub,
// the first level, and the exit name that ends the game.
#pragma once

constexpr const char* STEM_LOGOS = "LOGOS";
constexpr const char* STEM_INTRO = "INTRO";
constexpr const char* STEM_INTROB = "INTROB";
constexpr const char* STEM_HUB = "LEVEL00";
constexpr const char* STEM_FIRST_LEVEL = "LEVEL01";
// Level archives are "LEVEL" and two digits, the level's number.
constexpr const char* STEM_LEVEL_PREFIX = "LEVEL";
// The exit name that means the game is complete.
constexpr const char* EXIT_SUCCESS_NAME = "SUCCESS";
