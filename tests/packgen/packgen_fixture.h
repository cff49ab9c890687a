// The generator's test bed: kit-built archives of solid grey frames, a fake
// interpolation program (a shell script) that writes deterministic flow
// dumps, and the pack the generator must write for them, built with the
// kit's pack writer.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/cinepak_enc.h"
#include "kit/l96_writer.h"
#include "kit/pack_writer.h"
#include "packgen/packgen.h"
#include "support/testutil.h"

namespace pgt {

constexpr int kFlowBytes = 16 + 5 * 320 * 200 * 4;

// The fake program: records its arguments, then for -n N writes N empty
// pictures and, beside every in-between (output 4k + 1 + m, m = 1..3), a copy
// of flowM from its own folder. Files beside it change its behaviour:
// "fail" exits 3, "short" holds an output number whose flow file is cut to
// half, "gpuname" is printed as the device line, and with "hold" a run on a
// LEVEL02 input leaves "started2" and waits for "go".
inline const char* kFakeProgram = R"SH(#!/bin/sh
here=$(dirname "$0")
# One write per run: two workers run the program side by side.
all=$(printf '%s\n' "$@")
printf '%s\n' "$all" >> "$here/args.log"
echo run >> "$here/runs.log"
while [ $# -gt 0 ]; do
  case "$1" in -i) in=$2; shift;; -o) out=$2; shift;; -n) n=$2; shift;; esac
  shift
done
[ -f "$here/gpuname" ] && printf '[0 %s]  queueC=0[1]\n' "$(cat "$here/gpuname")"
[ -f "$here/fail" ] && exit 3
case "$in" in *LEVEL02*)
  if [ -f "$here/hold" ]; then : > "$here/started2"; while [ ! -f "$here/go" ]; do sleep 0.01; done; fi;;
esac
i=1
while [ "$i" -le "$n" ]; do
  name=$(printf '%s/%08d.png' "$out" "$i")
  : > "$name"
  m=$(( (i - 1) % 4 ))
  [ "$m" -ne 0 ] && cp "$here/flow$m" "$name.flow"
  i=$((i + 1))
done
if [ -f "$here/short" ]; then
  s=$(printf '%s/%08d.png.flow' "$out" "$(cat "$here/short")")
  head -c 640016 "$here/flow1" > "$s.cut" && mv "$s.cut" "$s"
fi
exit 0
)SH";

// Flow dump of in-between m: every block's mean is (0.5m, -0.25m, -m, 0.75m)
// pixels and weight 1 - m/4; x values alternate around the mean inside each
// block so that the reduction must average them.
inline std::vector<uint8_t> flow_dump(int m) {
    std::vector<uint8_t> out(kFlowBytes);
    int32_t head[4] = {320, 200, 4, 1};
    std::memcpy(out.data(), head, 16);
    const float mean[5] = {0.5f * m, -0.25f * m, -1.0f * m, 0.75f * m, 1.0f - 0.25f * m};
    for (int p = 0; p < 5; p++)
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                float v = mean[p] + (p < 4 ? ((x & 1) ? 0.125f : -0.125f) : 0.0f);
                std::memcpy(&out[16 + 4 * (size_t(p) * 64000 + size_t(y) * 320 + size_t(x))], &v, 4);
            }
    return out;
}

// The motion record that flow_dump(m) reduces to.
inline MotionRecord flow_record(int m) {
    static const int weight[4] = {0, 191, 128, 64};  // 191.25, 127.5 (to even), 63.75
    MotionRecord r;
    r.fill(2 * m, -m, -4 * m, 3 * m, weight[m]);
    return r;
}

inline std::vector<uint32_t> solid(int grey) {
    return std::vector<uint32_t>(320 * 200, uint32_t(grey) * 0x010101u);
}

// One archive: segments of frames given as grey levels, grouped `per_group`
// frames to a group. Keeps the frames as a decoder shows them.
struct Archive {
    L96Builder b;
    std::vector<std::vector<std::vector<uint32_t>>> shown;  // per segment, per frame
    std::vector<int> per_group;

    void video(const std::vector<int>& greys, int group_frames) {
        CinepakEncoder e{};
        cinepak_enc_init(&e, 320, 200, nullptr);
        L96Segment& s = b.add_segment(0);
        std::vector<std::vector<uint32_t>> frames;
        for (size_t i = 0; i < greys.size(); i += size_t(group_frames)) {
            std::vector<L96Chunk> chunks;
            for (size_t k = i; k < greys.size() && k < i + size_t(group_frames); k++) {
                L96Chunk c;
                cinepak_enc_frame(&e, solid(greys[k]).data(), 1, &c.frame);
                frames.emplace_back(e.recon.picture, e.recon.picture + 64000);
                chunks.push_back(std::move(c));
            }
            L96Group g = l96w_simple_group(0);
            g.video = l96w_video(chunks);
            s.groups.push_back(std::move(g));
        }
        cinepak_enc_free(&e);
        shown.push_back(std::move(frames));
        per_group.push_back(group_frames);
    }
    void free_look() {
        b.add_segment(6, 2);
        shown.emplace_back();
        per_group.push_back(0);
    }
    void no_video() {
        L96Segment& s = b.add_segment(0);
        s.groups.push_back(l96w_simple_group(0));
        shown.emplace_back();
        per_group.push_back(0);
    }

    // The pack the generator must write: frame hashes, and three in-betweens
    // after every frame whose pair is smooth-able (unless its flow is cut).
    std::vector<uint8_t> expected_pack(int short_output = 0) const {
        PackBuilder pb;
        for (size_t s = 0; s < shown.size(); s++) {
            PackSegment seg;
            const auto& fr = shown[s];
            for (size_t f = 0; f < fr.size(); f += size_t(per_group[s])) seg.group_first.push_back(uint32_t(f));
            for (size_t f = 0; f < fr.size(); f++) {
                PackFrame pf;
                pf.hash = smooth_frame_hash(fr[f].data());
                bool cut = short_output && (short_output - 2) / 4 == int(f);
                if (f + 1 < fr.size() && packgen_smoothable(fr[f].data(), fr[f + 1].data()) && !cut)
                    pf.items = pack_motion_items({flow_record(1), flow_record(2), flow_record(3)});
                seg.frames.push_back(std::move(pf));
            }
            if (fr.empty()) seg.group_first.clear();
            pb.segments.push_back(std::move(seg));
        }
        return pb.bytes();
    }
};

// A data folder and a rife folder holding the fake program, with names that
// a shell would split or run.
struct Bed {
    bft::TempDir root;
    std::string data = root / "data dir 'q' \"dq\" $(touch x)";
    std::string rife = root / "rife `touch y` $HOME";
    Bed() {
        mkdir(data.c_str(), 0755);
        mkdir(rife.c_str(), 0755);
        mkdir((rife + "/rife-v4.6").c_str(), 0755);
        std::string prog = rife + "/rife-ncnn-vulkan";
        bft::write_text(prog, kFakeProgram);
        chmod(prog.c_str(), 0755);
        for (int m = 1; m <= 3; m++) bft::write_file(rife + "/flow" + std::to_string(m), flow_dump(m));
    }
    void flag(const std::string& name, const std::string& text = "") { bft::write_text(rife + "/" + name, text); }
    void job(PackJob* j, const std::vector<std::string>& stems, int jobs = 1) const {
        packgen_job_clear(j);
        std::snprintf(j->data_dir, sizeof j->data_dir, "%s", data.c_str());
        std::snprintf(j->rife_dir, sizeof j->rife_dir, "%s", rife.c_str());
        j->device = PACKDEV_CPU;
        j->jobs = jobs;
        for (const std::string& s : stems) packgen_job_add(j, s.c_str());
    }
    std::string pack(const std::string& stem) const { return data + "/smooth/" + stem + ".M60"; }
    int runs() const {
        std::string log = bft::read_text(rife + "/runs.log");
        int n = 0;
        for (char c : log) n += c == '\n';
        return n;
    }
};

}  // namespace pgt
