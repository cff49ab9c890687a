/*
 * Builds a resource-only PE image in memory, and packs pixels into device-independent bitmaps that
 * can serve as resource data. The section builder fixes the offset of every directory, name and
 * blob before it allocates anything, so entries can point forward to parts not yet written. The
 * image writer then wraps the finished section in headers sized from it. Both fill the same layout
 * record, whose data offsets count from the section start until the writer adds the header size.
 * The bitmap functions share one header builder and append palette and rows to it.
 */
#include "kit/pe_writer.h"

#include <algorithm>
#include <map>

#include "data/pe_layout.h"
#include "kit/bytes.h"

using kit::put_le16;
using kit::put_le32;

namespace {

constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kSectionAlign = 0x1000;
constexpr uint32_t kRsrcRva = 0x1000;
constexpr uint32_t kPeAt = 0x80;  // the DOS header, then zeros up to here
// 96 (PE32) or 112 (PE32+) bytes of fixed fields plus 16 data directories of 8 bytes, so these
// sizes depend on the directory count of 16 written in pe_write.
constexpr uint32_t kOptSize32 = 224;
constexpr uint32_t kOptSize64 = 240;
constexpr uint32_t kLangEnglishUs = 0x409;

// Rounds v up to a multiple of a: 0x201 with a = 0x200 gives 0x400, while 0x200 stays as it is. v
// + a - 1 must fit in 32 bits.
uint32_t align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Writes only the two entry counts; the other directory fields keep the zeros that s was created
// with.
void put_dir(std::vector<uint8_t>& s, uint32_t at, int named, int ids) {
    put_le16(&s[at + pe::kResDirNamed], uint16_t(named));
    put_le16(&s[at + pe::kResDirIds], uint16_t(ids));
}

// Both words are stored as given, so the caller sets the high bit: in name it marks a string
// offset instead of an ID, in offset a subdirectory instead of a data entry.
void put_entry(std::vector<uint8_t>& s, uint32_t dir, int i, uint32_t name, uint32_t offset) {
    uint32_t at = dir + pe::kResDirSize + uint32_t(i) * pe::kResEntrySize;
    put_le32(&s[at], name);
    put_le32(&s[at + 4], offset);
}

// The resource section's bytes; fills the per-resource offsets of layout.
std::vector<uint8_t> build_rsrc(const std::vector<PeResource>& res, PeLayout* lay) {
    // type -> indices of its resources, named first (by name), then by ID.
    std::map<uint32_t, std::vector<size_t>> types;
    // The map keeps the types in ascending order, which the root directory needs.
    for (size_t i = 0; i < res.size(); ++i) types[res[i].type].push_back(i);
    for (auto& [type, list] : types)
        std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) {
            const PeResource &x = res[a], &y = res[b];
            if (x.name.empty() != y.name.empty()) return !x.name.empty();
            return x.name.empty() ? x.id < y.id : x.name < y.name;
        });

    lay->type_dir.assign(res.size(), 0);
    lay->lang_dir.assign(res.size(), 0);
    lay->data_entry.assign(res.size(), 0);
    lay->data_offset.assign(res.size(), 0);
    // Layout pass: at runs through the section in the order the parts are stored. For one type
    // with two IDs, the type directory is at 24, the language directories at 56 and 80, the data
    // entries at 104 and 120, and names or blobs start at 136.
    uint32_t at = pe::kResDirSize + uint32_t(types.size()) * pe::kResEntrySize;
    std::map<uint32_t, uint32_t> type_at;
    for (auto& [type, list] : types) {
        type_at[type] = at;
        at += pe::kResDirSize + uint32_t(list.size()) * pe::kResEntrySize;
    }
    for (size_t i = 0; i < res.size(); ++i) {
        lay->lang_dir[i] = at;
        at += pe::kResDirSize + pe::kResEntrySize;
    }
    for (size_t i = 0; i < res.size(); ++i) {
        lay->data_entry[i] = at;
        at += pe::kResDataSize;
    }
    std::vector<uint32_t> name_at(res.size(), 0);
    for (size_t i = 0; i < res.size(); ++i)
        if (!res[i].name.empty()) {
            name_at[i] = at;
            // A 16-bit length, then one 16-bit unit per character with no terminator: "ABC" takes
            // 8 bytes.
            at += 2 + 2 * uint32_t(res[i].name.size());
        }
    std::vector<uint32_t> blob_at(res.size(), 0);
    for (size_t i = 0; i < res.size(); ++i) {
        at = align(at, 8);
        blob_at[i] = at;
        lay->data_offset[i] = at;  // made a file offset by the caller
        at += uint32_t(res[i].data.size());
    }

    std::vector<uint8_t> s(at, 0);
    put_dir(s, 0, 0, int(types.size()));
    int t = 0;
    for (auto& [type, list] : types) {
        uint32_t dir = type_at[type];
        put_entry(s, 0, t++, type, dir | pe::kResHighBit);
        int named = int(std::count_if(list.begin(), list.end(), [&](size_t i) { return !res[i].name.empty(); }));
        put_dir(s, dir, named, int(list.size()) - named);
        for (size_t k = 0; k < list.size(); ++k) {
            size_t i = list[k];
            lay->type_dir[i] = dir;
            // An ID must leave the high bit clear, or it would be read as a name offset.
            uint32_t name = res[i].name.empty() ? res[i].id : (name_at[i] | pe::kResHighBit);
            put_entry(s, dir, int(k), name, lay->lang_dir[i] | pe::kResHighBit);
        }
    }
    for (size_t i = 0; i < res.size(); ++i) {
        put_dir(s, lay->lang_dir[i], 0, 1);
        put_entry(s, lay->lang_dir[i], 0, kLangEnglishUs, lay->data_entry[i]);
        // Unlike the directory offsets, which count from the section start, a data entry holds an
        // RVA, hence the added section address.
        put_le32(&s[lay->data_entry[i]], kRsrcRva + blob_at[i]);
        put_le32(&s[lay->data_entry[i] + 4], uint32_t(res[i].data.size()));
        if (!res[i].name.empty()) {
            put_le16(&s[name_at[i]], uint16_t(res[i].name.size()));
            for (size_t c = 0; c < res[i].name.size(); ++c)
                put_le16(&s[name_at[i] + 2 + 2 * c], uint8_t(res[i].name[c]));
        }
        std::copy(res[i].data.begin(), res[i].data.end(), s.begin() + blob_at[i]);
    }
    return s;
}

std::vector<uint8_t> dib_header(int w, int h, int bits, uint32_t colours, bool top_down) {
    std::vector<uint8_t> d(pe::kBmpHeaderSize, 0);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, so the stride is 16. dib_24
    // and dib_indexed repeat this formula and must agree with it.
    uint32_t stride = (uint32_t(bits) * uint32_t(w) + 31) / 32 * 4;
    put_le32(&d[0], pe::kBmpHeaderSize);
    put_le32(&d[pe::kBmpWidth], uint32_t(w));
    put_le32(&d[pe::kBmpHeight], uint32_t(top_down ? -h : h));
    put_le16(&d[pe::kBmpPlanes], 1);
    put_le16(&d[pe::kBmpBits], uint16_t(bits));
    put_le32(&d[pe::kBmpImageSize], stride * uint32_t(h));
    put_le32(&d[pe::kBmpColoursUsed], colours);
    return d;
}

}  // namespace

std::vector<uint8_t> pe_write(const std::vector<PeResource>& res, const PeWriterOptions& opt, PeLayout* layout) {
    PeLayout local;
    PeLayout& lay = layout ? *layout : local;
    // Clears results left from an earlier call when the caller reuses a layout.
    lay = PeLayout{};
    std::vector<uint8_t> rsrc = build_rsrc(res, &lay);
    const uint32_t opt_size = opt.pe32plus ? kOptSize64 : kOptSize32;
    lay.pe_header = kPeAt;
    lay.optional = kPeAt + pe::kPeHeaderSize;
    lay.section_table = lay.optional + opt_size;
    // For PE32 the section table ends at 0x1A0, which rounds up to 0x200. The headers must stay
    // below kRsrcRva, where the section is mapped.
    const uint32_t headers = align(lay.section_table + pe::kSectionSize, kFileAlign);
    const uint32_t raw_size = align(uint32_t(rsrc.size()), kFileAlign);
    lay.rsrc_offset = headers;
    lay.rsrc_rva = kRsrcRva;
    lay.rsrc_size = uint32_t(rsrc.size());

    // Zero-filled, so each header field not set below is 0. f must not be resized while p, o and
    // sec point into it.
    std::vector<uint8_t> f(headers + raw_size, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put_le32(&f[pe::kDosLfanew], kPeAt);

    uint8_t* p = &f[kPeAt];
    put_le32(p, pe::kPeSignature);
    put_le16(p + pe::kPeMachine, opt.pe32plus ? 0x8664 : 0x14C);
    put_le16(p + pe::kPeSections, 1);
    put_le16(p + pe::kPeOptSize, uint16_t(opt_size));
    // Executable image, line numbers and symbols stripped, no relocations.
    put_le16(p + pe::kPeCharacteristics, uint16_t(opt.pe32plus ? 0x0023 : 0x0103));

    uint8_t* o = &f[lay.optional];
    // Memory size counts whole section pages: 0x1234 bytes of resources give 0x1000 + 0x2000 =
    // 0x3000.
    const uint32_t image_size = kRsrcRva + align(lay.rsrc_size, kSectionAlign);
    put_le16(o, opt.pe32plus ? pe::kMagicPe32Plus : pe::kMagicPe32);
    o[2] = 6;  // linker version
    put_le32(o + 8, raw_size);  // size of initialised data; no code, entry point 0
    // PE32+ has no base of data and widens the image base to 8 bytes over the same space, so the
    // fields from offset 32 line up in both kinds.
    if (opt.pe32plus) {
        put_le32(o + 24, 0x40000000u);  // image base (low word of 64)
    } else {
        put_le32(o + 24, kRsrcRva);     // base of data
        put_le32(o + 28, 0x400000u);    // image base
    }
    put_le32(o + 32, kSectionAlign);
    put_le32(o + 36, kFileAlign);
    put_le16(o + 40, 4);  // operating system version
    put_le16(o + 48, 4);  // subsystem version
    put_le32(o + 56, image_size);
    put_le32(o + 60, headers);
    put_le16(o + 68, 2);  // Windows GUI subsystem
    // The four stack and heap sizes before the count are 8 bytes wide in PE32+, which moves the
    // count and the directories by 16.
    const uint32_t count_at = opt.pe32plus ? pe::kOptDirCount64 : pe::kOptDirCount32;
    const uint32_t dirs_at = opt.pe32plus ? pe::kOptDirs64 : pe::kOptDirs32;
    put_le32(o + count_at, 16);
    put_le32(o + dirs_at + pe::kResourceDir * 8, kRsrcRva);
    put_le32(o + dirs_at + pe::kResourceDir * 8 + 4, lay.rsrc_size);

    uint8_t* sec = &f[lay.section_table];
    std::copy_n(".rsrc", 5, sec);
    put_le32(sec + pe::kSecVirtualSize, lay.rsrc_size);
    put_le32(sec + pe::kSecVirtualAddress, kRsrcRva);
    put_le32(sec + pe::kSecRawSize, raw_size);
    put_le32(sec + pe::kSecRawOffset, headers);
    put_le32(sec + pe::kSecCharacteristics, 0x40000040u);  // initialised data, readable

    std::copy(rsrc.begin(), rsrc.end(), f.begin() + headers);
    // Turns the section-relative offsets from build_rsrc into file offsets.
    for (size_t i = 0; i < res.size(); ++i)
        lay.data_offset[i] += headers;
    return f;
}

std::vector<uint8_t> dib_24(int w, int h, const uint32_t* pixels, bool top_down) {
    std::vector<uint8_t> d = dib_header(w, h, 24, 0, top_down);
    const size_t stride = (size_t(24) * w + 31) / 32 * 4;
    const size_t base = d.size();
    d.resize(base + stride * h, 0);
    for (int j = 0; j < h; ++j) {
        // j is the stored row and src the input row: bottom-up with h = 3, stored row 0 comes from
        // input row 2.
        int src = top_down ? j : h - 1 - j;
        uint8_t* row = &d[base + size_t(j) * stride];
        for (int x = 0; x < w; ++x) {
            uint32_t c = pixels[size_t(src) * w + x];
            // Stored as blue, green, red: 0x112233 becomes 33 22 11, and the top byte is dropped.
            row[x * 3] = uint8_t(c);
            row[x * 3 + 1] = uint8_t(c >> 8);
            row[x * 3 + 2] = uint8_t(c >> 16);
        }
    }
    return d;
}

std::vector<uint8_t> dib_indexed(int w, int h, int bits, const uint8_t* indices, const std::vector<uint32_t>& palette,
                                 uint32_t colours_used, bool top_down) {
    std::vector<uint8_t> d = dib_header(w, h, bits, colours_used, top_down);
    // A reader finds the pixels from the colour count in the header, so exactly that many entries
    // are written; surplus palette colours are left out.
    const uint32_t entries = colours_used ? colours_used : 1u << bits;
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t c = i < palette.size() ? palette[i] : 0;
        d.push_back(uint8_t(c));
        d.push_back(uint8_t(c >> 8));
        d.push_back(uint8_t(c >> 16));
        d.push_back(0);
    }
    const size_t stride = (size_t(bits) * w + 31) / 32 * 4;
    const size_t base = d.size();
    d.resize(base + stride * h, 0);
    const int per_byte = 8 / bits;
    for (int j = 0; j < h; ++j) {
        int src = top_down ? j : h - 1 - j;
        uint8_t* row = &d[base + size_t(j) * stride];
        for (int x = 0; x < w; ++x) {
            // The mask keeps a too large index from spilling into neighbouring pixels of the byte.
            uint8_t v = uint8_t(indices[size_t(src) * w + x] & ((1 << bits) - 1));
            // The leftmost pixel takes the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1
            // by 0. The OR relies on the rows starting as zeros.
            int shift = 8 - bits * (x % per_byte + 1);
            row[x / per_byte] |= uint8_t(v << shift);
        }
    }
    return d;
}
