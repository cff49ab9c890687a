/*
 * Turns a PackBuilder into the bytes of a pack file in two passes. The first fixes where each
 * segment's block lies and so where the chunk data begins. The second fills that zeroed front area
 * in place and appends the chunks behind it, noting each one's offset and size in its frame entry.
 * The frame entry lookup repeats the first pass, so its result fits the written bytes only while
 * the builder is unchanged.
 */
#include "kit/pack_writer.h"

#include <cstdio>
#include <cstring>

#include "kit/bytes.h"

namespace {

// Where each segment block starts (0 for none) and where the chunks begin.
struct PackLayout {
    std::vector<uint64_t> block;
    uint64_t chunks = 0;
};

PackLayout layout_of(const PackBuilder& b) {
    PackLayout l;
    uint64_t at = PACK_HEADER_SIZE + uint64_t(b.segments.size()) * PACK_INDEX_ENTRY;
    for (const PackSegment& s : b.segments) {
        // A block needs both frames and group starts; with either missing, the segment gets none.
        // Zero can mark that because real blocks start after the header.
        bool has = !s.frames.empty() && !s.group_first.empty();
        l.block.push_back(has ? at : 0);
        if (has) at += 4 * uint64_t(s.group_first.size()) + PACK_FRAME_ENTRY * uint64_t(s.frames.size());
    }
    l.chunks = at;
    return l;
}

}  // namespace

// Each value fills one whole plane as a single byte, so -1 is stored as 255.
void MotionRecord::fill(int ax, int ay, int bx, int by, int weight) {
    const int v[MOTION_PLANES] = {ax, ay, bx, by, weight};
    for (int p = 0; p < MOTION_PLANES; p++) std::memset(&bytes[size_t(p * MOTION_PLANE)], uint8_t(v[p]), MOTION_PLANE);
}

std::vector<uint8_t> PackBuilder::bytes() const {
    PackLayout l = layout_of(*this);
    std::vector<uint8_t> out(l.chunks, 0);
    pack_put_header(out.data(), kind, uint32_t(segments.size()), per_frame);
    for (size_t i = 0; i < segments.size(); i++) {
        const PackSegment& s = segments[i];
        if (!l.block[i]) continue;
        pack_put_index_entry(&out[PACK_HEADER_SIZE + i * PACK_INDEX_ENTRY],
                             PackIndexEntry{l.block[i], uint32_t(s.frames.size()), uint32_t(s.group_first.size())});
        uint64_t at = l.block[i];
        for (uint32_t g : s.group_first) {
            kit::put_le32(&out[at], g);
            at += 4;
        }
        for (const PackFrame& f : s.frames) {
            PackFrameEntry fe{f.hash, 0, 0};
            if (!f.items.empty()) {
                fe.offset = out.size();
                for (const auto& item : f.items) {
                    // Each item carries a 4-byte length, which the chunk size includes: three
                    // items of 100 bytes make 312.
                    kit::push_le32(out, uint32_t(item.size()));
                    out.insert(out.end(), item.begin(), item.end());
                }
                fe.size = uint32_t(out.size() - fe.offset);
            }
            // Appending chunks may reallocate out, so the entry is addressed by index again here.
            pack_put_frame_entry(&out[at], fe);
            at += PACK_FRAME_ENTRY;
        }
    }
    return out;
}

bool PackBuilder::write(const std::string& path, std::string* error) const {
    std::vector<uint8_t> b = bytes();
    std::string part = path + ".part";
    FILE* fp = std::fopen(part.c_str(), "wb");
    if (!fp) {
        if (error) *error = "cannot create " + part;
        return false;
    }
    bool ok = std::fwrite(b.data(), 1, b.size(), fp) == b.size();
    ok = std::fclose(fp) == 0 && ok;
    // Renaming only after a complete write leaves an existing file at path untouched when writing
    // fails.
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::vector<std::vector<uint8_t>> pack_motion_items(const std::vector<MotionRecord>& records) {
    std::vector<std::vector<uint8_t>> items;
    for (const MotionRecord& r : records) items.push_back(pack_motion_payload(r.bytes.data()));
    return items;
}

uint64_t pack_frame_entry_offset(const PackBuilder& b, int s, int f) {
    PackLayout l = layout_of(b);
    if (s < 0 || size_t(s) >= b.segments.size() || !l.block[size_t(s)]) return 0;
    return l.block[size_t(s)] + 4 * uint64_t(b.segments[size_t(s)].group_first.size()) + uint64_t(f) * PACK_FRAME_ENTRY;
}
