// The packs page's list and picking: a list of up to 32 archives with their
// pack flags, a run of keys and typed characters, the job that Enter fills,
// and the page drawn in the state the last bytes choose, with any counters.
//
// Input: byte 0 the number of archives (mod 33), then one flag byte per
// archive (bit 0: has a pack), then pairs of (menu keys, typed character),
// and the last 8 bytes: job state, current, built, frames done and total,
// rife found, building.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/packs_page.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    static const char* const kNames[] = {"LOGOS", "INTRO", "INTROB", "LEVEL00", "LEVEL01", "LEVEL15", "EPILOG"};
    const uint8_t* tail = data + size - 8;
    size_t at = 0, end = size - 8;
    PacksPage p{};
    p.count = data[at++] % (PACKGEN_MAX_STEMS + 1);
    for (int i = 0; i < p.count; i++) {
        std::snprintf(p.stems[i], PACKGEN_STEM, "%s", kNames[i % 7]);
        p.has_pack[i] = at < end ? data[at++] & 1 : 0;
        p.picked[i] = !p.has_pack[i];
    }
    p.rife_found = tail[5] & 1;
    while (at + 1 < end) {
        char typed[2] = {char(data[at + 1]), 0};
        packs_page_keys(&p, data[at], typed);
        at += 2;
        FUZZ_CHECK(p.count == 0 || (p.cursor >= 0 && p.cursor < p.count));
        FUZZ_CHECK(p.device >= 0 && p.device <= 2);
    }
    static PackJob job;
    int picked = 0;
    for (int i = 0; i < p.count; i++) picked += p.picked[i] != 0;
    int n = packs_page_fill_job(&p, &job, "data");
    FUZZ_CHECK(n == (p.rife_found ? picked : 0));
    job.state.store(tail[0] % 5);
    job.current.store(int8_t(tail[1]));
    job.built.store(int8_t(tail[2]));
    job.frames_done.store(int64_t(int8_t(tail[3])) * 1000);
    job.frames_total.store(int64_t(int8_t(tail[4])) * 10);
    p.building = tail[6] & 1;
    p.job_state = tail[0] % 5;
    p.start_ms = tail[7];
    static std::vector<uint32_t> canvas(size_t(PACKS_PAGE_W) * PACKS_PAGE_H);
    packs_page_draw(&p, &job, canvas.data(), 100000);
    return 0;
}
