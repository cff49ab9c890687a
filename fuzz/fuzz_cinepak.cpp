// Decodes a run of frames with one decoder, so that codebooks and pictures
// carry from frame to frame as in a segment.
//
// Input: one byte choosing the picture size, then frames, each a 16-bit
// little-endian length followed by that many bytes; whatever is left after
// the last whole frame is one more frame.
#include <cstdint>
#include <cstring>

#include "data/bytes.h"
#include "data/cinepak.h"
#include "fuzz_check.h"

namespace {

struct Size {
    int w, h;
};
// Index 0 takes the size from the first frame's header, as the sequencer
// does, within a bound that keeps one input fast.
constexpr Size kSizes[] = {{0, 0}, {320, 200}, {320, 240}, {160, 120}, {4, 4}, {8, 12}, {64, 48}, {324, 4}};
constexpr int kMaxFrames = 8;
constexpr int kMaxSide = 640;

// True when no pixel has bits above the colour's 24. Left out of the
// coverage (and so never inlined into code that has it): a comparison hook
// per pixel cost more than the decoding.
__attribute__((noinline, no_sanitize("coverage"))) bool colours_only(const uint32_t* p, size_t n) {
    uint32_t high = 0;
    for (size_t i = 0; i < n; i++) high |= p[i] >> 24;
    return high == 0;
}

Size choose_size(uint8_t sel, const uint8_t* frame, size_t len) {
    Size s = kSizes[sel % (sizeof kSizes / sizeof kSizes[0])];
    if (s.w) return s;
    if (len < 10) return {320, 200};
    int w = be_u16(frame + 4), h = be_u16(frame + 6);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return {320, 200};
    return {w, h};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    data++;
    size--;

    const uint8_t* frames[kMaxFrames];
    size_t lens[kMaxFrames];
    int n = 0;
    while (n < kMaxFrames && size > 0) {
        size_t len = size >= 2 ? size_t(le_u16(data)) : size;
        if (size < 2 || len > size - 2) {
            frames[n] = data;
            lens[n++] = size;
            break;
        }
        frames[n] = data + 2;
        lens[n++] = len;
        data += 2 + len;
        size -= 2 + len;
    }
    if (n == 0) return 0;

    Size s = choose_size(sel, frames[0], lens[0]);
    CinepakDecoder d;
    if (cinepak_init(&d, s.w, s.h) != 0) {
        // Only sizes that are not positive multiples of 4 may be refused.
        FUZZ_CHECK(s.w % 4 != 0 || s.h % 4 != 0);
        cinepak_free(&d);
        return 0;
    }
    for (int i = 0; i < n; i++) {
        // Each frame in an exactly sized copy, so a read past its end is seen.
        uint8_t* copy = new uint8_t[lens[i] ? lens[i] : 1];
        if (lens[i]) std::memcpy(copy, frames[i], lens[i]);
        int rc = cinepak_decode(&d, copy, lens[i]);
        delete[] copy;
        FUZZ_CHECK(rc <= 0 && rc >= CINEPAK_ERR_DATA);
        FUZZ_CHECK(d.width == s.w && d.height == s.h);
    }
    FUZZ_CHECK(colours_only(d.picture, size_t(s.w) * size_t(s.h)));
    cinepak_free(&d);
    FUZZ_CHECK(d.picture == nullptr);
    cinepak_free(nullptr);
    return 0;
}
