// Programs started with an argument vector (no shell): what both systems
// share. platform_process_posix.cpp spawns them directly;
// platform_process_windows.cpp goes through SDL's process API, which quotes
// every argument for the command line and takes UTF-8 throughout. The build
// compiles the one of the two for the system it builds for.
#include <string>
#include <vector>

#include "platform/platform_process.h"

int child_run(const char* program, const std::vector<std::string>& args, bool quiet) {
    return child_wait(child_start(program, args, false, quiet));
}
