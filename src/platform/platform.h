// The platform layer: the only code that talks to SDL3. Everything else sees
// plain types and these functions.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Files, folders, dialogs, threads and clocks ----

// Per-user data folder ending in a separator; "" when unavailable.
const char* plat_user_dir();
// The program's own folder ending in a separator; "" when unknown.
const char* plat_base_dir();
// 1 when dir holds an entry equal to name ignoring case; its path goes to out.
int plat_find_file(const char* dir, const char* name, char* out, size_t cap);
// Modal open-folder dialog: 1 with the chosen path in out, else 0.
int plat_choose_folder(const char* initial, char* out, size_t cap);
void plat_message(const char* title, const char* text);

struct PlatThread;
// Runs fn on a new thread "bf-worker"; when no thread can be made, runs it to
// completion on the caller and returns null.
PlatThread* plat_thread_start(int (*fn)(void*), void* arg);
void plat_thread_join(PlatThread* t);
int plat_cpu_count();

int plat_save_bmp(const uint32_t* pixels, int w, int h, const char* path);
uint64_t plat_time_ms();
void plat_delay_ms(uint32_t ms);
