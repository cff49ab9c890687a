// The archive header: every named field lands at its byte offset, reserved
// bytes are carried along, decoding gives back what was encoded, and the
// chunk header's flag word is read where the writer puts it.
#include <gtest/gtest.h>

#include <vector>

#include "data/l96_header.h"
#include "kit/l96_writer.h"

namespace {

TEST(L96Header, FieldsSitAtTheirOffsetsAndSurviveARoundTrip) {
    L96Header h;
    for (int i = 0; i < L96_HEADER_SIZE; i++) h.raw[size_t(i)] = uint8_t(0xA0 + i % 16);
    h.magic = {'L', '9', '6', 0};
    h.name = {'L', 'E', 'V', 'E', 'L', '0', '7', 0};
    h.version = 5;
    h.exit_count = 0x11;
    h.sound_count = 0x12;
    h.segment_count = 0x0102;
    h.scene_count = 0x13;
    h.actor_type_count = 0x14;
    h.group_count = 0x01020304;
    h.sprite_offset = 0x0A0B0C0D;
    h.scene_offset = 0x15;
    h.group_offset = 0x16;
    h.shade_count = 3;
    h.blend_count = 4;
    h.blend_offset = 0x17;
    h.act_start = 9;
    auto b = l96_header_encode(h);

    const struct {
        int offset;
        std::vector<uint8_t> bytes;
    } at[] = {
        {0, {'L', '9', '6', 0}}, {4, {'L', 'E', 'V', 'E', 'L', '0', '7', 0}}, {12, {5, 0, 0, 0}},
        {24, {0x11, 0}},         {28, {0x12, 0}},  {44, {2, 1, 0, 0}},  {48, {0x13, 0}},
        {52, {0x14, 0}},         {60, {4, 3, 2, 1}}, {68, {0x0D, 0x0C, 0x0B, 0x0A}}, {96, {0x15, 0}},
        {108, {0x16, 0}},        {124, {3, 4}},    {132, {0x17, 0}},   {136, {9}},
        {16, {0xA0}},            {40, {0xA8}},     {126, {0xAE, 0xAF}}, {147, {0xA3}},  // reserved bytes kept
    };
    for (const auto& a : at)
        for (size_t k = 0; k < a.bytes.size(); k++) EXPECT_EQ(b[size_t(a.offset) + k], a.bytes[k]) << a.offset + k;

    L96Header d = l96_header_decode(b.data());
    EXPECT_EQ(d.name, h.name);
    EXPECT_EQ(d.segment_count, 0x0102u);
    EXPECT_EQ(d.group_count, 0x01020304u);
    EXPECT_EQ(d.sprite_offset, 0x0A0B0C0Du);
    EXPECT_EQ(d.shade_count, 3);
    EXPECT_EQ(d.blend_count, 4);
    EXPECT_EQ(d.act_start, 9);
    EXPECT_EQ(d.raw, b);
    EXPECT_EQ(l96_header_encode(d), b);
}

TEST(L96Header, ChunkFlagsAreTheWordAfterTheCamera) {
    L96Chunk c;
    c.camera = {1, 2, 3, 4, 5, 6, 7};
    c.flags = 0x80000001u;
    auto h = l96w_chunk_header(c);
    EXPECT_EQ(l96_chunk_flags(h.data()), 0x80000001u);
    EXPECT_EQ(h[28], 7);  // the camera's last word (roll) sits just before the flags
}

}  // namespace
