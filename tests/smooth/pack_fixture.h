// Packs for the reader's tests: frames with distinct pixels per tick, a
// motion pack whose frame hashes match them, and a Smooth reading it from
// a temporary data folder.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/pack_writer.h"
#include "smooth/smooth.h"
#include "support/testutil.h"

namespace packtest {

using Pic = std::vector<uint32_t>;

// Frame `tick` of the test video: every pixel differs from its neighbours
// and from the same pixel of other ticks.
inline Pic make_frame(int tick) {
    Pic p(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; i++) {
        uint32_t h = uint32_t(i) * 2654435761u ^ uint32_t(tick + 1) * 40503u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        p[size_t(i)] = (h ^ h >> 15) & 0xFFFFFFu;
    }
    return p;
}

// The same, made once per tick and kept.
inline const Pic& frame(int tick) {
    static std::map<int, Pic> made;
    auto it = made.find(tick);
    if (it == made.end()) it = made.emplace(tick, make_frame(tick)).first;
    return it->second;
}

// The tick number of frame f of segment s (so every frame of a pack differs).
inline int tick_of(int s, int f) { return s * 1000 + f; }

// A record whose every block holds the same values.
inline MotionRecord uniform(int ax, int ay, int bx, int by, int w) {
    MotionRecord r;
    r.fill(ax, ay, bx, by, w);
    return r;
}

// In-between i (1-based) of frame f: an easily told apart record.
inline MotionRecord record_for(int f, int i) { return uniform(-i, f % 7, i, -(f % 5), 64 * i - 1); }

// A segment of `groups` groups of 5 frames, each frame but the last with
// n in-betweens; the hashes are those of frame(tick_of(s, f)).
inline PackSegment video_segment(int s, int groups, int n = 3) {
    PackSegment seg;
    for (int g = 0; g < groups; g++) seg.group_first.push_back(uint32_t(5 * g));
    for (int f = 0; f < 5 * groups; f++) {
        PackFrame pf;
        pf.hash = smooth_frame_hash(frame(tick_of(s, f)).data());
        if (f + 1 < 5 * groups) {
            std::vector<MotionRecord> recs;
            for (int i = 1; i <= n; i++) recs.push_back(record_for(f, i));
            pf.items = pack_motion_items(recs);
        }
        seg.frames.push_back(std::move(pf));
    }
    return seg;
}

// A motion pack of `segments` video segments of two groups each.
inline PackBuilder motion_pack(int segments, int n = 3) {
    PackBuilder b;
    b.per_frame = uint32_t(n);
    for (int s = 0; s < segments; s++) b.segments.push_back(video_segment(s, 2, n));
    return b;
}

// Prepares frame `frame_in_group` of group g of segment s with the
// fixture's frames; the frames live as long as the object.
struct Tick {
    Pic a, b;
    int prepare(Smooth* sm, const char* stem, int s, int g, int fr, int next = 1) {
        a = frame(tick_of(s, 5 * g + fr));
        b = frame(tick_of(s, 5 * g + fr + 1));
        return smooth_prepare(sm, stem, 1, s, g, fr, next, a.data(), b.data());
    }
};

}  // namespace packtest
