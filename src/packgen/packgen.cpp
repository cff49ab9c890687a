// The generator's run: archive and program lookup, the graphics-card probe,
// the spread of an archive's segments over workers, and the pack file.
#include "packgen/packgen.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/data_files.h"
#include "data/l96.h"
#include "data/pack.h"
#include "data/stems.h"
#include "packgen/packgen_internal.h"
#include "platform/platform.h"
#include "port/port.h"

namespace {

// Builds a .M60 motion pack from each chosen .L96 archive by running an external program over its
// frames. packgen_run settles the program, folders and device, counts the frames of all archives,
// then hands them one by one to build_one, which shares the segments among worker threads, joins
// them and writes the pack. Workers leave hashes and chunks in a shared SegWork list that
// write_pack turns into a file. Progress and cancellation pass through atomics in PackJob, while
// its texts are guarded by text_lock. A job has to be cleared and given its stems before it runs.
constexpr const char* kSoftwareRenderers[] = {"llvmpipe", "lavapipe", "SwiftShader"};
constexpr int kPerFrame = 3;

// The lock pairs with copy_text, so a reader on another thread cannot see a half-written text.
// Text longer than the field is cut and still terminated.
void set_text(PackJob* job, char* field, size_t cap, const std::string& text) {
    std::lock_guard<std::mutex> lock(job->text_lock);
    std::snprintf(field, cap, "%s", text.c_str());
}
void set_message(PackJob* job, const std::string& text) { set_text(job, job->message, sizeof job->message, text); }

// Takes text_lock itself, so it must not be called with that lock held: std::mutex is not
// recursive.
void copy_text(PackJob* job, const char* field, char* out, size_t cap) {
    if (!out || cap == 0) return;
    std::lock_guard<std::mutex> lock(job->text_lock);
    std::snprintf(out, cap, "%s", field);
}

std::string or_default(const char* set, const std::string& fallback) { return set[0] ? std::string(set) : fallback; }

// The device name on the probe log's first line that starts with "[0 ".
std::string probe_device_name(const std::string& log) {
    // Walks the log line by line: "[0 Some Card] ready" yields "Some Card". The closing bracket
    // must be on the same line; without one the rest of the line is the name.
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        if (log.compare(at, 3, "[0 ") == 0) {
            size_t close = log.find(']', at + 3);
            if (close != std::string::npos && close < end) return log.substr(at + 3, close - at - 3);
            return log.substr(at + 3, end - at - 3);
        }
        at = end + 1;
    }
    return "";
}

// A file that cannot be opened reads as empty text, which leaves the probe without a device name.
// Reading stops at 64 KiB so that a runaway log cannot fill memory.
std::string read_text(const std::string& path) {
    std::string s;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0 && s.size() < 65536) s.append(buf, n);
    std::fclose(fp);
    return s;
}

struct Probe {
    bool works = false;
    std::string name;
};

// Runs the program once on two small pictures with the graphics card.
Probe probe_gpu(const std::string& program, const std::string& model, const std::string& temp) {
    Probe p;
    std::string root = temp + "/probe", in = root + "/in", out = root + "/out", log = temp + "/probe.log";
    packgen_mkdir(root);
    packgen_mkdir(in);
    packgen_mkdir(out);
    std::vector<uint32_t> pic(FRAME_PIXELS);
    for (int k = 0; k < 2; k++) {
        for (int y = 0; y < FRAME_H; y++)
            for (int x = 0; x < FRAME_W; x++) {
                // A grey ramp repeating every 256 pixels. The second picture is the same ramp
                // moved 7 pixels to the left, so there is real motion between the two.
                uint32_t v = uint32_t((x + 7 * k) % 256);
                pic[size_t(y * FRAME_W + x)] = v << 16 | v << 8 | v;
            }
        packgen_write_ppm(packgen_fmt("%s/%05d.ppm", in.c_str(), k).c_str(), pic.data());
    }
    int status = packgen_spawn({program, "-i", in, "-o", out, "-m", model, "-n", "8", "-g", "0", "-j", "1:1:1"},
                               log.c_str());
    // An exit status of 0 is not enough: the run must also have left a readable .flow file for
    // output 3, since flow files are what this check needs the program to produce.
    p.works = status == 0 && packgen_readable(packgen_fmt("%s/%08d.png.flow", out.c_str(), 3));
    p.name = probe_device_name(read_text(log));
    // rmdir removes only empty directories, so the files go first, then in and out, and their
    // parent last.
    for (int k = 0; k < 2; k++) std::remove(packgen_fmt("%s/%05d.ppm", in.c_str(), k).c_str());
    for (int i = 1; i <= 8; i++) {
        std::string o = packgen_fmt("%s/%08d.png", out.c_str(), i);
        std::remove(o.c_str());
        std::remove((o + ".flow").c_str());
    }
    rmdir(in.c_str());
    rmdir(out.c_str());
    rmdir(root.c_str());
    std::remove(log.c_str());
    return p;
}

// A case-sensitive search for a substring, so a name with version details around "llvmpipe" still
// matches. An empty name counts as hardware.
bool software_renderer(const std::string& name) {
    for (const char* s : kSoftwareRenderers)
        if (name.find(s) != std::string::npos) return true;
    return false;
}

void put_u32(std::vector<uint8_t>& o, uint32_t v) {
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; i++) o.push_back(uint8_t(v >> (8 * i)));
}

// The pack's bytes before the chunks (header, index, blocks) and the chunk
// offsets, laid out in segment and frame order.
std::vector<uint8_t> pack_head(const std::vector<SegWork>& segs, uint32_t segment_count) {
    // The first pass only assigns places. Blocks follow the header and the full index; a segment
    // with 2 groups and 10 frames takes 8 bytes plus 10 frame entries. The total must be known
    // before any entry is written, because chunk offsets start where the last block ends.
    uint64_t at = PACK_HEADER_SIZE + uint64_t(segment_count) * PACK_INDEX_ENTRY;
    std::vector<uint64_t> block(segment_count, 0);
    for (const SegWork& s : segs) {
        if (s.frames < 1 || s.index < 0 || uint32_t(s.index) >= segment_count) continue;
        block[size_t(s.index)] = at;
        at += 4 * uint64_t(s.groups) + PACK_FRAME_ENTRY * uint64_t(s.frames);
    }
    uint64_t chunk_at = at;
    // Zero-filled, so index entries of segments left out of segs stay all zero.
    std::vector<uint8_t> out(size_t(at), 0);
    pack_put_header(out.data(), PACK_MOTION, segment_count, kPerFrame);
    for (const SegWork& s : segs) {
        if (s.frames < 1 || s.index < 0 || uint32_t(s.index) >= segment_count) continue;
        uint64_t b = block[size_t(s.index)];
        pack_put_index_entry(&out[PACK_HEADER_SIZE + size_t(s.index) * PACK_INDEX_ENTRY],
                             PackIndexEntry{b, uint32_t(s.frames), uint32_t(s.groups)});
        std::vector<uint8_t> groups;
        // group_first must hold exactly s.groups values, since the first pass reserved 4 bytes for
        // each; a different count would shift the frame entries that follow.
        for (uint32_t g : s.group_first) put_u32(groups, g);
        std::memcpy(&out[b], groups.data(), groups.size());
        b += groups.size();
        for (int f = 0; f < s.frames; f++) {
            const std::vector<uint8_t>& c = s.chunks[size_t(f)];
            // A frame with an empty chunk keeps its hash but gets size 0 and offset 0, and does
            // not advance chunk_at.
            PackFrameEntry e{s.hashes[size_t(f)], uint32_t(c.size()), c.empty() ? 0 : chunk_at};
            pack_put_frame_entry(&out[b], e);
            b += PACK_FRAME_ENTRY;
            chunk_at += c.size();
        }
    }
    return out;
}

// Writes the pack under "<final>.part" and renames it; 0 or -1.
int write_pack(const std::string& final_path, const std::vector<SegWork>& segs, uint32_t segment_count) {
    std::string part = final_path + ".part";
    FILE* fp = std::fopen(part.c_str(), "wb");
    if (!fp) return -1;
    std::vector<uint8_t> head = pack_head(segs, segment_count);
    bool ok = std::fwrite(head.data(), 1, head.size(), fp) == head.size();
    // Chunks must be written in the same segment and frame order in which pack_head added up their
    // sizes, or the stored offsets would point at the wrong data.
    for (const SegWork& s : segs)
        for (int f = 0; ok && f < s.frames; f++) {
            const std::vector<uint8_t>& c = s.chunks[size_t(f)];
            ok = c.empty() || std::fwrite(c.data(), 1, c.size(), fp) == c.size();
        }
    // fclose comes first in the condition so that it runs even after a failed write. Its result
    // matters because buffered data may reach the disk only then.
    ok = std::fclose(fp) == 0 && ok;
    if (!ok) {
        std::remove(part.c_str());
        return -1;
    }
    // Reached only with a complete .part file, so a failed write above leaves an earlier pack
    // untouched.
    std::remove(final_path.c_str());
    return port_replace_file(part.c_str(), final_path.c_str());
}

// Choices made once by packgen_run and then read by build_one for each archive.
struct RunSetup {
    std::string program, model, pack_dir, temp;
    bool gpu = false;
    int workers = 1;
};

// The video segments of an archive with their frame counts (free-look
// segments and segments without frames left out); 0, or -1 when the archive
// cannot be opened.
int video_segments(const char* path, std::vector<SegWork>* segs, int64_t* total, uint32_t* segment_count) {
    L96File file{};
    if (l96_open(&file, path) != 0) return -1;
    segs->clear();
    *total = 0;
    *segment_count = file.segment_count;
    for (uint32_t i = 0; i < file.segment_count; i++) {
        const SegmentInfo& si = file.segments[i];
        if (si.groups <= 0 || si.type == SEGMENT_FREELOOK) continue;
        int frames = 0;
        for (int g = 0; g < si.groups; g++) {
            GroupBuffer gb{};
            // The frame count is the sum of the chunks in the groups. An unreadable group ends the
            // count for this segment but keeps the frames found before it, while sw.groups still
            // records the full number of groups.
            if (l96_read_group(&file, int(i), g, &gb) != 0) break;
            frames += gb.chunks;
            l96_group_free(&gb);
        }
        if (frames < 1) continue;
        SegWork sw;
        sw.index = int(i);
        sw.groups = si.groups;
        sw.frames = frames;
        segs->push_back(std::move(sw));
        *total += frames;
    }
    l96_close(&file);
    return 0;
}

// Frames of an archive for the selection's total; 0 when it cannot be read.
int64_t archive_frames(const char* data_dir, const char* stem) {
    char path[PACKGEN_PATH * 2];
    std::vector<SegWork> segs;
    int64_t total = 0;
    uint32_t count = 0;
    if (packgen_find_l96(data_dir, stem, path, sizeof path) != 0 || video_segments(path, &segs, &total, &count) != 0)
        return 0;
    return total;
}

int build_one(PackJob* job, const RunSetup& run, const char* stem) {
    char path[PACKGEN_PATH * 2];
    if (packgen_find_l96(job->data_dir, stem, path, sizeof path) != 0) {
        set_message(job, packgen_fmt("%s.L96 not found", stem));
        return -1;
    }
    std::vector<SegWork> segs;
    int64_t total = 0;
    uint32_t segment_count = 0;
    if (video_segments(path, &segs, &total, &segment_count) != 0) {
        set_message(job, packgen_fmt("cannot open %s", path));
        return -1;
    }
    job->frames_total.store(total);
    job->frames_done.store(0);

    // Largest segments first, each to the least-loaded worker.
    int workers = std::max(1, std::min(run.workers, int(segs.size())));
    std::vector<int> order(segs.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = int(i);
    // Sorts positions rather than segs itself; equal segments keep their archive order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return segs[size_t(a)].frames > segs[size_t(b)].frames; });
    std::vector<Worker> pool(static_cast<size_t>(workers));
    std::vector<int64_t> load(size_t(workers), 0);
    for (int i : order) {
        // Placing big segments first evens out the loads. With 500, 300, 250 and 100 frames on two
        // workers, the first gets 500 + 100 = 600 and the second 300 + 250 = 550. On a tie the
        // lower worker number wins.
        int best = int(std::min_element(load.begin(), load.end()) - load.begin());
        pool[size_t(best)].mine.push_back(i);
        load[size_t(best)] += segs[size_t(i)].frames;
    }
    // All workers receive this same array. It, pool and segs are locals used through pointers, so
    // they must neither move nor go away before the joins below.
    std::vector<std::atomic<int64_t>> progress(PACKGEN_MAX_WORKERS);
    for (auto& p : progress) p.store(0);
    std::vector<PlatThread*> threads;
    for (int i = 0; i < workers; i++) {
        Worker& w = pool[size_t(i)];
        w.index = i;
        w.job = job;
        w.archive = path;
        w.stem = stem;
        w.temp = run.temp;
        w.segs = &segs;
        w.progress = progress.data();
        // Frames finished in earlier archives, as packgen_run stored it just before this call. All
        // workers are filled in before the first thread starts, so they all get the same value.
        w.before = job->all_done.load();
        w.workers = workers;
        w.program = run.program;
        w.model = run.model;
        w.device_arg = run.gpu ? "0" : "-1";
        w.thread_arg = run.gpu ? "1:2:2" : "2:1:2";
    }
    for (Worker& w : pool) threads.push_back(plat_thread_start(packgen_worker_main, &w));
    for (PlatThread* t : threads) plat_thread_join(t);
    // Checked after every thread has been joined, so no worker is still writing its error. If
    // several failed, the first in pool order supplies the message.
    for (const Worker& w : pool)
        if (w.failed) {
            set_message(job, w.error);
            return -1;
        }
    // A cancelled archive leaves no pack and sets no message; packgen_run tells this -1 from a
    // failure by looking at the cancel flag.
    if (job->cancel.load()) return -1;

    // Must wait for the joins: Worker::mine holds positions in segs, which sorting could change.
    // The order set here becomes the order of blocks and chunks in the file.
    std::sort(segs.begin(), segs.end(), [](const SegWork& a, const SegWork& b) { return a.index < b.index; });
    packgen_mkdir(run.pack_dir);
    std::string final_path = packgen_fmt("%s/%s.M60", run.pack_dir.c_str(), stem);
    if (write_pack(final_path, segs, segment_count) != 0) {
        set_message(job, packgen_fmt("cannot write %s", final_path.c_str()));
        return -1;
    }
    set_message(job, packgen_fmt("%s.M60 written", stem));
    return 0;
}

// Returns -1 so that packgen_run can report and leave in one statement. The message is stored
// before the state, so a thread that sees PACKJOB_FAILED finds the reason already there.
int fail_run(PackJob* job, const char* message) {
    set_message(job, message);
    job->state.store(PACKJOB_FAILED);
    return -1;
}

}  // namespace

// Resets field by field because the atomics and the mutex cannot be wiped with memset. The folders
// and stems are cleared without a lock, so no run may be using the job.
void packgen_job_clear(PackJob* job) {
    std::memset(job->data_dir, 0, sizeof job->data_dir);
    std::memset(job->pack_dir, 0, sizeof job->pack_dir);
    std::memset(job->rife_dir, 0, sizeof job->rife_dir);
    std::memset(job->temp_dir, 0, sizeof job->temp_dir);
    std::memset(job->stems, 0, sizeof job->stems);
    job->device = 0;
    job->jobs = 0;
    job->count = 0;
    job->state.store(0);
    job->cancel.store(0);
    job->current.store(0);
    job->built.store(0);
    job->frames_done.store(0);
    job->frames_total.store(0);
    job->all_done.store(0);
    job->all_total.store(0);
    job->started_ms.store(0);
    std::lock_guard<std::mutex> lock(job->text_lock);
    std::memset(job->device_text, 0, sizeof job->device_text);
    std::memset(job->message, 0, sizeof job->message);
}

int packgen_job_add(PackJob* job, const char* stem) {
    // A full list refuses the stem and stays unchanged. A stem too long for its slot is cut to
    // PACKGEN_STEM - 1 characters.
    if (job->count >= PACKGEN_MAX_STEMS) return -1;
    std::snprintf(job->stems[job->count], PACKGEN_STEM, "%s", stem);
    job->count++;
    return 0;
}

PackProgress packgen_job_progress(const PackJob* job, uint64_t now_ms) {
    PackProgress p;
    p.done_all = job->all_done.load();
    p.total_all = job->all_total.load();
    const int64_t started = job->started_ms.load();
    // The subtraction is signed, so a clock reading before the start gives 0 seconds rather than a
    // huge unsigned number.
    const double secs = started > 0 && int64_t(now_ms) > started ? double(int64_t(now_ms) - started) / 1000.0 : 0;
    if (p.done_all <= 0 || secs <= 0) return p;
    // The average over the whole run, used for both estimates. With 3000 of 12000 frames done
    // after 60 seconds the rate is 50 a second and 180 seconds remain; an archive at 500 of 2000
    // frames has 30 left.
    p.rate = double(p.done_all) / secs;
    p.left_current = double(std::max<int64_t>(0, job->frames_total.load() - job->frames_done.load())) / p.rate;
    p.left_all = double(std::max<int64_t>(0, p.total_all - p.done_all)) / p.rate;
    return p;
}

void packgen_format_time(double seconds, char* out, size_t cap) {
    if (seconds < 0) {
        std::snprintf(out, cap, "--");
        return;
    }
    const long s = std::lround(seconds);
    std::snprintf(out, cap, "%ld:%02ld", s / 60, s % 60);
}

void packgen_job_device_text(PackJob* job, char* out, size_t cap) { copy_text(job, job->device_text, out, cap); }
void packgen_job_message(PackJob* job, char* out, size_t cap) { copy_text(job, job->message, out, cap); }

int packgen_find_l96(const char* data_dir, const char* stem, char* out, size_t cap) {
    std::string name = std::string(stem) + ".L96";
    // Turns the finder's true or false into the 0 or -1 used by the callers here.
    return data_find_file(data_dir, name.c_str(), DATA_DISCS, out, cap) ? 0 : -1;
}

// Fills stems and has_pack in step, in STEM_ALL order, and returns how many entries are valid.
// has_pack may be null; otherwise it tells whether a pack is readable in the smooth folder or
// directly in the data folder.
int packgen_list(const char* data_dir, char (*stems)[PACKGEN_STEM], int* has_pack, int max) {
    int n = 0;
    char path[PACKGEN_PATH * 2];
    for (const char* stem : STEM_ALL) {
        if (n >= max) break;
        if (packgen_find_l96(data_dir, stem, path, sizeof path) != 0) continue;
        std::snprintf(stems[n], PACKGEN_STEM, "%s", stem);
        if (has_pack)
            has_pack[n] = packgen_readable(packgen_fmt("%s/smooth/%s.M60", data_dir, stem)) ||
                          packgen_readable(packgen_fmt("%s/%s.M60", data_dir, stem));
        n++;
    }
    return n;
}

int packgen_find_rife(char* out, size_t cap) {
    const char* env = std::getenv("BF_RIFE");
    std::string found;
    // BF_RIFE counts only if the program is readable inside it; otherwise the search falls back to
    // the folder beside the game.
    if (env && env[0] && packgen_readable(std::string(env) + "/rife-ncnn-vulkan")) {
        found = env;
    } else {
        std::string beside = std::string(plat_base_dir()) + "rife";
        if (packgen_readable(beside + "/rife-ncnn-vulkan")) found = beside;
    }
    // A path that does not fit is treated as not found, because a truncated one would name a
    // different folder.
    if (found.empty() || found.size() >= cap) return -1;
    std::snprintf(out, cap, "%s", found.c_str());
    return 0;
}

int packgen_run(PackJob* job) {
    job->state.store(PACKJOB_RUNNING);
    job->built.store(0);
    job->current.store(0);
    char rife[PACKGEN_PATH];
    if (job->rife_dir[0]) {
        std::snprintf(rife, sizeof rife, "%s", job->rife_dir);
    } else if (packgen_find_rife(rife, sizeof rife) != 0) {
        return fail_run(job, "RIFE not found: put the rife folder from the release next to the game (or set BF_RIFE)");
    }
    RunSetup run;
    run.program = std::string(rife) + "/rife-ncnn-vulkan";
    run.model = std::string(rife) + "/rife-v4.6";
    run.pack_dir = or_default(job->pack_dir, std::string(job->data_dir) + "/smooth");
    run.temp = or_default(job->temp_dir, run.pack_dir + "/.packgen-tmp");
    // The default temp folder lies inside the pack folder, so this order matters, and both must
    // exist before the probe writes there.
    packgen_mkdir(run.pack_dir);
    packgen_mkdir(run.temp);

    Probe probe;
    // Choosing the CPU skips the probe, which leaves works false and leads to the CPU branch
    // below.
    if (job->device != PACKDEV_CPU) probe = probe_gpu(run.program, run.model, run.temp);
    std::string device_text;
    // A software renderer is accepted only when the GPU was asked for explicitly; otherwise the
    // run goes to the CPU branch.
    if (probe.works && (job->device == PACKDEV_GPU || !software_renderer(probe.name))) {
        run.gpu = true;
        run.workers = 1;
        device_text = "GPU  " + (probe.name.empty() ? std::string("Vulkan device 0") : probe.name);
    } else if (job->device == PACKDEV_GPU) {
        rmdir(run.temp.c_str());
        return fail_run(job, "no usable Vulkan GPU");
    } else {
        // Without a requested number, half the processors are used: 8 give 4 workers, and a single
        // one gives 0, which the clamp raises to 1.
        int workers = job->jobs >= 1 ? job->jobs : plat_cpu_count() / 2;
        run.workers = std::clamp(workers, 1, PACKGEN_MAX_WORKERS);
        device_text = packgen_fmt("CPU  %d processes", run.workers);
    }
    set_text(job, job->device_text, sizeof job->device_text, device_text);
    std::fprintf(stderr, "packgen: %s, %d file(s) -> %s\n", device_text.c_str(), job->count, run.pack_dir.c_str());

    std::vector<int64_t> frames(size_t(job->count), 0);
    int64_t all = 0;
    // Every archive is counted before the clock starts, so the overall total is known from the
    // beginning and the counting does not lower the measured rate.
    for (int i = 0; i < job->count; i++) all += frames[size_t(i)] = archive_frames(job->data_dir, job->stems[i]);
    job->all_done.store(0);
    job->all_total.store(all);
    job->started_ms.store(std::max<int64_t>(1, int64_t(plat_time_ms())));  // 0 means not begun
    int64_t before = 0;
    for (int i = 0; i < job->count && !job->cancel.load(); i++) {
        job->current.store(i);
        job->all_done.store(before);
        set_message(job, job->stems[i]);
        if (build_one(job, run, job->stems[i]) != 0) {
            // Cancelling leaves through the common end below, which sets PACKJOB_CANCELLED and
            // returns 0. A caller therefore has to read the state to tell a cancelled run from a
            // finished one.
            if (job->cancel.load()) break;
            rmdir(run.temp.c_str());
            job->state.store(job->cancel.load() ? PACKJOB_CANCELLED : PACKJOB_FAILED);
            char msg[256];
            packgen_job_message(job, msg, sizeof msg);
            std::fprintf(stderr, "packgen: failed: %s\n", msg);
            return -1;
        }
        // Advances by the count made before the run, so all_done starts each archive from an exact
        // sum whatever was stored during the build.
        before += frames[size_t(i)];
        job->all_done.store(before);
        job->built.fetch_add(1);
        char msg[256];
        packgen_job_message(job, msg, sizeof msg);
        std::fprintf(stderr, "packgen: %s\n", msg);
    }
    // This succeeds only if the folder is empty, so anything still in it is kept.
    rmdir(run.temp.c_str());
    job->state.store(job->cancel.load() ? PACKJOB_CANCELLED : PACKJOB_DONE);
    return 0;
}

// Fits packgen_run to a thread entry that takes a void pointer. The argument must point to a
// PackJob that outlives the thread.
int packs_thread(void* job) { return packgen_run(static_cast<PackJob*>(job)); }
