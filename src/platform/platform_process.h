// Programs the platform starts and feeds (ffmpeg for recording): started
// from the search path with an argument vector, never through a shell, so
// no folder name can change what runs. Used by one thread at a time; child_write
// may run on another thread than the starter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatChild;

// Whether program (a name without a folder) would be found to start: a file
// of that name (on Windows also with ".exe") that may be run, in a folder of
// the search path (on Windows also where Windows looks first). Runs nothing.
bool child_found(const char* program);
// Starts program (found on the search path) with args (argv[1..]). Its
// standard input is a pipe child_write feeds when pipe_in, else the null
// device; its standard output and error go to the null device when quiet.
// Null when it could not be started.
PlatChild* child_start(const char* program, const std::vector<std::string>& args, bool pipe_in, bool quiet);
// Writes n bytes into its standard input; false on a short write (the
// program went away; that never ends this process).
bool child_write(PlatChild* c, const uint8_t* p, size_t n);
// Ends its standard input: the program sees the end of its input.
void child_close_input(PlatChild* c);
// Waits for the program and frees c (null: -1); its exit status, or -1 when
// it did not exit normally.
int child_wait(PlatChild* c);
// Runs program with args to completion, input from the null device.
int child_run(const char* program, const std::vector<std::string>& args, bool quiet);
