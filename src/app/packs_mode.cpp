/*
 * Builds motion packs from the command line, without a window. The selected stems go into one
 * PackJob, which a worker thread works through while this thread polls its atomic counters and
 * reports on standard error. Everything the worker needs is written before it starts, and the
 * final result is read after it has been joined.
 */
#include "app/packs_mode.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/options.h"
#include "platform/platform.h"

namespace {

bool list_has(const char* list, const char* stem) {
    std::string l = list;
    size_t at = 0;
    // Compares whole pieces between commas, so "LEVEL0" does not match "LEVEL01". For
    // "LEVEL01,LEVEL02" the pieces start at 0 and 8; at then becomes 16, past the length of 15,
    // which ends the loop.
    while (at <= l.size()) {
        size_t end = l.find(',', at);
        if (end == std::string::npos) end = l.size();
        if (l.compare(at, end - at, stem) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The job lives for the whole process: the run thread may still read it
// while main returns after a failed start.
PackJob g_job;

}  // namespace

int packs_select(const char* list, const char (*stems)[PACKGEN_STEM], const int* has_pack, int n, PackJob* job) {
    int added = 0;
    for (int i = 0; i < n; i++) {
        // The two keywords work only as the entire list; in "all,LEVEL01" the word all is just
        // another stem.
        bool pick = std::strcmp(list, "all") == 0 ? true
                    : std::strcmp(list, "missing") == 0 ? has_pack[i] == 0
                                                         : list_has(list, stems[i]);
        if (pick && packgen_job_add(job, stems[i]) == 0) added++;
    }
    return added;
}

int packs_mode_run(const AppOptions& o, const char* data_dir) {
    PackJob* job = &g_job;
    packgen_job_clear(job);
    std::snprintf(job->data_dir, sizeof job->data_dir, "%s", data_dir);
    job->device = o.packs_on;
    job->jobs = o.jobs;
    char stems[PACKGEN_MAX_STEMS][PACKGEN_STEM];
    int flags[PACKGEN_MAX_STEMS];
    int n = packgen_list(data_dir, stems, flags, PACKGEN_MAX_STEMS);
    if (packs_select(o.make_packs, stems, flags, n, job) == 0) {
        std::fprintf(stderr,
                     "--make-packs: no matching .L96 files in %s (LIST: all, missing, or e.g. LEVEL01,LEVEL02)\n",
                     data_dir);
        return 2;
    }
    // Set before the thread starts: stored afterwards, it could overwrite a final state already
    // reached, and the loop below would never end.
    job->state.store(PACKJOB_RUNNING);
    uint64_t start = plat_time_ms();
    PlatThread* t = plat_thread_start(packs_thread, job);
    if (t) {
        long last = -1;
        // Relies on the enum order, in which the final states are not below PACKJOB_DONE.
        while (job->state.load() < PACKJOB_DONE) {
            int64_t total = job->frames_total.load(), done = job->frames_done.load();
            long pct = total > 0 ? long(done * 100 / total) : 0;
            // Polls once a second but prints only when the percentage moves; starting from -1
            // guarantees a line at 0%.
            if (pct != last) {
                int cur = job->current.load();
                char device[96];
                packgen_job_device_text(job, device, sizeof device);
                const uint64_t now = plat_time_ms();
                const PackProgress pr = packgen_job_progress(job, now);
                char left_cur[32], left_all[32];
                packgen_format_time(pr.left_current, left_cur, sizeof left_cur);
                packgen_format_time(pr.left_all, left_all, sizeof left_all);
                std::fprintf(stderr,
                             "packgen: %s (%d/%d) %ld%%  [%s]  %.0f s  %.1f frames/s, left %s of this file, "
                             "%s of all (%lld of %lld frames)\n",
                             job->stems[cur], cur + 1, job->count, pct, device, double(now - start) / 1000.0, pr.rate,
                             left_cur, left_all, (long long)pr.done_all, (long long)pr.total_all);
                last = pct;
            }
            plat_delay_ms(1000);
        }
        plat_thread_join(t);
    }
    // If the thread could not start, the state is still PACKJOB_RUNNING, so the run ends with
    // status 1.
    int state = job->state.load();
    char message[256];
    packgen_job_message(job, message, sizeof message);
    bool done = state == PACKJOB_DONE;
    std::fprintf(stderr, "packgen: %d of %d file(s) built%s%s\n", job->built.load(), job->count, done ? "" : ": ",
                 done ? "" : message);
    return done ? 0 : 1;
}
