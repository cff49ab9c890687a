// Writer of L96 archives: lays out the tables and the sector-aligned groups
// and computes the header, so tests can make valid and damaged archives.
#include "kit/l96_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/bytes.h"

namespace {

constexpr size_t kSector = L96_SECTOR;

// Rounds up to a multiple of `to`; zero stays zero. With 2048-byte sectors, 14700 bytes become
// 16384, which is 8 sectors.
size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Output bytes that grow when something is written past their end.
struct Out {
    std::vector<uint8_t> bytes;
    void write(uint64_t at, const uint8_t* p, size_t n) {
        // A write past the end fills the gap with zeros, so a kept segment start far beyond the
        // current end leaves a zero-filled hole.
        if (bytes.size() < at + n) bytes.resize(size_t(at + n), 0);
        // An empty vector may hand over a null pointer, which memcpy must not get even for zero
        // bytes.
        if (n) std::memcpy(bytes.data() + at, p, n);
    }
    void write(uint64_t at, const std::vector<uint8_t>& v) { write(at, v.data(), v.size()); }
    uint64_t append(const uint8_t* p, size_t n) {
        uint64_t at = bytes.size();
        write(at, p, n);
        return at;
    }
    uint64_t append(const std::vector<uint8_t>& v) { return append(v.data(), v.size()); }
    uint64_t append_zeros(size_t n) {
        uint64_t at = bytes.size();
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
};

bool is_prefetched(const L96SegmentRecord& r) { return (r.type == SEGMENT_HUD || r.type == SEGMENT_FREELOOK) && r.prefetched == 1; }
// Index g of the group that is assembled from the groups before it. Callers test is_prefetched
// first, so whatever is not SEGMENT_FREELOOK here is SEGMENT_HUD.
int assembled_index(uint32_t type) { return type == SEGMENT_FREELOOK ? 2 : 5; }

// Cuts block into whole-sector slices, as evenly as the sector count allows,
// and makes them the prefetch parts of groups first .. first+count-1.
bool spread_prefetch(std::vector<L96Group>& groups, int first, int count, const std::vector<uint8_t>& block,
                     std::string& error) {
    size_t sectors = block.size() / kSector;
    // With exactly g + 2 groups, for example four in SEGMENT_FREELOOK, no group lies between g and
    // the last one. That passes only if the last group is empty.
    if (count <= 0) {
        if (sectors == 0) return true;
        error = "an assembled group has content but no prefetch sources";
        return false;
    }
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        // The first sectors % count groups take one extra sector: 9 sectors over 2 groups give 5
        // and 4.
        size_t n = sectors / count + (size_t(i) < sectors % count ? 1 : 0);
        if (n > 255) {
            error = "prefetch part over 255 sectors";
            return false;
        }
        L96Group& src = groups[size_t(first + i)];
        // Replaces the prefetch bytes and sector count the group had. The explicit count keeps the
        // table entry equal to the slice, even when the slice is empty.
        src.prefetch.assign(block.begin() + long(at), block.begin() + long(at + n * kSector));
        src.sectors[L96W_PREFETCH] = uint8_t(n);
        at += n * kSector;
    }
    return true;
}

// Derives the prefetch parts that hold group g and the last group.
bool fill_prefetch_sources(const L96SegmentRecord& rec, std::vector<L96Group>& groups, std::string& error) {
    int n = int(groups.size());
    int g = assembled_index(rec.type);
    // Group g draws on groups 0 to g-1, the last group on g+1 to n-2. The ranges are disjoint and
    // hold neither assembled group, so the first spread changes nothing that the second one reads.
    if (g < n && !spread_prefetch(groups, 0, g, l96w_group_bytes(groups[size_t(g)]), error)) return false;
    int last = n - 1;
    if (last >= 0 && last != g) {
        int first = g + 1;
        int count = std::max(0, last - first);
        if (!spread_prefetch(groups, first, count, l96w_group_bytes(groups[size_t(last)]), error)) return false;
    }
    return true;
}

// Rejects a part whose derived count does not fit in a byte, that is, one over 255 * 2048 = 522240
// bytes. A part with an explicit count passes at any length, because l96w_group_bytes cuts it to
// that count.
bool check_sectors(const L96Group& g, std::string& error) {
    const std::vector<uint8_t>* parts[4] = {&g.video, &g.foreground, &g.prefetch, &g.audio};
    for (int p = 0; p < 4; p++) {
        if (!g.sectors[size_t(p)] && round_up(parts[p]->size(), kSector) / kSector > 255) {
            error = "group part over 255 sectors";
            return false;
        }
    }
    return true;
}

// Stored length of a group, from the four sector counts alone. It equals the length
// l96w_group_bytes returns for the same group, which keeps computed offsets and written bytes in
// step.
uint64_t table_size(const std::array<uint8_t, 8>& e) {
    return (uint64_t(e[0]) + e[1] + e[2] + e[3]) * kSector;
}

std::array<uint8_t, 8> table_entry(const L96Group& g) {
    std::array<uint8_t, 8> e{};
    for (int p = 0; p < 4; p++) e[size_t(p)] = l96w_sectors(g, L96TableByte(p));
    for (int i = 0; i < 4; i++) e[size_t(4 + i)] = g.extra[size_t(i)];
    return e;
}

// Group offsets exactly as the reader derives them from the record.
std::vector<int64_t> reader_offsets(const L96SegmentRecord& rec, const std::vector<std::array<uint8_t, 8>>& table,
                                    int first, int n) {
    std::vector<int64_t> offsets(size_t(std::max(n, 0)), L96_GROUP_MISSING);
    // A range outside the table, which a record with kept fields can name, leaves all offsets at
    // L96_GROUP_MISSING.
    if (first < 0 || first + n > int(table.size())) return offsets;
    if (!is_prefetched(rec)) {
        int64_t at = rec.start;
        for (int j = 0; j < n; j++) {
            offsets[size_t(j)] = at;
            at += int64_t(table_size(table[size_t(first + j)]));
        }
        return offsets;
    }
    int g = assembled_index(rec.type);
    int64_t h = rec.start;
    // Steps back over the leading groups so that group g begins where start is. In a five-group
    // SEGMENT_FREELOOK segment whose groups 0 and 1 take 14 and 13 sectors, group 0 lies 27
    // sectors before start and group 1 lies 13 before it.
    for (int j = 0; j < std::min(g, n); j++) h -= int64_t(table_size(table[size_t(first + j)]));
    for (int j = 0; j < n; j++) {
        // Assembled groups take no room in the file, so h stays put and group g+1 begins exactly
        // at start.
        if (j == g || j == n - 1) {
            offsets[size_t(j)] = L96_GROUP_ASSEMBLED;
            continue;
        }
        // A position before the first byte of the file counts as missing, but h still advances, so
        // later groups can get valid offsets.
        offsets[size_t(j)] = h < 0 ? L96_GROUP_MISSING : h;
        h += int64_t(table_size(table[size_t(first + j)]));
    }
    return offsets;
}

// Gives exactly N bytes: short input is padded with zeros, long input is cut. Tables of one kind
// therefore lie at a fixed spacing.
template <size_t N>
std::vector<uint8_t> fixed(const std::vector<uint8_t>& v) {
    std::vector<uint8_t> out(N, 0);
    std::copy_n(v.begin(), std::min(v.size(), N), out.begin());
    return out;
}

}  // namespace

std::vector<uint8_t> l96w_stub_frame(uint32_t size, uint8_t flags, uint8_t fill) {
    // At least four bytes are allocated so the header writes stay in bounds; the last resize cuts
    // the frame back if size is below 4. A size of 64 gives flags, 0, 0, 64 and then 60 fill
    // bytes.
    std::vector<uint8_t> f(std::max<uint32_t>(size, 4), fill);
    f[0] = flags;
    f[1] = uint8_t(size >> 16);
    f[2] = uint8_t(size >> 8);
    f[3] = uint8_t(size);
    f.resize(size);
    return f;
}

std::array<uint8_t, L96_CHUNK_HEADER> l96w_chunk_header(const L96Chunk& c) {
    std::array<uint8_t, L96_CHUNK_HEADER> h{};
    // An explicit length wins over the real one, so a chunk can claim a size its frame does not
    // have.
    kit::put_le32(h.data() + L96C_LENGTH, c.length ? *c.length : uint32_t(c.frame.size()));
    for (int i = 0; i < 7; i++) kit::put_le32(h.data() + L96C_CAMERA_POS + 4 * i, uint32_t(c.camera[size_t(i)]));
    kit::put_le32(h.data() + L96C_FLAGS, c.flags);
    std::copy(c.rest.begin(), c.rest.end(), h.begin() + L96C_FLAGS + 4);
    return h;
}

// Chunks follow each other without padding; only the finished part is padded, in l96w_group_bytes.
// Five chunks with 64-byte frames make 5 * (68 + 64) = 660 bytes, which is one sector.
std::vector<uint8_t> l96w_video(const std::vector<L96Chunk>& chunks) {
    std::vector<uint8_t> v;
    for (const L96Chunk& c : chunks) {
        auto h = l96w_chunk_header(c);
        v.insert(v.end(), h.begin(), h.end());
        v.insert(v.end(), c.frame.begin(), c.frame.end());
    }
    return v;
}

L96Group l96w_simple_group(int ticks, uint32_t frame_size, size_t audio_bytes, uint8_t sample) {
    L96Group g;
    std::vector<L96Chunk> chunks(size_t(std::max(ticks, 0)));
    // The fill byte and the first camera word follow the tick number, so neighbouring chunks
    // differ.
    for (size_t i = 0; i < chunks.size(); i++) {
        chunks[i].frame = l96w_stub_frame(frame_size, 0, uint8_t(i + 1));
        chunks[i].camera[0] = int32_t(i);
    }
    g.video = l96w_video(chunks);
    g.audio.assign(audio_bytes, sample);
    return g;
}

uint8_t l96w_sectors(const L96Group& g, L96TableByte part) {
    if (g.sectors[size_t(part)]) return *g.sectors[size_t(part)];
    const std::vector<uint8_t>* parts[4] = {&g.video, &g.foreground, &g.prefetch, &g.audio};
    // The clamp to 255 is silent here; build() relies on check_sectors to report such a part as an
    // error.
    return uint8_t(std::min<size_t>(round_up(parts[part]->size(), kSector) / kSector, 255));
}

// Each part is cut or zero-padded to its sector count. Audio is stored first, while the table
// bytes start with video.
std::vector<uint8_t> l96w_group_bytes(const L96Group& g) {
    std::vector<uint8_t> out;
    auto add = [&](const std::vector<uint8_t>& part, L96TableByte which) {
        size_t len = size_t(l96w_sectors(g, which)) * kSector;
        size_t at = out.size();
        out.resize(at + len, 0);
        std::copy_n(part.begin(), std::min(len, part.size()), out.begin() + long(at));
    };
    add(g.audio, L96W_AUDIO);
    add(g.video, L96W_VIDEO);
    add(g.foreground, L96W_FG);
    add(g.prefetch, L96W_PREFETCH);
    return out;
}

void l96w_put_panorama(L96Segment& s, const std::vector<uint8_t>& tiles) {
    std::vector<uint8_t> all(size_t(L96W_TILES) * L96W_TILE_BYTES, 0);
    std::copy_n(tiles.begin(), std::min(tiles.size(), all.size()), all.begin());
    int n = int(s.groups.size());
    // Tile runs are aligned to the end of the segment. With 18 groups j starts at 2, so group 0
    // gets tiles 10 to 14 and tiles 0 to 9 are left out; with 25 groups the first five are not
    // touched.
    for (int j = std::max(0, 20 - n); j < 20; j++) {
        size_t first = size_t(5 * j) * L96W_TILE_BYTES;
        size_t len = size_t(j == 19 ? 1 : 5) * L96W_TILE_BYTES;
        s.groups[size_t(n - 20 + j)].prefetch.assign(all.begin() + long(first), all.begin() + long(first + len));
    }
}

bool l96w_put_tile(std::vector<uint8_t>& block, int n, const std::vector<uint8_t>& frame) {
    // The limit is 6144 - 68 = 6076 bytes. Bytes 4..67 of the slot, and those behind a shorter
    // frame, keep what they held.
    if (frame.size() > size_t(L96W_TILE_BYTES - L96W_TILE_HEADER)) return false;
    uint8_t* slot = block.data() + size_t(n) * L96W_TILE_BYTES;
    kit::put_le32(slot, uint32_t(frame.size()));
    std::copy(frame.begin(), frame.end(), slot + L96W_TILE_HEADER);
    return true;
}

std::array<uint8_t, L96_SCENE_RECORD> l96w_scene_bytes(const L96Scene& s) {
    std::array<uint8_t, L96_SCENE_RECORD> b{};
    uint8_t* p = b.data();
    kit::put_le32(p + 0, uint32_t(s.target));
    kit::put_le32(p + 4, s.flags);
    kit::put_le32(p + 8, uint32_t(s.hull));
    kit::put_le32(p + 12, uint32_t(s.value));
    // The twelve actors are split around the rectangle: 0 to 5 at bytes 16..27, the rectangle at
    // 28..35, then 6 to 11 at 36..47.
    for (int i = 0; i < 6; i++) kit::put_le16(p + 16 + 2 * i, uint16_t(s.actors[size_t(i)]));
    kit::put_le16(p + 28, uint16_t(s.left));
    kit::put_le16(p + 30, uint16_t(s.top));
    kit::put_le16(p + 32, uint16_t(s.right));
    kit::put_le16(p + 34, uint16_t(s.bottom));
    for (int i = 0; i < 6; i++) kit::put_le16(p + 36 + 2 * i, uint16_t(s.actors[size_t(6 + i)]));
    p[48] = s.chance;
    std::copy(s.reserved.begin(), s.reserved.end(), p + 49);
    return b;
}

// The reference points into the segments vector, so another add_segment call may invalidate it;
// finish filling one segment before adding the next.
L96Segment& L96Builder::add_segment(uint32_t type, int ngroups) {
    L96Segment& s = segments.emplace_back();
    s.rec.type = type;
    for (int i = 0; i < ngroups; i++) s.groups.push_back(l96w_simple_group());
    return s;
}

// Only records the change, low byte first; build() applies it once the header is written.
void L96Builder::patch_u32(uint64_t offset, uint32_t v) {
    std::vector<uint8_t> b(4);
    kit::put_le32(b.data(), v);
    patches.push_back({offset, b});
}

void L96Builder::patch_u16(uint64_t offset, uint16_t v) {
    std::vector<uint8_t> b(2);
    kit::put_le16(b.data(), v);
    patches.push_back({offset, b});
}

void L96Builder::patch_u8(uint64_t offset, uint8_t v) { patches.push_back({offset, {v}}); }

std::vector<uint8_t> L96Builder::build(L96Layout* layout_out, std::string* error_out) const {
    std::string error;
    L96Layout layout;
    // A failed build returns empty bytes and leaves *layout_out as it was.
    auto fail = [&](const std::string& why) {
        if (error_out) *error_out = why;
        return std::vector<uint8_t>{};
    };

    // Settle each segment's groups and records before anything is placed.
    std::vector<std::vector<L96Group>> seg_groups;
    std::vector<L96SegmentRecord> recs;
    std::vector<std::array<uint8_t, 8>> table;
    for (size_t i = 0; i < segments.size(); i++) {
        const L96Segment& s = segments[i];
        // Works on a copy, since automatic prefetch filling rewrites groups. The builder keeps its
        // content and can be built again after edits.
        std::vector<L96Group> groups = s.groups;
        if (is_prefetched(s.rec) && s.fill == PrefetchFill::Auto && !fill_prefetch_sources(s.rec, groups, error))
            return fail("segment " + std::to_string(i) + ": " + error);
        for (const L96Group& g : groups)
            if (!check_sectors(g, error)) return fail("segment " + std::to_string(i) + ": " + error);
        if (!s.keep_groups && groups.size() > 255) return fail("segment " + std::to_string(i) + ": over 255 groups");
        // first_group is a signed 16-bit field, hence the limit; a segment that keeps its own
        // value skips the test.
        if (!s.keep_first_group && table.size() + groups.size() > 32767)
            return fail("group table over 32767 entries");
        L96SegmentRecord rec = s.rec;
        if (!s.keep_first_group) rec.first_group = int16_t(table.size());
        if (!s.keep_groups) rec.groups = uint8_t(groups.size());
        // The real table index, noted even when the record keeps a different first_group.
        layout.first_group.push_back(int(table.size()));
        for (const L96Group& g : groups) table.push_back(table_entry(g));
        seg_groups.push_back(std::move(groups));
        recs.push_back(rec);
    }

    Out out;
    out.append_zeros(L96_HEADER_SIZE);
    layout.exit_offset = uint32_t(out.bytes.size());
    for (const std::string& e : exits) {
        uint8_t b[8] = {};
        // Names are cut at 8 bytes and zero-padded; one of exactly 8 characters has no terminator.
        std::memcpy(b, e.data(), std::min<size_t>(e.size(), 8));
        out.append(b, 8);
    }
    layout.palette_offset = uint32_t(out.append(palette.data(), palette.size()));
    // Only reserves room: each record needs its start, which is settled when the groups are
    // placed.
    layout.segment_offset = uint32_t(out.append_zeros(L96_SEGMENT_RECORD * recs.size()));
    layout.group_offset = uint32_t(out.bytes.size());
    for (const auto& e : table) out.append(e.data(), e.size());
    layout.scene_offset = uint32_t(out.bytes.size());
    for (const L96Scene& s : scenes) {
        auto b = l96w_scene_bytes(s);
        out.append(b.data(), b.size());
    }
    layout.sprite_offset = uint32_t(out.append(fixed<32768>(colour_map)));
    layout.shade_offset = uint32_t(out.bytes.size());
    for (const auto& t : shade_tables) out.append(fixed<131072>(t));
    layout.blend_offset = uint32_t(out.bytes.size());
    for (const auto& t : blend_tables) out.append(fixed<8192>(t));
    layout.actor_type_offset = uint32_t(out.bytes.size());
    for (const auto& t : actor_types) out.append(t.data(), t.size());
    layout.actor_offset = uint32_t(out.bytes.size());
    for (const auto& a : actors) out.append(a.data(), a.size());
    layout.sound_offset = uint32_t(out.bytes.size());
    for (const L96Sound& s : sounds) {
        std::array<uint8_t, 44> h = s.header;
        kit::put_le32(h.data() + 8, uint32_t(s.data.size()));
        out.append(h.data(), h.size());
        out.append(s.data);
    }
    layout.picture_offset = uint32_t(out.bytes.size());
    for (const L96PictureGroup& p : pictures) {
        uint8_t h[16] = {};
        kit::put_le32(h + 0, p.reserved);
        kit::put_le32(h + 4, p.count);
        kit::put_le32(h + 8, uint32_t(p.payload.size()));
        kit::put_le16(h + 12, uint16_t(p.kind));
        kit::put_le16(h + 14, uint16_t(p.value));
        out.append(h, 16);
        out.append(p.payload);
    }
    // Adds nothing when the end already lies on a sector boundary.
    out.append_zeros(round_up(out.bytes.size(), kSector) - out.bytes.size());
    layout.media_offset = uint32_t(out.bytes.size());

    // Groups, placed where the reader will look for them.
    uint64_t pos = out.bytes.size();
    for (size_t i = 0; i < recs.size(); i++) {
        L96SegmentRecord& rec = recs[i];
        const std::vector<L96Group>& groups = seg_groups[i];
        int n = int(groups.size());
        int first = layout.first_group[i];
        if (!segments[i].keep_start) {
            uint64_t start = pos;
            if (is_prefetched(rec)) {
                int g = assembled_index(rec.type);
                // Moves start behind the leading groups. Where those take 27 sectors, start
                // becomes pos + 27 * 2048 and group 0 lands at pos itself.
                for (int j = 0; j < std::min(g, n); j++) start += table_size(table[size_t(first + j)]);
            }
            if (start > UINT32_MAX) return fail("archive over 4 GiB");
            rec.start = uint32_t(start);
        }
        L96SegmentRecord placed = rec;
        placed.groups = uint8_t(std::min(n, 255));
        // Placement uses the real index and count even if the record keeps others; layout.offsets
        // below follows the record's own values.
        std::vector<int64_t> at = reader_offsets(placed, table, first, n);
        // A kept start may point back into earlier data. Taking the maximum stops the next segment
        // from being placed over what is already laid out.
        uint64_t end = std::max<uint64_t>(pos, rec.start);
        for (int j = 0; j < n; j++) {
            // Assembled and missing groups carry negative offsets and have no bytes to write.
            if (at[size_t(j)] < 0) continue;
            std::vector<uint8_t> bytes = l96w_group_bytes(groups[size_t(j)]);
            out.write(uint64_t(at[size_t(j)]), bytes);
            end = std::max<uint64_t>(end, uint64_t(at[size_t(j)]) + bytes.size());
        }
        pos = end;
        layout.offsets.push_back(reader_offsets(rec, table, rec.first_group, rec.groups));
    }

    for (size_t i = 0; i < recs.size(); i++) {
        auto b = segment_encode(recs[i]);
        out.write(layout.segment_offset + L96_SEGMENT_RECORD * i, b.data(), b.size());
    }

    L96Header h;
    h.raw = header_raw;
    std::memcpy(h.magic.data(), magic.data(), 4);
    std::memcpy(h.name.data(), name.data(), std::min<size_t>(name.size(), 8));
    h.version = version;
    h.exit_count = uint32_t(exits.size());
    h.sound_count = uint32_t(sounds.size());
    h.picture_count = uint32_t(pictures.size());
    h.actor_flag = actor_flag;
    h.segment_count = uint32_t(recs.size());
    h.scene_count = uint32_t(scenes.size());
    h.actor_type_count = uint32_t(actor_types.size());
    h.actor_count = uint32_t(actors.size());
    h.group_count = uint32_t(table.size());
    h.exit_offset = layout.exit_offset;
    h.sprite_offset = layout.sprite_offset;
    h.palette_offset = layout.palette_offset;
    h.sound_offset = layout.sound_offset;
    h.picture_offset = layout.picture_offset;
    h.segment_offset = layout.segment_offset;
    h.scene_offset = layout.scene_offset;
    h.actor_type_offset = layout.actor_type_offset;
    h.actor_offset = layout.actor_offset;
    h.group_offset = layout.group_offset;
    h.shade_count = uint8_t(shade_tables.size());
    h.blend_count = uint8_t(blend_tables.size());
    h.shade_offset = layout.shade_offset;
    h.blend_offset = layout.blend_offset;
    h.act_start = act_start;
    const auto header = l96_header_encode(h);
    out.write(0, header.data(), header.size());

    // Patches follow the header so they can change its bytes too. Where two overlap the later one
    // wins, and one past the end lengthens the file. Truncation comes after them and can only
    // shorten it.
    for (const Patch& p : patches) out.write(p.offset, p.bytes);
    if (truncate && *truncate < out.bytes.size()) out.bytes.resize(size_t(*truncate));
    layout.size = out.bytes.size();
    if (layout_out) *layout_out = std::move(layout);
    // out.bytes is a member of a local, so returning it without std::move would copy the whole
    // archive.
    return std::move(out.bytes);
}

bool L96Builder::write(const std::string& path, L96Layout* layout, std::string* error) const {
    std::string why;
    std::vector<uint8_t> bytes = build(layout, &why);
    // Tests the message and not the bytes, because truncating to 0 also gives an empty result
    // without being a failure.
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // fclose stands first in the condition so that it runs even after a short write; it also
    // reports errors from flushing buffered data.
    ok = std::fclose(fp) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}
