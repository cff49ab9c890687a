// Pack-building mode (--make-packs LIST): selects archives of the data
// folder, runs the pack generator on a worker thread, prints its progress on
// standard error once per second and returns the exit status.
#pragma once
#include "packgen/packgen.h"

struct AppOptions;

// Appends to job, in listing order, the listed stems that LIST selects:
// "all", "missing" (flag 0), or comma-separated stems compared exactly.
// Returns the number appended.
int packs_select(const char* list, const char (*stems)[PACKGEN_STEM], const int* has_pack, int n, PackJob* job);
// The whole mode: 0 when every selected pack was built, 1 on failure, 2 when
// LIST matched nothing.
int packs_mode_run(const AppOptions& o, const char* data_dir);
