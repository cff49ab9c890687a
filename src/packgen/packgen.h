// The pack generator: builds motion packs (STEM.M60, data/pack.h) from the
// player's own archives. For every video segment it decodes all frames, runs
// the external interpolation program rife-ncnn-vulkan once over them (three
// in-betweens per pair), reads the motion field the program dumps next to
// each in-between, reduces it to 8 x 8 blocks, compresses it and writes the
// pack under a part name that is renamed at the end.
//
// A run goes on a thread of its own (packs_thread) and spreads the segments
// of an archive over worker threads, each running its own copies of the
// program. The starter polls the PackJob while it runs and may set cancel;
// workers finish the segment they are on and take no new one.
//
// The program is spawned with an argument vector (no shell), so folder names
// with spaces, quotes or shell characters reach it unchanged.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "data/stems.h"

constexpr int PACKGEN_MAX_STEMS = 32;
constexpr int PACKGEN_MAX_WORKERS = 64;
constexpr int PACKGEN_PATH = 1024;
constexpr int PACKGEN_STEM = 16;
constexpr int PACKGEN_STEM_LIST = STEM_COUNT;  // every archive of the game
constexpr int PACKGEN_MAX_PAIRS = 65536;  // frames per segment the pair table holds

enum PackJobState { PACKJOB_IDLE, PACKJOB_RUNNING, PACKJOB_DONE, PACKJOB_FAILED, PACKJOB_CANCELLED };
enum PackDevice { PACKDEV_AUTO, PACKDEV_CPU, PACKDEV_GPU };

// One run of the generator. The starter fills the first block (empty folders
// take their defaults: pack folder "<data>/smooth", rife folder searched,
// temp folder "<pack folder>/.packgen-tmp") and reads the counters while the
// run goes on; the run thread writes them. Texts are read through
// packgen_job_device_text / packgen_job_message.
struct PackJob {
    char data_dir[PACKGEN_PATH];
    char pack_dir[PACKGEN_PATH];
    char rife_dir[PACKGEN_PATH];
    char temp_dir[PACKGEN_PATH];
    int device;  // PackDevice
    int jobs;    // processor workers; <= 0: half the processor count
    char stems[PACKGEN_MAX_STEMS][PACKGEN_STEM];
    int count;

    std::atomic<int> state;    // PackJobState
    std::atomic<int> cancel;   // set by the starter to stop
    std::atomic<int> current;  // index of the stem being built
    std::atomic<int> built;    // packs written so far
    std::atomic<int64_t> frames_done, frames_total;  // of the current archive
    std::atomic<int64_t> all_done, all_total;        // of the whole selection (counted at the start)
    std::atomic<int64_t> started_ms;                 // plat_time_ms when the first archive began; 0 before

    std::mutex text_lock;  // guards the two texts
    char device_text[96];  // "GPU  <name>" or "CPU  <n> processes"
    char message[256];     // current stem while building, then the result or the error
};

// Rate and time left, as the starter works them out from the counters and
// the clock (plain loads, no lock). The rate is the selection's frames done
// per second since the first archive began; times are seconds, -1 while
// nothing is done yet.
struct PackProgress {
    double rate = 0;
    double left_current = -1, left_all = -1;
    int64_t done_all = 0, total_all = 0;
};
PackProgress packgen_job_progress(const PackJob* job, uint64_t now_ms);
// Seconds as minutes and seconds, "1:05" ("--" when negative), into out.
void packgen_format_time(double seconds, char* out, size_t cap);

// Clears every field of the job (folders, stems, counters, texts).
void packgen_job_clear(PackJob* job);
// Appends a stem (at most 15 characters); 0, or -1 when the list is full.
int packgen_job_add(PackJob* job, const char* stem);
// Copies the device text / the message into out (cap bytes, terminated).
void packgen_job_device_text(PackJob* job, char* out, size_t cap);
void packgen_job_message(PackJob* job, char* out, size_t cap);

// Lists the archives of the data folder among the 20 known stems, in their
// fixed order, up to max: stems out (PACKGEN_STEM chars each), and per stem
// 1 in has_pack (may be null) when "<data>/smooth/STEM.M60" or
// "<data>/STEM.M60" opens. Returns the number listed.
int packgen_list(const char* data_dir, char (*stems)[PACKGEN_STEM], int* has_pack, int max);
// Archive lookup: STEM.L96 in the data folder or its disc folders, letter
// case ignored. 0 with the path in out, or -1.
int packgen_find_l96(const char* data_dir, const char* stem, char* out, size_t cap);
// Folder of the external program: $BF_RIFE when it holds rife-ncnn-vulkan,
// else "rife" beside this program. 0 with the folder in out, or -1.
int packgen_find_rife(char* out, size_t cap);

// Builds every stem of the job. 0 when all were built or the run was
// cancelled, -1 on failure (state and message say why).
int packgen_run(PackJob* job);
// Thread entry for plat_thread_start: packgen_run on a PackJob*.
int packs_thread(void* job);

// ---- Parts exposed for tests and fuzzing ----

// Frame difference of two 320 x 200 frames: the sum over all pixels of the
// absolute differences of the three colour bytes.
uint64_t packgen_frame_diff(const uint32_t* a, const uint32_t* b);
// 1 when a pair of frames is worth in-betweens: mean difference per colour
// byte above 0 and at most 28.
int packgen_smoothable(const uint32_t* a, const uint32_t* b);
// The 5000-byte motion record of one flow dump (len bytes: the header of four
// int32 W >= 320, H >= 200, 4, 1, then five planes of W x H float32): per 8 x 8
// block of the top-left 320 x 200, the mean of each plane; vectors as
// quarter pixels rounded to even and clamped to -127..127, the weight as
// 0..255. 0, or -1 for a bad header or short planes.
int packgen_flow_record(const uint8_t* data, size_t len, uint8_t* record);
// Writes a 320 x 200 frame as a raw P6 picture; 0 or -1.
int packgen_write_ppm(const char* path, const uint32_t* frame);
