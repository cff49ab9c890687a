// The demo game's launcher executable: a resource-only BF.EXE holding every
// bitmap the launcher screen draws, painted procedurally in the demo's
// underwater look (a scene of the game behind glassy panels, bevelled
// buttons, radio buttons, the volume slider, dialogs, the exit hatch and the
// credits). Each control's looks are cut from the full screen drawn with
// that look, so they line up with the background pixel for pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kit/pe_writer.h"

// The launcher's bitmaps (RT_BITMAP, 24-bit DIBs) for the given seed.
std::vector<PeResource> demo_launcher_bitmaps(uint32_t seed);

// Writes them as a PE file at path; 0, or -1 with *error.
int demo_launcher_write(const std::string& path, uint32_t seed, std::string* error);
