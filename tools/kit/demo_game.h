// The demo game: a small, complete game made entirely by the data kit. It
// writes the archives LOGOS, INTRO, INTROB, LEVEL00 (the hub), LEVEL01,
// LEVEL02 and EPILOG, joined by their exit tables into the chain
// LOGOS -> INTRO -> INTROB -> LEVEL01 -> LEVEL02 -> EPILOG -> SUCCESS, with
// Cinepak video rendered from the procedural scenes, synthesised sound,
// foreground sprites of the enemies with their actor tables, colour tables,
// random and conditional branches, a save point, a resume point, escape
// targets and a hub whose exits lead into the levels. The output depends
// only on the options: two runs give the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kit/l96_writer.h"

struct DemoPackRecorder;

struct DemoGameOptions {
    // Length of every segment in percent of the full game (each keeps at
    // least one group); small values make quick fixtures for tests.
    int percent = 100;
    uint32_t seed = 1;
    // Receives every video frame as it is rendered (for the motion packs).
    DemoPackRecorder* packs = nullptr;
};

struct DemoArchiveInfo {
    std::string stem;
    std::string path;
    uint64_t bytes = 0;
    int segments = 0;
    int groups = 0;
    int frames = 0;
};

// The stems of the game, in the order they are written.
const std::vector<std::string>& demo_game_stems();

// Builds one archive (a stem of demo_game_stems()); 0, or -1 with *error.
int demo_game_build(const std::string& stem, const DemoGameOptions& opt, L96Builder* out, std::string* error);

// Writes every archive as DIR/STEM.L96 (the folder must exist), its motion
// pack as DIR/smooth/STEM.M60 and the launcher executable as DIR/BF.EXE;
// 0, or -1 with *error. info, when given, receives one entry per archive
// written.
int demo_game_write(const std::string& dir, const DemoGameOptions& opt, std::vector<DemoArchiveInfo>* info,
                    std::string* error);
