// A run without window or audio, as fast as the machine allows: prints the
// sequence of segments entered and, optionally, dumps the composed frames as
// PPM files.
#pragma once
#include <cstdint>

#include "chain/chain_options.h"

struct HeadlessRun {
    ChainOptions chain;            // pilot filled by the caller; game filled here
    int64_t count = 0;             // tick limit, 0 for none
    const char* dump_dir = nullptr;  // folder for frame_%06ld.ppm, or null
    int every = 1;                 // dump every Nth tick
    int draw = 0;                  // 1: draw every picture even when none is dumped
};

// Runs the chain to its end or a limit; returns the exit status (0 normal
// end, 1 run-time failure, 2 a bad --look-script).
int headless_run(const HeadlessRun& run);

// Writes a 320 x 200 frame as a binary PPM. 0, or -1 when the file cannot be
// opened, written or closed.
int headless_write_ppm(const char* path, const uint32_t* frame);
