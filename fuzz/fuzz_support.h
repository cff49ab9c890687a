// Shared pieces of the fuzzers: archives served from memory through the
// replaceable open function, and a private temporary folder for inputs that
// must be real files (the progress file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Makes every archive open (any path ending in ".L96", ignoring case) read
// the given bytes, which must stay alive while archives are open. Other
// paths fail to open. Pass null to restore the default open function.
void fuzz_serve_archive(const uint8_t* data, size_t size);

// The number of FileOps records opened from memory and not yet closed.
int fuzz_open_files();

// A folder of this process under the system's temporary directory, created
// on first use and removed with its contents at exit.
const std::string& fuzz_temp_dir();

// Replaces the file's contents with the given bytes; false on failure.
bool fuzz_write_file(const std::string& path, const uint8_t* data, size_t size);

// Sends standard output to /dev/null (the engine's reports are not wanted
// in a fuzzer's log).
void fuzz_quiet_stdout();
