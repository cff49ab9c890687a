// Opens the input as an archive and reads every group of every segment,
// checking that the parts and chunks of a group lie inside its data block.
#include <cstdint>
#include <cstring>

#include "data/l96.h"
#include "fuzz_check.h"
#include "fuzz_support.h"

namespace {

// Enough to reach every kind of group without spending seconds on one input.
constexpr int kMaxGroupReads = 2000;

bool inside(const GroupBuffer& g, const uint8_t* p, size_t len) {
    if (len == 0) return true;
    return p >= g.data && p <= g.data + g.size && len <= size_t(g.data + g.size - p);
}

void check_group(const GroupBuffer& g) {
    FUZZ_CHECK(g.data != nullptr);
    for (int i = 0; i < L96_PARTS; i++) FUZZ_CHECK(inside(g, g.part[i], g.part_len[i]));
    FUZZ_CHECK(g.chunks >= 0 && g.chunks <= L96_MAX_CHUNKS);
    const uint8_t* video = g.part[L96_PART_VIDEO];
    size_t vlen = g.part_len[L96_PART_VIDEO];
    for (int c = 0; c < g.chunks; c++) {
        FUZZ_CHECK(g.chunk_header[c] >= video && g.chunk_header[c] + L96_CHUNK_HEADER <= video + vlen);
        FUZZ_CHECK(g.chunk_frame[c] == g.chunk_header[c] + L96_CHUNK_HEADER);
        FUZZ_CHECK(g.chunk_len[c] <= size_t(video + vlen - g.chunk_frame[c]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_serve_archive(data, size);
    L96File f;
    std::memset(&f, 0x5a, sizeof f);
    if (l96_open(&f, "cd1/LEVEL01.L96") != 0) {
        FUZZ_CHECK(fuzz_all_zero(f));
        FUZZ_CHECK(fuzz_open_files() == 0);
        return 0;
    }
    FUZZ_CHECK(f.segment_count == 0 || f.segments != nullptr);
    for (uint32_t k = 0; k < f.exit_count; k++) FUZZ_CHECK(std::memchr(f.exits[k], 0, 9) != nullptr);
    int reads = 0;
    for (uint32_t s = 0; s < f.segment_count && reads < kMaxGroupReads; s++) {
        const SegmentInfo& seg = f.segments[s];
        // One index past the end on each side must fail cleanly too.
        for (int gi = -1; gi <= seg.groups && reads < kMaxGroupReads; gi++, reads++) {
            GroupBuffer g;
            std::memset(&g, 0x5a, sizeof g);
            if (l96_read_group(&f, int(s), gi, &g) == 0) {
                check_group(g);
            } else {
                FUZZ_CHECK(fuzz_all_zero(g));
            }
            l96_group_free(&g);
            FUZZ_CHECK(fuzz_all_zero(g));
        }
    }
    GroupBuffer g{};
    FUZZ_CHECK(l96_read_group(&f, int(f.segment_count), 0, &g) != 0);
    l96_close(&f);
    FUZZ_CHECK(fuzz_all_zero(f));
    FUZZ_CHECK(fuzz_open_files() == 0);
    l96_close(&f);  // a zeroed record closes again
    fuzz_serve_archive(nullptr, 0);
    return 0;
}
