// File-system calls the libraries below the platform need and the C library
// does not give the same way everywhere. Paths are UTF-8. No SDL: this is the
// bottom library, linked by data and everything above it. Results 0 / -1.
#pragma once
#include <cstdio>

// Pushes the bytes of f (already fflush'ed) to the disk. A device that
// cannot be synchronised is no loss and gives 0.
int port_sync_file(FILE* f);
// Makes to name what from names, replacing an existing file in one step:
// there is never a moment without a complete file under to. The replace is
// itself written through to the disk where the system offers that.
int port_replace_file(const char* from, const char* to);
// Creates the folder path (mode 0755 where modes exist); 0 also when a
// folder of that name is already there.
int port_make_dir(const char* path);
