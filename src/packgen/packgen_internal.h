// Shared between the generator's files: the per-segment work record, the
// worker record, the program runner and small file helpers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "packgen/packgen.h"

// One video segment of the archive being built; touched by exactly one worker.
struct SegWork {
    int index = 0;
    int groups = 0;
    int frames = 0;  // counted by the builder, then the number actually decoded
    std::vector<uint32_t> group_first;
    std::vector<uint32_t> hashes;
    std::vector<std::vector<uint8_t>> chunks;  // per frame; empty = no chunk
};

struct Worker {
    int index = 0;
    PackJob* job = nullptr;
    std::string archive, stem, temp;
    std::vector<SegWork>* segs = nullptr;
    std::vector<int> mine;              // indexes into segs, in the order given
    std::atomic<int64_t>* progress = nullptr;  // PACKGEN_MAX_WORKERS slots, one per worker
    int64_t before = 0;                        // frames of the selection's archives built before this one
    int workers = 1;
    std::string program, model;
    const char* device_arg = "-1";  // "0" graphics card, "-1" processor
    const char* thread_arg = "2:1:2";
    int64_t finished = 0;
    int failed = 0;
    char error[200] = {};
};

// Thread entry of one worker (a Worker*): runs do_segment over its list.
int packgen_worker_main(void* worker);

// Runs argv[0] with argv (null-terminated), no shell, with FLOW_DUMP=1 added
// to the environment; standard output and error go to log_path (null:
// /dev/null). Returns the exit status, or -1 when it could not be run or
// ended by a signal.
int packgen_spawn(const std::vector<std::string>& argv, const char* log_path);

// std::string from printf-style arguments.
std::string packgen_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// 1 when path opens for reading.
int packgen_readable(const std::string& path);
// mkdir with mode 0755; an existing folder is fine. 0 or -1.
int packgen_mkdir(const std::string& path);
