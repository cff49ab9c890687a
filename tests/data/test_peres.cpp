// Launcher art out of PE executables: kit-built files decode to the pictures
// they were made from; damaged ones (truncated headers, directories that loop
// or point outside the file, absurd sizes) fail cleanly with a zeroed image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "data/pe_layout.h"
#include "data/peres.h"
#include "kit/bytes.h"
#include "kit/pe_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kit::put_le16;
using kit::put_le32;

// A w x h test pattern of opaque colours.
std::vector<uint32_t> pattern(int w, int h, uint32_t salt) {
    // The result is row-major with the top row first, the order in which decoded pixels are
    // compared.
    std::vector<uint32_t> px(size_t(w) * h);
    // Since salt is unsigned, the product wraps modulo 2^32 instead of overflowing; the shift by 8
    // leaves its upper 24 bits as the colour, and the OR makes the pixel opaque.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = 0xFF000000u | ((x * 37 + y * 11 + salt) * 2654435761u >> 8);
    return px;
}

// Decodes one bitmap on construction and frees the image on destruction, so an ASSERT that leaves
// a test early leaks nothing. Do not copy an instance: both copies would free the same pixels.
struct Decoded {
    int rc;
    PeImage img{};
    // img is zeroed by its member initialiser before this body runs, so the destructor also has a
    // defined image to free when loading fails.
    Decoded(const Bytes& f, int id) { rc = pe_load_bitmap(f.data(), f.size(), id, &img); }
    ~Decoded() { pe_image_free(&img); }
    // Valid only after rc was 0, because it reads w * h pixels through the pointer; callers assert
    // rc first.
    std::vector<uint32_t> px() const { return {img.pixels, img.pixels + size_t(img.w) * img.h}; }
};

// A failed load has to report -1 and also leave nothing behind in the image: no size and no
// pixels.
void expect_failure(const Bytes& f, int id) {
    Decoded d(f, id);
    EXPECT_EQ(d.rc, -1);
    EXPECT_EQ(d.img.w, 0);
    EXPECT_EQ(d.img.h, 0);
    EXPECT_EQ(d.img.pixels, nullptr);
}

// Indices and palette giving a known picture for an indexed DIB.
struct Indexed {
    int w, h, bits;
    std::vector<uint8_t> idx;
    std::vector<uint32_t> pal;
    Indexed(int w_, int h_, int bits_) : w(w_), h(h_), bits(bits_) {
        // 1, 4 and 8 bits give 2, 16 and 256 palette entries.
        int n = 1 << bits;
        // For the highest 8-bit entries the sum carries into bit 24, which the OR has already set,
        // so alpha stays 0xFF.
        for (int i = 0; i < n; ++i) pal.push_back(0xFF000000u | uint32_t(i * 0x010307 + 0x102030));
        // For the 17 x 6 picture at 8 bits the largest index is 16 * 3 + 5 * 5 = 73, so the
        // indices also fit the shorter palette of 200 colours used below.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) idx.push_back(uint8_t((x * 3 + y * 5) % n));
    }
    // Looks up each index in the palette, giving the pixels top row first as the decoder should
    // return them.
    std::vector<uint32_t> want() const {
        std::vector<uint32_t> out;
        for (uint8_t i : idx) out.push_back(pal[i]);
        return out;
    }
};

TEST(PeRes, KitBuiltBitmapsDecodeToTheirPictures) {
    auto rgb = pattern(33, 7, 1), rgb2 = pattern(640, 480, 2);
    // These widths do not fill whole 4-byte units: 13 pixels at 1 bit take 2 bytes, 9 at 4 bits
    // take 5 and 17 at 8 bits take 17, so row padding matters in each picture.
    Indexed i1(13, 5, 1), i4(9, 4, 4), i8(17, 6, 8);
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        // The IDs are deliberately not in ascending order, so that the listing test below has an
        // order to check.
        std::vector<PeResource> res = {
            {2, 150, "", dib_24(33, 7, rgb.data())},
            {2, 105, "", dib_24(640, 480, rgb2.data())},
            {2, 7, "", dib_24(33, 7, rgb.data(), true)},
            {2, 101, "", dib_indexed(13, 5, 1, i1.idx.data(), i1.pal)},
            {2, 104, "", dib_indexed(9, 4, 4, i4.idx.data(), i4.pal, 0, true)},
            {2, 140, "", dib_indexed(17, 6, 8, i8.idx.data(), i8.pal, 200)},
            {3, 1, "", Bytes(64, 1)},  // an icon: another type, never listed
        };
        Bytes f = pe_write(res, {plus});
        // IDs 150 and 7 hold the same picture stored with different dib_24 arguments, and both
        // must decode to rgb.
        const struct { int id, w, h; std::vector<uint32_t> want; } cases[] = {
            {150, 33, 7, rgb}, {105, 640, 480, rgb2}, {7, 33, 7, rgb},     {101, 13, 5, i1.want()},
            {104, 9, 4, i4.want()}, {140, 17, 6, i8.want()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            Decoded d(f, c.id);
            // Has to be an ASSERT, since px() below would otherwise read through a null pointer.
            ASSERT_EQ(d.rc, 0);
            EXPECT_EQ(d.img.w, c.w);
            EXPECT_EQ(d.img.h, c.h);
            EXPECT_TRUE(d.px() == c.want);
        }
        expect_failure(f, 1);    // the icon's ID under another type
        expect_failure(f, 106);  // absent
        expect_failure(f, -1);
        int ids[8] = {};
        // The return value is the total number of bitmaps, here 6 of the 7 resources, because the
        // icon has type 3.
        EXPECT_EQ(pe_list_bitmaps(f.data(), f.size(), ids, 8), 6);
        // IDs come back in ascending order, whatever order they were written in.
        EXPECT_EQ(std::vector<int>(ids, ids + 6), (std::vector<int>{7, 101, 104, 105, 140, 150}));
        // With room for only 2 IDs the result is still 6, so a caller can ask for the count first,
        // even with a null array, and then allocate.
        EXPECT_EQ(pe_list_bitmaps(f.data(), f.size(), ids, 2), 6);
        EXPECT_EQ(pe_list_bitmaps(f.data(), f.size(), nullptr, 0), 6);
    }
}

// A hand-made DIB: header fields as given, then `extra` bytes of zeros.
Bytes raw_dib(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t used, size_t extra,
              uint32_t header = 40) {
    // Fields not set here, such as the plane count, stay 0, and the valid layouts below must
    // decode all the same. The header can be as short as 39 bytes, which still covers the fields
    // written.
    Bytes d(header + extra, 0);
    put_le32(&d[0], header);
    put_le32(&d[pe::kBmpWidth], uint32_t(w));
    put_le32(&d[pe::kBmpHeight], uint32_t(h));
    put_le16(&d[pe::kBmpBits], uint16_t(bits));
    put_le32(&d[pe::kBmpCompression], compression);
    put_le32(&d[pe::kBmpColoursUsed], used);
    return d;
}

TEST(PeRes, BitmapLayouts) {
    // 8 bits, 3 x 2, bottom-up: stored row 0 (index 1) is the bottom row.
    std::vector<uint32_t> pal = {0xFF000000u, 0xFF112233u, 0xFF445566u};
    // Colours used is 0, which at 8 bits means a full table of 256 entries, so the pixels start at
    // 40 + 1024. A 3-byte row is padded to 4, hence 8 bytes for two rows.
    Bytes up = raw_dib(3, 2, 8, 0, 0, 256 * 4 + 8);
    // The fourth byte of a stored palette entry is cleared, so the opaque alpha in the expected
    // pixels has to come from the decoder.
    for (int i = 0; i < 3; ++i) put_le32(&up[40 + i * 4], pal[i] & 0xFFFFFF);
    std::memset(&up[40 + 1024], 1, 3);      // stored row 0
    std::memset(&up[40 + 1024 + 4], 2, 3);  // stored row 1 (stride 4)
    Bytes down = up;
    // A negative height marks rows stored from the top down. The bytes are the same as before, so
    // the expected rows simply swap.
    put_le32(&down[pe::kBmpHeight], uint32_t(-2));
    // 4 bits, width 3: high nibble first, rows padded to 4 bytes.
    Bytes nib = raw_dib(3, 1, 4, 0, 2, 2 * 4 + 4);
    // Two palette entries fill bytes 40 to 47 and the pixels begin at 48. Entries are stored as
    // blue, green, red, so this one is blue and the next is red.
    put_le32(&nib[40], 0x0000FF);
    put_le32(&nib[44], 0xFF0000);
    // The nibbles of 0x10 0x10 are 1, 0, 1, 0; the first three give red, blue, red and the last is
    // padding.
    nib[48] = 0x10;
    nib[49] = 0x10;
    // 1 bit, width 10, palette of two entries; 0xA5 0x80 = 1010010110.
    Bytes bit = raw_dib(10, 1, 1, 0, 0, 2 * 4 + 4);
    // Entry 0 stays zero and so decodes to opaque black; entry 1 is white.
    put_le32(&bit[44], 0xFFFFFF);
    bit[48] = 0xA5;
    // The top two bits of 0xC0 are the last two pixels, which makes the row 1010010111; the
    // remaining six bits lie past the width and are ignored.
    bit[49] = 0xC0;
    // Palette index beyond a two-colour palette reads transparent black.
    Bytes beyond = raw_dib(2, 1, 8, 0, 2, 2 * 4 + 4);
    put_le32(&beyond[44], 0x00FF00);
    beyond[48] = 1;
    // Index 7 has no entry in the table of two, so this pixel must come out as 0, without even the
    // alpha that real entries get.
    beyond[49] = 7;
    // 24 bits: no colour table skipped even when colours used is set.
    Bytes direct = raw_dib(1, 1, 24, 0, 5, 4);
    // Stored as blue 3, green 2, red 1, which reads as 0xFF010203. Skipping a table of 5 entries
    // would look for the pixel at byte 60 of a 44-byte DIB.
    direct[40] = 3, direct[41] = 2, direct[42] = 1;

    const uint32_t W = 0xFFFFFFFFu, K = 0xFF000000u;
    const struct { const char* what; Bytes dib; int w, h; std::vector<uint32_t> want; } ok[] = {
        {"8-bit bottom-up", up, 3, 2, {pal[2], pal[2], pal[2], pal[1], pal[1], pal[1]}},
        {"8-bit top-down", down, 3, 2, {pal[1], pal[1], pal[1], pal[2], pal[2], pal[2]}},
        {"4-bit odd width", nib, 3, 1, {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u}},
        {"1-bit", bit, 10, 1, {W, K, W, K, K, W, K, W, W, W}},
        {"index beyond palette", beyond, 2, 1, {0xFF00FF00u, 0}},
        {"24-bit ignores colours used", direct, 1, 1, {0xFF010203u}},
    };
    for (const auto& c : ok) {
        SCOPED_TRACE(c.what);
        Bytes f = pe_write({{2, 9, "", c.dib}});
        Decoded d(f, 9);
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(d.img.w, c.w);
        EXPECT_EQ(d.img.h, c.h);
        EXPECT_EQ(d.px(), c.want);
    }

    // The limit cases carry enough bytes for their pictures, so that only the limit can reject
    // them: width 16385 needs 49156 bytes and gets 49159. The size cases are the reverse: 3 pixels
    // of 24 bits take a padded row of 12 bytes, so 15 bytes cannot hold two rows. INT32_MIN is
    // there because it has no positive counterpart in 32 bits.
    const struct { const char* what; Bytes dib; } bad[] = {
        {"colours used 300", raw_dib(1, 1, 8, 0, 300, 300 * 4 + 4)},
        {"colours used 3 at 1 bit", raw_dib(1, 1, 1, 0, 3, 3 * 4 + 4)},
        {"BI_RLE8", raw_dib(1, 1, 8, 1, 0, 1024 + 4)},
        {"16 bits", raw_dib(1, 1, 16, 0, 0, 4)},
        {"32 bits", raw_dib(1, 1, 32, 0, 0, 4)},
        {"0 bits", raw_dib(1, 1, 0, 0, 0, 4)},
        {"width 0", raw_dib(0, 1, 24, 0, 0, 4)},
        {"width -1", raw_dib(-1, 1, 24, 0, 0, 4)},
        {"width 16385", raw_dib(16385, 1, 24, 0, 0, 16385 * 3 + 4)},
        {"height 0", raw_dib(1, 0, 24, 0, 0, 4)},
        {"height -16385", raw_dib(1, -16385, 24, 0, 0, 4 * 16385)},
        {"height INT32_MIN", raw_dib(1, INT32_MIN, 24, 0, 0, 4)},
        {"huge picture, few bytes", raw_dib(16384, 16384, 24, 0, 0, 64)},
        {"rows one byte short", raw_dib(3, 2, 24, 0, 0, 15)},
        {"palette cut short", raw_dib(1, 1, 8, 0, 0, 100)},
        {"header size 39", raw_dib(1, 1, 24, 0, 0, 4, 39)},
        {"header larger than the data", [] { Bytes d = raw_dib(1, 1, 24, 0, 0, 4); put_le32(&d[0], 45); return d; }()},
        {"data under 40 bytes", Bytes(39, 0)},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        // The DIB is wrapped in an otherwise intact PE file, so the lookup succeeds and the
        // rejection comes from the bitmap itself.
        expect_failure(pe_write({{2, 9, "", c.dib}}), 9);
    }
}

TEST(PeRes, NamedEntriesAreNotFound) {
    auto px = pattern(2, 2, 3);
    // The first resource is identified by the string "155" and the second by the number 7.
    Bytes f = pe_write({{2, 0, "155", dib_24(2, 2, px.data())}, {2, 7, "", dib_24(2, 2, px.data())}});
    // The text of a name must not be matched as a number, nor may a named entry answer to ID 0;
    // the listing leaves it out as well.
    expect_failure(f, 155);
    expect_failure(f, 0);
    Decoded d(f, 7);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(pe_list_bitmaps(f.data(), f.size(), nullptr, 0), 1);
}

// One kit-built file with two bitmaps, then damaged in one place each.
struct Damage {
    const char* what;
    // Receives a fresh copy of the intact file and its layout, and edits the copy in place without
    // resizing it.
    std::function<void(Bytes&, const PeLayout&)> hurt;
};

TEST(PeRes, DamagedFilesFailWithoutReadingOutside) {
    auto px = pattern(8, 8, 4);
    std::vector<PeResource> res = {{2, 104, "", dib_24(8, 8, px.data())}, {2, 105, "", dib_24(8, 8, px.data())}};
    // Filled in by pe_write, so the offsets derived from it below can only be computed after that
    // call.
    PeLayout L;
    const Bytes good = pe_write(res, {}, &L);
    {
        // Shows that 105 loads from the intact file; without this, the failures below could have
        // some other cause.
        Decoded d(good, 105);
        ASSERT_EQ(d.rc, 0);
    }
    auto at = [](Bytes& f, uint32_t off) { return &f[off]; };
    // Offsets inside the resource data count from the start of its section, unlike those given to
    // at(), which count from the start of the file.
    auto rs = [&](Bytes& f, uint32_t off) { return &f[L.rsrc_offset + off]; };
    // Points to the resource entry of the data directories, 8 bytes each: the RVA first, then the
    // size at + 4. The offset used is that of PE32, so the file has to be written in that format.
    const uint32_t dirs = L.optional + pe::kOptDirs32 + pe::kResourceDir * 8;
    // In a section header, + 8 is the virtual size, + 16 the size of the raw data and + 20 its
    // file offset.
    const uint32_t sec = L.section_table;
    // Each edit must make 105 unreachable or unusable, not merely look odd, because the loop below
    // expects its lookup to fail.
    const Damage damage[] = {
        {"no MZ", [&](Bytes& f, const PeLayout&) { f[1] = 'X'; }},
        {"e_lfanew past the end", [&](Bytes& f, const PeLayout&) { put_le32(at(f, 60), uint32_t(f.size() - 10)); }},
        {"e_lfanew 0xFFFFFFFF", [&](Bytes& f, const PeLayout&) { put_le32(at(f, 60), 0xFFFFFFFFu); }},
        {"no PE signature", [&](Bytes& f, const PeLayout&) { f[L.pe_header + 1] = 'X'; }},
        {"optional header size 1", [&](Bytes& f, const PeLayout&) { put_le16(at(f, L.pe_header + 20), 1); }},
        {"optional header size 119", [&](Bytes& f, const PeLayout&) { put_le16(at(f, L.pe_header + 20), 119); }},
        {"optional header past the end", [&](Bytes& f, const PeLayout&) { put_le16(at(f, L.pe_header + 20), 0xFFFF); }},
        {"unknown magic", [&](Bytes& f, const PeLayout&) { put_le16(at(f, L.optional), 0x107); }},
        {"PE32+ magic on a PE32 header size", [&](Bytes& f, const PeLayout&) {
             put_le16(at(f, L.optional), pe::kMagicPe32Plus);
             // PE32+ directories start at 112, so the resource entry ends at 112 + 3 * 8 = 136 and
             // 135 is one byte too few. For PE32 they start at 96 and the entry ends at 120, which
             // is why 119 is tried above.
             put_le16(at(f, L.pe_header + 20), 135);
         }},
        {"two data directories", [&](Bytes& f, const PeLayout&) { put_le32(at(f, L.optional + 92), 2); }},
        {"65535 sections", [&](Bytes& f, const PeLayout&) { put_le16(at(f, L.pe_header + 6), 0xFFFF); }},
        {"no sections", [&](Bytes& f, const PeLayout&) { put_le16(at(f, L.pe_header + 6), 0); }},
        {"resource size 0", [&](Bytes& f, const PeLayout&) { put_le32(at(f, dirs + 4), 0); }},
        {"resource size beyond the section", [&](Bytes& f, const PeLayout&) { put_le32(at(f, dirs + 4), 0x7FFFFFFF); }},
        {"resource RVA in no section", [&](Bytes& f, const PeLayout&) { put_le32(at(f, dirs), 0x9000); }},
        {"resource RVA wraps", [&](Bytes& f, const PeLayout&) {
             // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a range check done by plain 32-bit
             // addition would accept this.
             put_le32(at(f, dirs), 0xFFFFFFF0u);
             put_le32(at(f, dirs + 4), 0x20);
         }},
        {"section raw data past the end", [&](Bytes& f, const PeLayout&) { put_le32(at(f, sec + 20), uint32_t(f.size())); }},
        {"section raw offset 0xFFFFFFFF", [&](Bytes& f, const PeLayout&) { put_le32(at(f, sec + 20), 0xFFFFFFFFu); }},
        {"resources shorter than the root", [&](Bytes& f, const PeLayout&) { put_le32(at(f, dirs + 4), 15); }},
        {"root entries run outside", [&](Bytes& f, const PeLayout&) {
             // Offset 14 of a directory is its count of numbered entries. At 8 bytes each, 65535
             // entries claim 524280 bytes, far more than the section has.
             put_le16(rs(f, 14), 0xFFFF);
             put_le32(rs(f, 16), 3);  // no bitmap type before the end
         }},
        {"root entry is not a directory", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, 20), L.type_dir[0]); }},
        {"type directory outside", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, 20), 0x8FFFFFF0u); }},
        {"type directory is the root (loop)", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, 20), pe::kResHighBit); }},
        {"type directory empty", [&](Bytes& f, const PeLayout&) { put_le16(rs(f, L.type_dir[0] + 14), 0); }},
        {"type directory entries run outside", [&](Bytes& f, const PeLayout&) {
             put_le16(rs(f, L.type_dir[0] + 14), 0xFFFF);
             // 16 skips the directory header and 8 the entry for 104.
             put_le32(rs(f, L.type_dir[1] + 16 + 8), 999);  // 105 is not met before the end
         }},
        {"language directory loops to the type directory", [&](Bytes& f, const PeLayout&) {
             // The second half of an entry is its target, and the high bit says that the target is
             // another directory. Following such links without a depth limit would go round for
             // ever.
             put_le32(rs(f, L.type_dir[1] + 16 + 8 + 4), L.type_dir[1] | pe::kResHighBit);
         }},
        {"language directory loops to itself", [&](Bytes& f, const PeLayout&) {
             // Here the third level, which should lead to a data entry, leads back to itself.
             put_le32(rs(f, L.lang_dir[1] + 16 + 4), L.lang_dir[1] | pe::kResHighBit);
         }},
        {"language directory empty", [&](Bytes& f, const PeLayout&) { put_le16(rs(f, L.lang_dir[1] + 14), 0); }},
        {"data entry outside", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, L.lang_dir[1] + 16 + 4), L.rsrc_size - 8); }},
        {"data RVA outside the file", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, L.data_entry[1]), 0x7FFFFFF0); }},
        {"data size 4 GiB", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, L.data_entry[1] + 4), 0xFFFFFFFFu); }},
        {"data size 39", [&](Bytes& f, const PeLayout&) { put_le32(rs(f, L.data_entry[1] + 4), 39); }},
        {"data in the section's virtual tail", [&](Bytes& f, const PeLayout&) {
             // The section claims more memory than it stores; the data entry
             // points just past the stored bytes.
             put_le32(at(f, sec + 8), 0x10000);
             // Reads the stored size from the section header; memcpy avoids an unaligned access.
             uint32_t raw = 0;
             std::memcpy(&raw, &f[sec + 16], 4);
             put_le32(rs(f, L.data_entry[1]), L.rsrc_rva + raw);
         }},
        {"data cut by a shorter virtual size", [&](Bytes& f, const PeLayout&) {
             // Leaves 50 bytes of the bitmap inside the section, while its pixels alone take 24 *
             // 8 = 192.
             put_le32(at(f, sec + 8), L.data_offset[1] - L.rsrc_offset + 50);
         }},
    };
    for (const Damage& d : damage) {
        SCOPED_TRACE(d.what);
        Bytes f = good;
        d.hurt(f, L);
        expect_failure(f, 105);
        int ids[4];
        // Listing has no error result, so damage may shorten the list but must not add to the two
        // bitmaps the file really has.
        int n = pe_list_bitmaps(f.data(), f.size(), ids, 4);
        EXPECT_LE(n, 2);
    }

    // Every truncation of the file: the reader never reads past the end.
    for (size_t n = 0; n < good.size(); n += (n < L.rsrc_offset + 400 ? 1 : 97)) {
        // Cuts fall at each byte up to 400 bytes into the resource section and then at every 97th,
        // which keeps the test short.
        Bytes f(good.begin(), good.begin() + n);
        // Asks for a buffer without spare capacity, so that a memory checker can notice a read
        // just past the end.
        f.shrink_to_fit();
        PeImage img{};
        int rc = pe_load_bitmap(f.data(), f.size(), 104, &img);
        // Success is allowed, because a cut may spare everything 104 needs.
        if (rc != 0) {
            EXPECT_EQ(img.pixels, nullptr);
        }
        pe_image_free(&img);
        pe_list_bitmaps(f.data(), f.size(), nullptr, 0);
    }
    PeImage img{};
    // The size claims 100 bytes, so the null pointer itself has to be checked.
    EXPECT_EQ(pe_load_bitmap(nullptr, 100, 105, &img), -1);
    EXPECT_EQ(pe_load_bitmap(good.data(), good.size(), 105, nullptr), -1);
    EXPECT_EQ(pe_list_bitmaps(nullptr, 0, nullptr, 0), 0);
    // Freeing a null image has to be harmless, as does freeing the zeroed one left by a failed
    // load.
    pe_image_free(nullptr);
}

}  // namespace
