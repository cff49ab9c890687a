/*
 * Turns sprite pictures into run-length coded bytes and packs them, with their sprite fields, into
 * foreground records or picture groups. A picture is encoded first and stored in an entry; the
 * record and group writers then lay out a fixed-size table of entries followed by the picture
 * bytes, in the same order. They take lengths from the encoded bytes, not from the sprite. Nothing
 * is shared between calls.
 */
#include "kit/fg_writer.h"

#include <algorithm>
#include <cstring>

#include "data/game_tables.h"
#include "kit/bytes.h"

namespace {

// A zero byte marks the end of a row, which works because no run has length 0. The advance follows
// high byte first, unlike the little-endian record fields.
void end_of_row(std::vector<uint8_t>& o, int advance) {
    o.push_back(0);
    o.push_back(uint8_t(advance >> 8));
    o.push_back(uint8_t(advance));
}

}  // namespace

std::vector<uint8_t> fg_encode_picture(const uint8_t* values, int width, int height, int transparent) {
    std::vector<uint8_t> o;
    if (!values || width <= 0 || height <= 0) return o;
    auto clear = [&](const uint8_t* row, int x) { return transparent >= 0 && row[x] == transparent; };
    int pending = 0;  // empty rows since the last stored one
    // r counts from the bottom, so r = 0 reads the last row of values.
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = values + size_t(height - 1 - r) * width;
        int end = width;
        while (end > 0 && clear(row, end - 1)) --end;
        if (end == 0) {
            ++pending;
            continue;
        }
        // The advance covers the row just ended plus the empty ones: two empty rows after a stored
        // one give 3. Before any stored row there is none to leave, so only the empty ones count.
        if (!o.empty() || pending) end_of_row(o, o.empty() ? pending : pending + 1);
        pending = 0;
        for (int x = 0; x < end;) {
            if (clear(row, x)) {
                // Skips stop at 127 because bytes from 128 up mean literal runs.
                int n = 1;
                while (x + n < end && n < 127 && clear(row, x + n)) ++n;
                o.push_back(uint8_t(n));
                x += n;
            } else {
                int n = 1;
                while (x + n < end && n < 128 && !clear(row, x + n)) ++n;
                // A literal count is stored negated: 3 pixels give 0xFD, and the limit of 128
                // gives 0x80.
                o.push_back(uint8_t(-n));
                o.insert(o.end(), row + x, row + x + n);
                x += n;
            }
        }
    }
    return o;
}

std::vector<uint8_t> fg_write_record(const std::vector<FgEntry>& entries) {
    const size_t table = FG_HEADER_SIZE + entries.size() * FG_ENTRY_SIZE;
    size_t total = table;
    for (const FgEntry& e : entries) total += e.picture.size();
    std::vector<uint8_t> o(total, 0);
    // The fourth byte copied is the string's terminating zero.
    std::memcpy(o.data(), "FG ", 4);
    kit::put_le32(&o[4], uint32_t(entries.size()));
    // This size leaves out both the header and the padding added at the end.
    kit::put_le32(&o[8], uint32_t(total - FG_HEADER_SIZE));
    size_t data = table;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Sprite& s = entries[i].sprite;
        const std::vector<uint8_t>& pic = entries[i].picture;
        uint8_t* e = &o[FG_HEADER_SIZE + i * FG_ENTRY_SIZE];
        kit::put_le16(e, uint16_t(s.id));
        e[2] = s.kind;
        // Offsets count from the record's start; an empty picture gets 0.
        kit::put_le32(e + 4, pic.empty() ? 0 : uint32_t(data));
        kit::put_le32(e + 8, uint32_t(pic.size()));
        kit::put_le32(e + 12, s.flags);
        kit::put_le16(e + 16, uint16_t(s.x));
        kit::put_le16(e + 18, uint16_t(s.y));
        kit::put_le16(e + 20, uint16_t(s.width));
        kit::put_le16(e + 22, uint16_t(s.height));
        for (int k = 0; k < 4; ++k) kit::put_le16(e + 24 + 2 * k, uint16_t(s.box[k]));
        for (int k = 0; k < 3; ++k) kit::put_le32(e + 32 + 4 * k, uint32_t(s.pos[k]));
        e[44] = s.extra;
        for (int k = 0; k < 12; ++k) kit::put_le16(e + 48 + 2 * k, uint16_t(s.params[k]));
        e[72] = s.table;
        std::copy(pic.begin(), pic.end(), o.begin() + data);
        data += pic.size();
    }
    // Rounds up to a multiple of 4, so 101 bytes become 104.
    o.resize((o.size() + 3) & ~size_t(3), 0);
    return o;
}

std::vector<uint8_t> fg_write_chunk(const std::vector<std::vector<FgEntry>>& frames) {
    std::vector<uint8_t> o;
    for (const auto& f : frames) {
        const std::vector<uint8_t> rec = fg_write_record(f);
        o.insert(o.end(), rec.begin(), rec.end());
    }
    return o;
}

// A picture group's payload: the entries in the foreground layout, then the
// picture data, with data offsets counted from the payload's start.
L96PictureGroup fg_picture_group(int16_t kind, int16_t value, const std::vector<FgEntry>& pics) {
    L96PictureGroup g;
    g.kind = kind;
    g.value = value;
    g.count = uint32_t(pics.size());
    size_t at = pics.size() * PICTURE_ENTRY_SIZE;
    g.payload.assign(at, 0);
    for (size_t i = 0; i < pics.size(); ++i) {
        const Sprite& s = pics[i].sprite;
        const std::vector<uint8_t>& data = pics[i].picture;
        // Taken afresh for each entry and used before the insert below, which may move the
        // payload's storage.
        uint8_t* e = &g.payload[i * PICTURE_ENTRY_SIZE];
        kit::put_le32(e + PE_DATA_OFFSET, data.empty() ? 0 : uint32_t(at));
        kit::put_le32(e + PE_DATA_LENGTH, uint32_t(data.size()));
        kit::put_le16(e + PE_X, uint16_t(s.x));
        kit::put_le16(e + PE_Y, uint16_t(s.y));
        kit::put_le16(e + PE_WIDTH, uint16_t(s.width));
        kit::put_le16(e + PE_HEIGHT, uint16_t(s.height));
        e[PE_TABLE] = s.table;
        g.payload.insert(g.payload.end(), data.begin(), data.end());
        at += data.size();
    }
    return g;
}
