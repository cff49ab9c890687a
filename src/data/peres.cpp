/*
 * Finds a bitmap resource in an executable held in memory and decodes it to 32-bit pixels. pe_open
 * checks the headers and fills the PeFile that the lookups share; these walk the resource tree
 * from type to ID to language, with offsets relative to the resource directory. The data entry at
 * the end holds an RVA instead, which rva_to_offset maps through the section table to a file
 * offset for decode_dib. The input bytes are only borrowed, while the decoded pixels are allocated
 * here and pass to the caller.
 */
#include "data/peres.h"

#include <cstdlib>
#include <cstring>

#include "data/bytes.h"
#include "data/pe_layout.h"

namespace {

// The opened executable: its bytes, the resource directory's file range and
// the section table.
struct PeFile {
    const uint8_t* data;
    size_t len;
    // Meaningful only once pe_open has returned true.
    size_t res_off;
    uint32_t res_size;
    size_t sections_off;
    int sections;
};

// True when [off, off + n) lies inside a buffer of len bytes.
bool fits(size_t off, uint64_t n, size_t len) { return off <= len && n <= len - off; }

// File offset of the range [rva, rva + size), or false when no section maps
// all of it onto bytes inside the file.
bool rva_to_offset(const PeFile& f, uint32_t rva, uint32_t size, size_t* out) {
    for (int i = 0; i < f.sections; ++i) {
        const uint8_t* s = f.data + f.sections_off + size_t(i) * pe::kSectionSize;
        uint32_t vsize = le_u32(s + pe::kSecVirtualSize);
        uint32_t va = le_u32(s + pe::kSecVirtualAddress);
        uint32_t raw_size = le_u32(s + pe::kSecRawSize);
        uint32_t raw_off = le_u32(s + pe::kSecRawOffset);
        // Only bytes stored in the file count: a virtual size below the raw size cuts off the
        // padding, and a larger one adds no file bytes.
        uint32_t extent = (vsize != 0 && vsize < raw_size) ? vsize : raw_size;
        // The 64-bit sums keep an RVA near 2^32 from wrapping into range. With va 0x3000 and
        // raw_off 0x1200, rva 0x3010 maps to 0x1210.
        if (va <= rva && uint64_t(rva) + size <= uint64_t(va) + extent) {
            uint64_t off = uint64_t(raw_off) + (rva - va);
            // The first section that covers the range decides; later ones are not tried. The
            // comparison comes before the cast so that a narrower size_t cannot truncate off.
            if (off > f.len || !fits(size_t(off), size, f.len)) return false;
            *out = size_t(off);
            return true;
        }
    }
    return false;
}

bool pe_open(const uint8_t* data, size_t len, PeFile* f) {
    if (!data || len < pe::kDosSize || data[0] != 'M' || data[1] != 'Z') return false;
    uint32_t lfanew = le_u32(data + pe::kDosLfanew);
    if (!fits(lfanew, pe::kPeHeaderSize, len)) return false;
    const uint8_t* peh = data + lfanew;
    if (le_u32(peh) != pe::kPeSignature) return false;
    uint32_t sections = le_u16(peh + pe::kPeSections);
    uint32_t opt_size = le_u16(peh + pe::kPeOptSize);
    size_t opt = size_t(lfanew) + pe::kPeHeaderSize;
    // The magic read next needs two bytes.
    if (opt_size < 2 || !fits(opt, opt_size, len)) return false;
    uint16_t magic = le_u16(data + opt);
    uint32_t count_at, dirs_at;
    if (magic == pe::kMagicPe32) {
        count_at = pe::kOptDirCount32;
        dirs_at = pe::kOptDirs32;
    } else if (magic == pe::kMagicPe32Plus) {
        count_at = pe::kOptDirCount64;
        dirs_at = pe::kOptDirs64;
    } else {
        return false;
    }
    uint32_t res_at = dirs_at + pe::kResourceDir * 8;
    // For PE32 the entry sits at 96 + 16 = 112, so 120 bytes are needed; for PE32+ it is 128 and
    // 136. This also covers the directory count, which lies earlier.
    if (opt_size < res_at + 8) return false;
    if (le_u32(data + opt + count_at) <= pe::kResourceDir) return false;
    uint32_t res_rva = le_u32(data + opt + res_at);
    uint32_t res_size = le_u32(data + opt + res_at + 4);
    // The section table follows the optional header at its declared size, not at a fixed distance.
    size_t table = opt + opt_size;
    if (!fits(table, uint64_t(sections) * pe::kSectionSize, len)) return false;
    *f = PeFile{data, len, 0, res_size, table, int(sections)};
    if (res_size == 0) return false;
    // Needs the section fields set just above. Since the whole directory must map into the file,
    // the lookups can test their offsets against res_size alone.
    return rva_to_offset(*f, res_rva, res_size, &f->res_off);
}

// Directory at offset dir (relative to the resource directory): its entry
// count (named + ID), or -1 when its header lies outside the resources.
int dir_entries(const PeFile& f, uint32_t dir) {
    if (!fits(dir, pe::kResDirSize, f.res_size)) return -1;
    const uint8_t* d = f.data + f.res_off + dir;
    return le_u16(d + pe::kResDirNamed) + le_u16(d + pe::kResDirIds);
}

struct ResEntry {
    uint32_t name;    // ID, or the high bit for a named entry
    uint32_t offset;  // high bit: a sub-directory
};

// Entry i of the directory at dir; false when it lies outside the resources.
bool dir_entry(const PeFile& f, uint32_t dir, int i, ResEntry* e) {
    // Entries follow the 16-byte header, so entry 2 of the root is at 16 + 2 * 8 = 32. The 64-bit
    // sum cannot wrap.
    uint64_t at = uint64_t(dir) + pe::kResDirSize + uint64_t(i) * pe::kResEntrySize;
    if (at > f.res_size || !fits(size_t(at), pe::kResEntrySize, f.res_size)) return false;
    const uint8_t* p = f.data + f.res_off + at;
    *e = {le_u32(p), le_u32(p + 4)};
    return true;
}

// Offset of the sub-directory of the first ID entry equal to want (named
// entries are skipped), or -1.
int64_t find_subdir(const PeFile& f, uint32_t dir, uint32_t want) {
    int n = dir_entries(f, dir);
    for (int i = 0; i < n; ++i) {
        ResEntry e;
        if (!dir_entry(f, dir, i, &e)) return -1;
        if (e.name & pe::kResHighBit) continue;
        // A matching ID that points to data rather than a sub-directory is passed over, and the
        // search goes on.
        if (e.name == want && (e.offset & pe::kResHighBit)) return e.offset & ~pe::kResHighBit;
    }
    return -1;
}

// The root directory is at offset 0 and its entries are resource types.
int64_t bitmap_type_dir(const PeFile& f) { return find_subdir(f, 0, pe::kRtBitmap); }

// The bitmap's bytes (file offset and size) for resource id.
bool find_bitmap(const PeFile& f, int id, size_t* off, uint32_t* size) {
    // A negative id would convert to a value with the high bit set, the mark of a named entry.
    if (id < 0) return false;
    int64_t type = bitmap_type_dir(f);
    if (type < 0 || dir_entries(f, uint32_t(type)) < 1) return false;
    int64_t lang = find_subdir(f, uint32_t(type), uint32_t(id));
    if (lang < 0 || dir_entries(f, uint32_t(lang)) < 1) return false;
    // The first language listed is taken, whichever it is; it must lead to a data entry, not to
    // another directory.
    ResEntry first;
    if (!dir_entry(f, uint32_t(lang), 0, &first) || (first.offset & pe::kResHighBit)) return false;
    if (!fits(first.offset, pe::kResDataSize, f.res_size)) return false;
    const uint8_t* de = f.data + f.res_off + first.offset;
    // This address is relative to the image, not to the resource directory, so it goes through the
    // section table again.
    uint32_t rva = le_u32(de);
    *size = le_u32(de + 4);
    // decode_dib reads its header fields before any check of its own and relies on these 40 bytes.
    if (*size < pe::kBmpHeaderSize) return false;
    return rva_to_offset(f, rva, *size, off);
}

uint32_t opaque(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Decodes one DIB of size bytes at p into img.
bool decode_dib(const uint8_t* p, uint32_t size, PeImage* img) {
    uint32_t hsize = le_u32(p);
    int32_t width = le_i32(p + pe::kBmpWidth);
    int32_t height = le_i32(p + pe::kBmpHeight);
    int bits = le_u16(p + pe::kBmpBits);
    uint32_t compression = le_u32(p + pe::kBmpCompression);
    uint32_t used = le_u32(p + pe::kBmpColoursUsed);
    if (hsize < pe::kBmpHeaderSize || hsize > size) return false;
    // INT32_MIN is refused before the negation below, which would overflow on it.
    if (height == INT32_MIN || width < 1 || width > pe::kBmpMaxSide) return false;
    int rows = height < 0 ? -height : height;
    if (rows < 1 || rows > pe::kBmpMaxSide || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;

    // All 256 slots exist and start at 0, so any 8-bit index stays within the array even when the
    // file's palette is shorter.
    uint32_t palette[256] = {};
    uint64_t pixels_at = hsize;
    if (bits <= 8) {
        uint32_t n = 1u << bits;
        if (used != 0) {
            if (used > n) return false;
            n = used;
        }
        if (!fits(hsize, uint64_t(n) * 4, size)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* c = p + hsize + i * 4;
            // Palette entries are stored blue, green, red and a fourth byte that is ignored.
            palette[i] = opaque(c[2], c[1], c[0]);
        }
        pixels_at += uint64_t(n) * 4;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 120 bits, so (120 + 31) / 32 * 4 = 16
    // bytes for 15 used.
    uint64_t stride = ((uint64_t(bits) * uint64_t(width) + 31) / 32) * 4;
    if (!fits(size_t(pixels_at), stride * uint64_t(rows), size)) return false;

    // Comes from malloc because pe_image_free uses free. No failure follows, so the buffer needs
    // no cleanup path.
    uint32_t* out = static_cast<uint32_t*>(std::malloc(size_t(rows) * size_t(width) * 4));
    if (!out) return false;
    for (int j = 0; j < rows; ++j) {
        // A positive height means the rows are stored bottom up: with 3 rows, output row 0 reads
        // stored row 2. A negative height means top down.
        int stored = height < 0 ? j : rows - 1 - j;
        const uint8_t* row = p + pixels_at + uint64_t(stored) * stride;
        uint32_t* o = out + size_t(j) * size_t(width);
        for (int x = 0; x < width; ++x) {
            switch (bits) {
            case 24: o[x] = opaque(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
            case 8: o[x] = palette[row[x]]; break;
            // The left pixel of a pair is the high half: x = 5 reads the low four bits of byte 2.
            case 4: o[x] = palette[(x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4]; break;
            // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
            default: o[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            }
        }
    }
    img->w = width;
    img->h = rows;
    img->pixels = out;
    return true;
}

}  // namespace

int pe_load_bitmap(const uint8_t* data, size_t len, int id, PeImage* img) {
    // An earlier image in img is overwritten without being freed, so the caller has to release it
    // first.
    if (!img) return -1;
    *img = PeImage{};
    PeFile f;
    size_t off = 0;
    uint32_t size = 0;
    if (!pe_open(data, len, &f) || !find_bitmap(f, id, &off, &size)) return -1;
    return decode_dib(data + off, size, img) ? 0 : -1;
}

void pe_image_free(PeImage* img) {
    if (!img) return;
    // Zeroing the struct afterwards makes a second call on it harmless, as free accepts null.
    std::free(img->pixels);
    *img = PeImage{};
}

int pe_list_bitmaps(const uint8_t* data, size_t len, int* ids, int max) {
    PeFile f;
    if (!pe_open(data, len, &f)) return 0;
    int64_t type = bitmap_type_dir(f);
    if (type < 0) return 0;
    // A result of -1 skips the loop and gives a count of 0.
    int n = dir_entries(f, uint32_t(type));
    int count = 0;
    for (int i = 0; i < n; ++i) {
        ResEntry e;
        if (!dir_entry(f, uint32_t(type), i, &e)) return 0;
        if (e.name & pe::kResHighBit) continue;
        // Counting goes on past max, so a call with null ids tells how much room is needed.
        if (ids && count < max) ids[count] = int(e.name);
        ++count;
    }
    return count;
}
