// The segment record: every named field lands at its byte offset, reserved
// bytes are carried along, and decoding gives back what was encoded.
#include <gtest/gtest.h>

#include "data/segment.h"

namespace {

TEST(SegmentRecord, FieldsSitAtTheirOffsetsAndSurviveARoundTrip) {
    SegmentRecord r;
    // Gives each byte a value tied to its offset, so reserved bytes can be recognised later:
    // offset 36 holds 0xA0 + 36 % 16 = 0xA4.
    for (int i = 0; i < SEGMENT_RECORD_SIZE; i++) r.raw[size_t(i)] = uint8_t(0xA0 + i % 16);
    r.type = SEGMENT_FREELOOK;
    r.start = 0x01020304;
    r.first_group = -2;
    r.next = -3;
    r.groups = 200;
    r.end_roll = -1234;
    r.look_yaw = 2400;
    r.fov = 0xBEEF;
    r.regen = {7, 8, 9};
    r.save_point = 1;
    r.resume_point = 2;
    r.look_frames = 300;
    // Encoding must lay the named fields over the filler in raw and leave its other bytes alone.
    auto b = segment_encode(r);

    // Values are stored low byte first and negatives in two's complement: -1234 is 0xFB2E, hence
    // 0x2E, 0xFB at offset 70.
    const struct {
        int offset;
        std::vector<uint8_t> bytes;
    } at[] = {
        {0, {6, 0, 0, 0}},       {8, {4, 3, 2, 1}},     {12, {0xFE, 0xFF}}, {14, {0xFD, 200}},
        {70, {0x2E, 0xFB}},      {28, {0x60, 0x09}},    {74, {0xEF, 0xBE}}, {81, {7, 8, 9}},
        {84, {1, 2}},            {92, {0x2C, 0x01}},
        {19, {0xA0 + 3}},        {36, {0xA0 + 4}},      {99, {0xA0 + 3}},  // reserved bytes kept
    };
    for (const auto& a : at)
        for (size_t k = 0; k < a.bytes.size(); k++) EXPECT_EQ(b[size_t(a.offset) + k], a.bytes[k]) << a.offset + k;

    SegmentRecord d = segment_decode(b.data());
    EXPECT_EQ(d.type, uint32_t(SEGMENT_FREELOOK));
    EXPECT_EQ(d.start, 0x01020304u);
    EXPECT_EQ(d.first_group, -2);
    EXPECT_EQ(d.next, -3);
    EXPECT_EQ(d.groups, 200);
    EXPECT_EQ(d.end_roll, -1234);
    EXPECT_EQ(d.look_yaw, 2400);
    EXPECT_EQ(d.fov, 0xBEEF);
    EXPECT_EQ(d.regen, r.regen);
    EXPECT_EQ(d.look_frames, 300);
    // The decoded raw equals the encoded bytes, not the filler in r.raw, since the named fields
    // have replaced parts of it.
    EXPECT_EQ(d.raw, b);
    EXPECT_EQ(segment_encode(d), b);
}

}  // namespace
