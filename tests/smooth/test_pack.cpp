// The pack layout: header rules, index and frame entries, chunk items, delta
// coding, the exact-length inflation of motion records and the frame hash.
#include "data/pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

#include "kit/bytes.h"
#include "kit/pack_writer.h"
#include "pack_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Negative window bits make zlib write a bare deflate stream, with neither header nor checksum.
// The buffer is sized from compressBound plus slack so that one Z_FINISH call can complete the
// stream; total_out then gives its real length.
Bytes raw_deflate(const Bytes& in) {
    Bytes out(compressBound(uLong(in.size())) + 64);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each case patches its own copy of a valid two-segment pack. The patches follow the header's
// layout: magic in bytes 0 to 7, then little-endian words for version at 8, segments at 12,
// in-betweens at 16, width at 20 and height at 24.
TEST(PackHeader, EveryRuleRejectsItsCase) {
    const Bytes good = packtest::motion_pack(2).bytes();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int kind;
        bool valid;
    };
    // The kind is what the caller looks for, so the same bytes can pass for one kind and fail for
    // the other. Two limits are tested from both sides: 7 in-betweens pass and 8 fail; an index of
    // two 16-byte entries that ends the file passes, and one a byte shorter fails.
    const Case cases[] = {
        {"kit-built motion pack", [](Bytes&) {}, PACK_MOTION, true},
        {"looked for as pre-rendered", [](Bytes&) {}, PACK_PRERENDERED, false},
        {"pre-rendered magic", [](Bytes& b) { b[2] = 'S'; }, PACK_PRERENDERED, true},
        {"magic without its zero bytes", [](Bytes& b) { b[6] = 1; }, PACK_MOTION, false},
        {"version 2", [](Bytes& b) { kit::put_le32(&b[8], 2); }, PACK_MOTION, false},
        {"version 0", [](Bytes& b) { kit::put_le32(&b[8], 0); }, PACK_MOTION, false},
        {"4097 segments", [](Bytes& b) { kit::put_le32(&b[12], 4097); }, PACK_MOTION, false},
        {"no in-betweens", [](Bytes& b) { kit::put_le32(&b[16], 0); }, PACK_MOTION, false},
        {"8 in-betweens", [](Bytes& b) { kit::put_le32(&b[16], 8); }, PACK_MOTION, false},
        {"7 in-betweens", [](Bytes& b) { kit::put_le32(&b[16], 7); }, PACK_MOTION, true},
        {"width 640", [](Bytes& b) { kit::put_le32(&b[20], 640); }, PACK_MOTION, false},
        {"height 240", [](Bytes& b) { kit::put_le32(&b[24], 240); }, PACK_MOTION, false},
        {"index cut short", [](Bytes& b) { b.resize(PACK_HEADER_SIZE + PACK_INDEX_ENTRY + 15); }, PACK_MOTION, false},
        {"index ends the file", [](Bytes& b) { b.resize(PACK_HEADER_SIZE + 2 * PACK_INDEX_ENTRY); }, PACK_MOTION, true},
        {"27 bytes", [](Bytes& b) { b.resize(27); }, PACK_MOTION, false},
        {"empty", [](Bytes& b) { b.clear(); }, PACK_MOTION, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.damage(b);
        PackHeader h{};
        int rc = pack_parse_header(b.data(), b.size(), c.kind, b.size(), &h);
        EXPECT_EQ(rc, c.valid ? 0 : -1);
        if (c.valid) {
            EXPECT_EQ(h.segments, 2u);
        }
    }
}

// A segment's block takes 4 bytes per group and 16 per frame, so 10 frames in 2 groups need 2 * 4
// + 10 * 16 = 168 bytes, and at offset 100000 - 168 the block ends exactly with the file. The
// wrapping case matters because ~0ull - 10 + 168 overflows to 157, which a plain comparison of the
// block's end with the file size would accept.
TEST(PackIndex, EntriesOutsideTheRulesAreUnusable) {
    const uint64_t file = 100000;
    struct Case {
        PackIndexEntry e;
        bool usable;
    };
    const Case cases[] = {
        {{28 + 16, 10, 2}, true},
        {{0, 10, 2}, false},                        // no block
        {{44, 0, 2}, false},                        // no frames
        {{44, 1048577, 2}, false},                  // too many frames
        {{44, 10, 0}, false},                       // no groups
        {{44, 10, 65537}, false},                   // too many groups
        {{file - 168, 10, 2}, true},                // block ends the file
        {{file - 167, 10, 2}, false},               // one byte past it
        {{~0ull - 10, 10, 2}, false},               // offset wraps around
    };
    for (const Case& c : cases) EXPECT_EQ(pack_index_usable(c.e, file), c.usable) << c.e.offset << " " << c.e.frames;
}

TEST(PackChunks, SizesAndItemsFollowTheRules) {
    // The file is 8 MiB so that a chunk of PACK_MAX_CHUNK bytes at offset 100 and one a byte
    // larger both fit inside it: the second is refused for its size alone. The last case ends one
    // byte past the file.
    const uint64_t file = 1 << 23;
    EXPECT_FALSE(pack_chunk_usable({1, 0, 0}, file));
    EXPECT_TRUE(pack_chunk_usable({1, PACK_MAX_CHUNK, 100}, file));
    EXPECT_FALSE(pack_chunk_usable({1, PACK_MAX_CHUNK + 1, 100}, file));
    EXPECT_FALSE(pack_chunk_usable({1, 100, file - 99}, file));

    Bytes chunk;
    // A chunk is a run of items, each a little-endian length word followed by that many bytes:
    // here 7 + 4 + 9 = 20 bytes. Filling an item with its own length lets data[4] == 5 show that
    // the third pointer lies past the empty item and reaches its last byte.
    for (uint32_t len : {3u, 0u, 5u}) {
        kit::push_le32(chunk, len);
        chunk.insert(chunk.end(), len, uint8_t(len));
    }
    PackItem items[PACK_MAX_BETWEEN];
    ASSERT_EQ(pack_split_chunk(chunk.data(), chunk.size(), 3, items), 0);
    EXPECT_EQ(items[0].len, 3u);
    EXPECT_EQ(items[1].len, 0u);
    EXPECT_EQ(items[2].len, 5u);
    EXPECT_EQ(items[2].data[4], 5);
    // A fourth item is not there; the third cut by one byte runs past.
    EXPECT_EQ(pack_split_chunk(chunk.data(), chunk.size(), 4, items), -1);
    EXPECT_EQ(pack_split_chunk(chunk.data(), chunk.size() - 1, 3, items), -1);
    // A length word cut short.
    EXPECT_EQ(pack_split_chunk(chunk.data(), 2, 1, items), -1);
}

// Within a row a coded byte is the value minus its left neighbour, and in column 0 minus the value
// above. Row 0 thus codes 1, 2, 3 as 1, 1, 1, and row 1 starts with 1 - 1 = 0. The weights 200,
// 10, 0 down column 0 of rows 3 to 5 give 200, then 10 - 200 = 66 and 0 - 10 = 246 modulo 256.
TEST(PackDelta, CodesRowsFromTheLeftAndFirstColumnsFromAbove) {
    MotionRecord r;
    for (int c = 0; c < MOTION_COLS; c++) r.set(MOTION_AX, 0, c, c + 1);     // 1, 2, 3 ... 40
    for (int c = 0; c < MOTION_COLS; c++) r.set(MOTION_AX, 1, c, c + 1);     // the same again
    r.set(MOTION_WEIGHT, 3, 0, 200);
    r.set(MOTION_WEIGHT, 4, 0, 10);
    Bytes coded(r.bytes.begin(), r.bytes.end());
    pack_delta_encode(coded.data());
    EXPECT_EQ(coded[0], 1);
    for (int c = 1; c < MOTION_COLS; c++) EXPECT_EQ(coded[size_t(c)], 1) << c;
    EXPECT_EQ(coded[MOTION_COLS], 0);  // row 1 equals row 0
    const size_t w = MOTION_WEIGHT * MOTION_PLANE;
    EXPECT_EQ(coded[w + 3 * MOTION_COLS], 200);
    EXPECT_EQ(coded[w + 4 * MOTION_COLS], uint8_t(10 - 200));  // modulo 256
    EXPECT_EQ(coded[w + 5 * MOTION_COLS], uint8_t(-10));

    // Decoding gives back any record, bytes wrapping included.
    MotionRecord any;
    for (size_t i = 0; i < any.bytes.size(); i++) any.bytes[i] = uint8_t(i * 7919 >> 3);
    Bytes round(any.bytes.begin(), any.bytes.end());
    pack_delta_encode(round.data());
    pack_delta_decode(round.data());
    EXPECT_TRUE(std::equal(round.begin(), round.end(), any.bytes.begin()));
}

TEST(PackRecords, PayloadsInflateToExactlyFiveThousandBytes) {
    // One inflater serves all calls in this test, so state left over from a refused stream would
    // show up in the good record read at the end.
    PackInflater inf;
    uint8_t out[MOTION_RECORD];

    // All-zero planes stored compressed: 5000 zero bytes, all-zero vectors.
    const Bytes zero_payload = pack_motion_payload(Bytes(MOTION_RECORD, 0).data());
    ASSERT_LT(zero_payload.size(), size_t(MOTION_RECORD));
    // With this fill, the 5000 zeros counted below must have been written by the call.
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(pack_motion_record(inf, zero_payload.data(), zero_payload.size(), out), 0);
    EXPECT_EQ(std::count(out, out + MOTION_RECORD, 0), MOTION_RECORD);

    // A record that does not compress is stored as it is and read back as it is.
    MotionRecord noisy;
    uint32_t x = 1;
    for (auto& v : noisy.bytes) v = uint8_t((x = x * 1103515245u + 12345u) >> 23);
    const Bytes stored = pack_motion_payload(noisy.bytes.data());
    ASSERT_EQ(stored.size(), size_t(MOTION_RECORD));
    ASSERT_EQ(pack_motion_record(inf, stored.data(), stored.size(), out), 0);
    EXPECT_EQ(std::memcmp(out, noisy.bytes.data(), MOTION_RECORD), 0);

    // A compressed record round-trips through delta coding.
    MotionRecord r = packtest::record_for(3, 2);
    // The other BX values are 2, so this one has a delta of -127 - 2 = -129, which wraps to 127,
    // and its right neighbour has 129: the payload has to survive wrapped deltas.
    r.set(MOTION_BX, 12, 17, -127);
    const Bytes p = pack_motion_payload(r.bytes.data());
    ASSERT_LT(p.size(), size_t(MOTION_RECORD));
    ASSERT_EQ(pack_motion_record(inf, p.data(), p.size(), out), 0);
    EXPECT_EQ(std::memcmp(out, r.bytes.data(), MOTION_RECORD), 0);

    // Streams of 4999 and 5001 bytes, a cut stream and noise are refused;
    // the inflater still works afterwards.
    for (size_t n : {size_t(4999), size_t(5001)}) {
        // Zeros make both streams valid deflate data, one byte short and one byte long, so their
        // length is what gets them refused.
        Bytes s = raw_deflate(Bytes(n, 0));
        EXPECT_EQ(pack_motion_record(inf, s.data(), s.size(), out), -1) << n;
    }
    EXPECT_EQ(pack_motion_record(inf, p.data(), p.size() / 2, out), -1);
    const Bytes noise = {0xFF, 0x13, 0x77, 0x00, 0x42};
    EXPECT_EQ(pack_motion_record(inf, noise.data(), noise.size(), out), -1);
    EXPECT_EQ(pack_motion_record(inf, nullptr, 0, out), -1);
    ASSERT_EQ(pack_motion_record(inf, p.data(), p.size(), out), 0);
    EXPECT_EQ(std::memcmp(out, r.bytes.data(), MOTION_RECORD), 0);
}

TEST(PackHash, IsFnv1aOverBlueGreenRedIgnoringTheTopByte) {
    // FNV-1a starts from 2166136261 and multiplies by 16777619 after each byte. A zero byte leaves
    // the XOR unchanged but still multiplies, so a black frame has to run through all three bytes
    // of every pixel.
    uint32_t zero = 2166136261u;
    for (int i = 0; i < 3 * FRAME_PIXELS; i++) zero = (zero ^ 0u) * 16777619u;
    std::vector<uint32_t> f(FRAME_PIXELS, 0);
    EXPECT_EQ(smooth_frame_hash(f.data()), zero);
    for (auto& p : f) p = 0xFF000000u;
    EXPECT_EQ(smooth_frame_hash(f.data()), zero);

    // Byte order: blue, green, red of the first pixel, then zeros.
    f.assign(FRAME_PIXELS, 0);
    f[0] = 0x00112233;
    uint32_t h = 2166136261u;
    for (uint8_t b : {0x33, 0x22, 0x11}) h = (h ^ b) * 16777619u;
    for (int i = 3; i < 3 * FRAME_PIXELS; i++) h = (h ^ 0u) * 16777619u;
    EXPECT_EQ(smooth_frame_hash(f.data()), h);
}

}  // namespace
