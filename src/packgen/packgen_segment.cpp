// The generator's workers: one segment at a time, decode every frame, run
// the interpolation program once over the segment, and turn its flow dumps
// into compressed motion records.
#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/bytes.h"
#include "data/cinepak.h"
#include "data/l96.h"
#include "data/pack.h"
#include "packgen/packgen_internal.h"
#include "platform/platform.h"
#include "port/port.h"

namespace {

constexpr int kFlowHeader = 16;
constexpr int kFlowPlanes = 5;
constexpr uint64_t kSmoothMaxMean = 28;  // mean colour difference per byte

// The frame as the chain shows it: the decoder's picture, or a smaller one
// in the top-left corner of a black frame.
void shown_frame(const CinepakDecoder& d, uint32_t* out) {
    if (d.width == FRAME_W && d.height == FRAME_H) {
        std::memcpy(out, d.picture, sizeof(uint32_t) * FRAME_PIXELS);
        return;
    }
    std::memset(out, 0, sizeof(uint32_t) * FRAME_PIXELS);
    // A picture larger than the frame is cropped at the right and bottom, so neither buffer is
    // overrun.
    int rows = d.height < FRAME_H ? d.height : FRAME_H, cols = d.width < FRAME_W ? d.width : FRAME_W;
    // Source rows step by the picture's own width and target rows by FRAME_W, so the two offsets
    // differ for every row after the first.
    for (int y = 0; y < rows; y++) std::memcpy(out + y * FRAME_W, d.picture + size_t(y) * d.width, sizeof(uint32_t) * cols);
}

// The whole file into out (its capacity is kept for the next file); false
// when it cannot be read. Read in pieces of 64 KiB into memory that stays
// mapped: a flow dump is 1.28 MB and there are three per frame.
bool read_all(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && st.st_size > 0) out.reserve(size_t(st.st_size));
    size_t n = 0;
    // A read error ends the loop just like the end of the file, so the caller may get a shortened
    // dump; packgen_flow_record turns it down by its length.
    do {
        size_t at = out.size();
        out.resize(at + 65536);
        n = std::fread(out.data() + at, 1, 65536, fp);
        out.resize(at + n);
    } while (n > 0);
    std::fclose(fp);
    return true;
}

// Inputs count from 0 and outputs from 1: the first input is 00000.ppm, the first output
// 00000001.png.
std::string in_name(const std::string& dir, int i) { return packgen_fmt("%s/%05d.ppm", dir.c_str(), i); }
std::string out_name(const std::string& dir, int i) { return packgen_fmt("%s/%08d.png", dir.c_str(), i); }

struct SegDirs {
    std::string root, in, out;
};

// Removes the inputs 0 .. inputs-1, the outputs 1 .. outputs with their flow
// files, and the three folders.
void clean_segment(const SegDirs& d, int inputs, int outputs) {
    for (int i = 0; i < inputs; i++) std::remove(in_name(d.in, i).c_str());
    for (int i = 1; i <= outputs; i++) {
        std::string o = out_name(d.out, i);
        std::remove(o.c_str());
        std::remove((o + ".flow").c_str());
    }
    // rmdir removes only empty folders, so the files go first and the root last.
    rmdir(d.in.c_str());
    rmdir(d.out.c_str());
    rmdir(d.root.c_str());
}

// Per-worker state kept across segments.
struct WorkerState {
    L96File file{};
    CinepakDecoder dec{};
    // Entry k tells whether frames k and k+1 deserve in-betweens. It is not cleared between
    // segments, so only entries below frames - 1 belong to the current one.
    std::vector<uint8_t> pairs = std::vector<uint8_t>(PACKGEN_MAX_PAIRS);
    std::vector<uint32_t> prev = std::vector<uint32_t>(FRAME_PIXELS), cur = std::vector<uint32_t>(FRAME_PIXELS);
    std::vector<uint8_t> flow;  // the flow dump being read
    ~WorkerState() {
        cinepak_free(&dec);
        l96_close(&file);
    }
};

// Decodes every frame of the segment into hashes, pair flags and input
// pictures; returns the number of frames written.
int decode_segment(WorkerState& st, SegWork& sw, const SegDirs& d) {
    int frames = 0;
    sw.group_first.assign(size_t(sw.groups), 0);
    sw.hashes.clear();
    int g = 0;
    // g outlives this loop, because the loop at the end goes on from the first group that was not
    // read.
    for (; g < sw.groups && frames < PACKGEN_MAX_PAIRS; g++) {
        GroupBuffer gb{};
        if (l96_read_group(&st.file, sw.index, g, &gb) != 0) break;
        sw.group_first[size_t(g)] = uint32_t(frames);
        for (int c = 0; c < gb.chunks && frames < PACKGEN_MAX_PAIRS; c++) {
            const uint8_t* f = gb.chunk_frame[c];
            uint32_t len = gb.chunk_len[c];
            int fw = st.dec.picture ? st.dec.width : FRAME_W, fh = st.dec.picture ? st.dec.height : FRAME_H;
            // Bytes 4 to 7 of a frame hold its width and height, high byte first: 01 40 00 C8 is
            // 320 x 200. A shorter chunk keeps the decoder's present size, or the full frame size
            // before there is one.
            if (len >= 8) {
                fw = be_u16(f + 4);
                fh = be_u16(f + 6);
            }
            // The decoder is set up again only when the size changes; otherwise it keeps its
            // picture from frame to frame.
            if (!st.dec.picture || st.dec.width != fw || st.dec.height != fh) {
                cinepak_free(&st.dec);
                if (cinepak_init(&st.dec, fw, fh) != 0) break;  // the rest of the group is skipped
            }
            cinepak_decode(&st.dec, f, len);  // a damaged frame is used as far as it decoded
            shown_frame(st.dec, st.cur.data());
            sw.hashes.push_back(smooth_frame_hash(st.cur.data()));
            // The flag for a pair can be set only once its second frame is decoded, hence frames -
            // 1.
            if (frames > 0) st.pairs[size_t(frames - 1)] = uint8_t(packgen_smoothable(st.prev.data(), st.cur.data()));
            packgen_write_ppm(in_name(d.in, frames).c_str(), st.cur.data());
            // The swap makes this frame the previous one without copying; shown_frame then
            // overwrites all of the old buffer.
            std::swap(st.prev, st.cur);
            frames++;
        }
        l96_group_free(&gb);
    }
    // Groups that were not read start at the end of the segment: if group 1 of 3 fails after 12
    // frames, groups 1 and 2 both get 12.
    for (; g < sw.groups; g++) sw.group_first[size_t(g)] = uint32_t(frames);
    return frames;
}

// One (length, payload) item per in-between of pair k, or an empty chunk
// when any of its three flow files is missing or damaged.
std::vector<uint8_t> pair_chunk(WorkerState& st, const SegDirs& d, int k) {
    std::vector<uint8_t> chunk;
    bool ok = true;
    for (int m = 1; m <= 3; m++) {
        // Each input frame owns four outputs: number 4k+1 stands at frame k itself and the next
        // three are its in-betweens. Pair 0 reads dumps 2 to 4, pair 1 reads 6 to 8.
        std::string flow = out_name(d.out, 4 * k + 1 + m) + ".flow";
        if (ok) {
            uint8_t record[MOTION_RECORD];
            if (read_all(flow, st.flow) && packgen_flow_record(st.flow.data(), st.flow.size(), record) == 0) {
                std::vector<uint8_t> payload = pack_motion_payload(record);
                uint8_t len[4];
                // The length is stored low byte first: 300 becomes 2C 01 00 00.
                for (int i = 0; i < 4; i++) len[i] = uint8_t(payload.size() >> (8 * i));
                chunk.insert(chunk.end(), len, len + 4);
                chunk.insert(chunk.end(), payload.begin(), payload.end());
            } else {
                ok = false;
            }
        }
        // Each dump is deleted as soon as it is done with, even after a failure, which keeps the
        // temp folder from holding more than it must.
        std::remove(flow.c_str());
    }
    if (!ok) chunk.clear();
    return chunk;
}

// Decodes the segment to pictures, runs the program over the input folder and collects one chunk
// per flagged pair. The temp files are cleaned up on failure and cancel too. Returns -1 only when
// the program fails without a cancel having been asked for.
int do_segment(Worker& w, WorkerState& st, SegWork& sw) {
    SegDirs d;
    d.root = packgen_fmt("%s/%s-s%03d", w.temp.c_str(), w.stem.c_str(), sw.index);
    d.in = d.root + "/in";
    d.out = d.root + "/out";
    packgen_mkdir(d.root);
    packgen_mkdir(d.in);
    packgen_mkdir(d.out);

    int frames = decode_segment(st, sw, d);
    sw.frames = frames;
    // One chunk per frame, all empty at first; the last frame starts no pair, so its chunk stays
    // empty.
    sw.chunks.assign(size_t(frames), {});
    int outputs = 0, rc = 0;
    if (frames >= 2 && !w.job->cancel.load()) {
        // Four outputs per input match the numbering in pair_chunk. With 10 frames 40 are asked
        // for, and the last one read is 4 * 8 + 4 = 36.
        outputs = 4 * frames;
        std::vector<std::string> argv = {w.program, "-i", d.in, "-o", d.out, "-m", w.model, "-n",
                                         std::to_string(outputs), "-g", w.device_arg, "-j", w.thread_arg};
        int status = packgen_spawn(argv, nullptr);
        if (status != 0 && !w.job->cancel.load()) {
            std::snprintf(w.error, sizeof w.error, "%s segment %d: RIFE failed", w.stem.c_str(), sw.index);
            rc = -1;
        } else if (status == 0) {
            for (int k = 0; k + 1 < frames; k++)
                if (st.pairs[size_t(k)]) sw.chunks[size_t(k)] = pair_chunk(st, d, k);
        }
    }
    clean_segment(d, frames, outputs);
    return rc;
}

}  // namespace

std::string packgen_fmt(const char* fmt, ...) {
    char buf[PACKGEN_PATH * 2];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 2047 characters is cut off, and the result is still terminated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

int packgen_readable(const std::string& path) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return 0;
    std::fclose(fp);
    return 1;
}

int packgen_mkdir(const std::string& path) { return port_make_dir(path.c_str()); }

int packgen_spawn(const std::vector<std::string>& argv, const char* log_path) {
    std::vector<const char*> args;
    // The pointers borrow from argv, which outlives the call because plat_run_program waits for
    // the program to end.
    for (const std::string& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    return plat_run_program(args.data(), log_path, "FLOW_DUMP=1");
}

uint64_t packgen_frame_diff(const uint32_t* a, const uint32_t* b) {
    uint64_t sum = 0;
    // Shifts 0, 8 and 16 pick the three colour bytes; the top byte is ignored.
    for (int i = 0; i < FRAME_PIXELS; i++)
        for (int sh = 0; sh < 24; sh += 8) sum += uint64_t(std::abs(int(a[i] >> sh & 255) - int(b[i] >> sh & 255)));
    return sum;
}

int packgen_smoothable(const uint32_t* a, const uint32_t* b) {
    uint64_t sum = packgen_frame_diff(a, b);
    // Identical frames give 0 and need no in-betweens. The upper limit is 28 * 64000 * 3 =
    // 5376000; a larger sum is treated as too great a change.
    return sum > 0 && sum <= kSmoothMaxMean * uint64_t(FRAME_PIXELS) * 3;
}

int packgen_flow_record(const uint8_t* data, size_t len, uint8_t* record) {
    if (!data || len < size_t(kFlowHeader)) return -1;
    int32_t w = le_i32(data), h = le_i32(data + 4);
    if (w < FRAME_W || h < FRAME_H || le_i32(data + 8) != 4 || le_i32(data + 12) != 1) return -1;
    uint64_t plane = uint64_t(w) * uint64_t(h);  // at most 2^62
    // Dividing the length avoids an overflow that multiplying the plane size could cause. A 320 x
    // 200 dump needs 1280016 bytes: (1280016 - 16) / 20 is exactly 64000, and one byte less gives
    // 63999 and is refused.
    if (plane > (len - kFlowHeader) / (4 * kFlowPlanes)) return -1;
    for (int p = 0; p < kFlowPlanes; p++) {
        const uint8_t* base = data + kFlowHeader + uint64_t(p) * plane * 4;
        for (int r = 0; r < MOTION_ROWS; r++)
            for (int c = 0; c < MOTION_COLS; c++) {
                double sum = 0;
                for (int y = 0; y < MOTION_BLOCK; y++) {
                    // Rows step by the dump's own width, so columns beyond 320 are passed over.
                    const uint8_t* row = base + (uint64_t(r * MOTION_BLOCK + y) * uint64_t(w) + c * MOTION_BLOCK) * 4;
                    for (int x = 0; x < MOTION_BLOCK; x++) {
                        float v;
                        // Copied byte by byte because the buffer position need not be aligned for
                        // a float.
                        std::memcpy(&v, row + 4 * x, 4);
                        sum += v;
                    }
                }
                double mean = sum / (MOTION_BLOCK * MOTION_BLOCK);
                bool weight = p == MOTION_WEIGHT;
                // In the default rounding mode ties go to the even number: a vector mean of 0.625
                // gives 2.5 and is stored as 2, a weight of 0.5 gives 127.5 and is stored as 128.
                double v = std::nearbyint(mean * (weight ? 255.0 : 4.0));
                double lo = weight ? 0 : -127, hi = weight ? 255 : 127;
                // NaN passes through the clamp below, since its comparisons are false, and
                // converting it to int is undefined.
                if (std::isnan(v)) v = 0;
                v = v < lo ? lo : v > hi ? hi : v;
                // Negative vectors are stored in two's complement: -3 becomes 253.
                record[p * MOTION_PLANE + r * MOTION_COLS + c] = uint8_t(int(v));
            }
    }
    return 0;
}

int packgen_write_ppm(const char* path, const uint32_t* frame) {
    FILE* fp = std::fopen(path, "wb");
    if (!fp) return -1;
    std::vector<uint8_t> rgb(size_t(FRAME_PIXELS) * 3);
    for (int i = 0; i < FRAME_PIXELS; i++) {
        rgb[size_t(i) * 3] = uint8_t(frame[i] >> 16);
        rgb[size_t(i) * 3 + 1] = uint8_t(frame[i] >> 8);
        rgb[size_t(i) * 3 + 2] = uint8_t(frame[i]);
    }
    bool ok = std::fprintf(fp, "P6\n%d %d\n255\n", FRAME_W, FRAME_H) > 0 && std::fwrite(rgb.data(), 1, rgb.size(), fp) == rgb.size();
    // fclose comes first in the condition so that the file is closed even after a failed write; it
    // also reports errors from the final flush.
    ok = std::fclose(fp) == 0 && ok;
    return ok ? 0 : -1;
}

int packgen_worker_main(void* arg) {
    Worker& w = *static_cast<Worker*>(arg);
    // The state's destructor closes the archive and frees the decoder on every return path.
    auto st = std::make_unique<WorkerState>();
    if (l96_open(&st->file, w.archive.c_str()) != 0) {
        w.failed = 1;
        std::snprintf(w.error, sizeof w.error, "cannot open %s", w.archive.c_str());
        return -1;
    }
    for (int i : w.mine) {
        // Cancel ends the list between segments and is not a failure: the worker still returns 0.
        if (w.job->cancel.load()) break;
        SegWork& sw = (*w.segs)[size_t(i)];
        if (do_segment(w, *st, sw) != 0) {
            w.failed = 1;
            break;
        }
        w.finished += sw.frames;
        // Each worker stores only its own slot and then adds up all of them. With 1000 frames
        // before this archive and slots of 40 and 60, frames_done becomes 100 and all_done 1100.
        w.progress[w.index].store(w.finished);
        int64_t sum = 0;
        for (int k = 0; k < w.workers; k++) sum += w.progress[k].load();
        w.job->frames_done.store(sum);
        w.job->all_done.store(w.before + sum);
    }
    return w.failed ? -1 : 0;
}
