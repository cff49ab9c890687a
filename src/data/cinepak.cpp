#include "data/cinepak.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Frame layout: a 10-byte frame header (flags, 24-bit length, width, height,
// strip count), strips with 12-byte headers (id pair, size, top, left,
// bottom, right) and inside each strip chunks with 4-byte headers (id, size
// including the header). Every multi-byte field is big-endian.
//
// Codebook entries are turned into pixels once, when a codebook chunk is
// read, so that drawing a block is a handful of 64-bit stores:
//  - a V4 entry covers a 2 x 2 quad: rows[0] holds its top pixel pair,
//    rows[1] its bottom pair;
//  - a V1 entry covers a whole 4 x 4 block with each pixel doubled:
//    rows[0..3] hold the pairs (p0,p0), (p1,p1), (p2,p2), (p3,p3).

namespace {

constexpr int FRAME_HEADER = 10;
constexpr int STRIP_HEADER = 12;
constexpr int CHUNK_HEADER = 4;

inline uint8_t clamp255(int c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); }

inline uint64_t pair(uint32_t a, uint32_t b) { return uint64_t(a) | uint64_t(b) << 32; }

inline void store2(uint32_t* dst, uint64_t v) { std::memcpy(dst, &v, sizeof v); }

inline uint32_t grey_pixel(uint8_t y) { return uint32_t(y) * 0x010101u; }

enum class BookKind { V1, V4 };

void shape_entry(uint64_t rows[4], const uint32_t px[4], BookKind kind) {
    if (kind == BookKind::V4) {
        rows[0] = pair(px[0], px[1]);
        rows[1] = pair(px[2], px[3]);
        rows[2] = rows[3] = 0;
    } else {
        for (int i = 0; i < 4; ++i) rows[i] = pair(px[i], px[i]);
    }
}

#if defined(__SSE2__)
// An entry's chroma as offsets to the luminance in the 16-bit lanes of a
// pixel (blue, green, red, top byte): U gives (2u, -(u / 2), 0, -256) and V
// (0, -v, 2v, 0), indexed by the stored byte. The top lane's -256 makes the
// unsigned saturating pack write a zero top byte.
struct ChromaTables {
    alignas(16) int16_t u[256][4];
    alignas(16) int16_t v[256][4];
};

constexpr ChromaTables make_chroma_tables() {
    ChromaTables t{};
    for (int i = 0; i < 256; ++i) {
        const int c = int8_t(uint8_t(i));
        t.u[i][0] = int16_t(2 * c);
        t.u[i][1] = int16_t(-(c / 2));
        t.u[i][3] = -256;
        t.v[i][1] = int16_t(-c);
        t.v[i][2] = int16_t(2 * c);
    }
    return t;
}

constexpr ChromaTables kChroma = make_chroma_tables();

// The four pixels of an entry at once: each luminance is spread over its
// pixel's lanes, the chroma offsets are added in 16-bit lanes and the
// unsigned saturating pack does the clamping to 0 .. 255.
inline __m128i entry_pixels(const CinepakEntry& e) {
    const __m128i c = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChroma.u[uint8_t(e.u)])),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChroma.v[uint8_t(e.v)])));
    const __m128i cc = _mm_unpacklo_epi64(c, c);
    int32_t y4;
    std::memcpy(&y4, e.y, 4);
    __m128i y = _mm_cvtsi32_si128(y4);
    y = _mm_unpacklo_epi8(y, y);
    y = _mm_unpacklo_epi16(y, y);  // each luminance four times
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(y, zero), cc), _mm_add_epi16(_mm_unpackhi_epi8(y, zero), cc));
}

void set_entry(CinepakBook& book, BookKind kind, int index, const CinepakEntry& e) {
    book.entry[index] = e;
    const __m128i px = entry_pixels(e);
    uint64_t* rows = book.rows[index];
    if (kind == BookKind::V4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), px);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), _mm_unpacklo_epi32(px, px));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + 2), _mm_unpackhi_epi32(px, px));
    }
}
#else
void set_entry(CinepakBook& book, BookKind kind, int index, const CinepakEntry& e) {
    book.entry[index] = e;
    uint32_t px[4];
    for (int i = 0; i < 4; ++i) px[i] = cinepak_yuv_pixel(e.y[i], e.u, e.v);
    shape_entry(book.rows[index], px, kind);
}
#endif

// Checks a codebook chunk as read_codebook reads it, without its entries.
int check_codebook(unsigned id, const uint8_t* p, const uint8_t* end) {
    const ptrdiff_t entry_size = (id & 4) ? 4 : 6;
    if (!(id & 1)) {
        // Entries are read while they fit, 256 at most; a part entry fails.
        const ptrdiff_t left = end - p;
        return left / entry_size >= CINEPAK_BOOK_SIZE || left % entry_size == 0 ? CINEPAK_OK : CINEPAK_ERR_DATA;
    }
    for (int run = 0; run < CINEPAK_BOOK_SIZE && p != end; run += 32) {
        if (end - p < 4) return CINEPAK_ERR_DATA;
        const ptrdiff_t need = __builtin_popcount(be_u32(p)) * entry_size;
        p += 4;
        if (end - p < need) return CINEPAK_ERR_DATA;
        p += need;
    }
    return CINEPAK_OK;
}

// Reads a codebook chunk (ids 0x20 to 0x27) into one book; without Draw the
// chunk is only checked.
template <bool Draw>
int read_codebook(CinepakStripBooks& books, unsigned id, const uint8_t* p, const uint8_t* end) {
    if constexpr (!Draw) return check_codebook(id, p, end);
    const BookKind kind = (id & 2) ? BookKind::V1 : BookKind::V4;
    CinepakBook& book = (id & 2) ? books.v1 : books.v4;
    const bool grey = id & 4;
    const ptrdiff_t entry_size = grey ? 4 : 6;
    auto read_one = [&](int index) {
        CinepakEntry e{{p[0], p[1], p[2], p[3]}, 0, 0};
        if (!grey) {
            e.u = int8_t(p[4]);
            e.v = int8_t(p[5]);
        }
        p += entry_size;
        set_entry(book, kind, index, e);
    };
    if (!(id & 1)) {
        for (int i = 0; i < CINEPAK_BOOK_SIZE && p != end; ++i) {
            if (end - p < entry_size) return CINEPAK_ERR_DATA;
            read_one(i);
        }
        return CINEPAK_OK;
    }
    // Selective update: a flag word before each run of 32 entries says,
    // most significant bit first, which of them follow.
    for (int run = 0; run < CINEPAK_BOOK_SIZE && p != end; run += 32) {
        if (end - p < 4) return CINEPAK_ERR_DATA;
        uint32_t flags = be_u32(p);
        p += 4;
        for (int i = 0; flags; ++i, flags <<= 1) {
            if (!(flags & 0x80000000u)) continue;
            if (end - p < entry_size) return CINEPAK_ERR_DATA;
            read_one(run + i);
        }
    }
    return CINEPAK_OK;
}

// Greyscale drawing uses only the luminance of each entry, whatever the
// entries were loaded as.
void grey_view(const CinepakStripBooks& src, CinepakStripBooks& dst) {
    for (int i = 0; i < CINEPAK_BOOK_SIZE; ++i) {
        uint32_t px[4];
        for (int k = 0; k < 4; ++k) px[k] = grey_pixel(src.v1.entry[i].y[k]);
        shape_entry(dst.v1.rows[i], px, BookKind::V1);
        for (int k = 0; k < 4; ++k) px[k] = grey_pixel(src.v4.entry[i].y[k]);
        shape_entry(dst.v4.rows[i], px, BookKind::V4);
    }
}

inline void draw_v1(uint32_t* dst, ptrdiff_t stride, const uint64_t* e) {
    store2(dst, e[0]);
    store2(dst + 2, e[1]);
    store2(dst + stride, e[0]);
    store2(dst + stride + 2, e[1]);
    dst += 2 * stride;
    store2(dst, e[2]);
    store2(dst + 2, e[3]);
    store2(dst + stride, e[2]);
    store2(dst + stride + 2, e[3]);
}

inline void draw_v4(uint32_t* dst, ptrdiff_t stride, const uint64_t* a, const uint64_t* b,
                    const uint64_t* c, const uint64_t* d) {
    store2(dst, a[0]);
    store2(dst + 2, b[0]);
    store2(dst + stride, a[1]);
    store2(dst + stride + 2, b[1]);
    dst += 2 * stride;
    store2(dst, c[0]);
    store2(dst + 2, d[0]);
    store2(dst + stride, c[1]);
    store2(dst + stride + 2, d[1]);
}

enum VectorKind { INTRA = 0x30, INTER = 0x31, V1_ONLY = 0x32 };

// One flag bit of an inter chunk: where a block's skip bit is next (state 0)
// a clear bit keeps the block and a set one codes it, and then its kind bit
// (state 1) reads one index byte for a V1 block or four for a V4 one. True
// when the bit finishes a block.
constexpr bool inter_flag_bit(bool bit, int& state, ptrdiff_t& bytes) {
    if (state == 0 && bit) {
        state = 1;
        return false;
    }
    if (state == 1) bytes += bit ? 4 : 1;
    state = 0;
    return true;
}

// What one byte of an inter chunk's flag bits does, most significant bit
// first, from either state: the blocks it finishes, the index bytes they
// read and the state after it.
struct FlagByte {
    uint8_t blocks, bytes, state;
};

struct InterFlags {
    FlagByte at[2][256];
};

constexpr InterFlags make_inter_flags() {
    InterFlags t{};
    for (int from = 0; from < 2; ++from)
        for (int byte = 0; byte < 256; ++byte) {
            int state = from, blocks = 0;
            ptrdiff_t bytes = 0;
            for (int k = 7; k >= 0; --k) blocks += inter_flag_bit(byte >> k & 1, state, bytes);
            t.at[from][byte] = FlagByte{uint8_t(blocks), uint8_t(bytes), uint8_t(state)};
        }
    return t;
}

constexpr InterFlags kInterFlags = make_inter_flags();

// Checks an inter chunk of `blocks` blocks as draw_vectors<INTER> reads it:
// a flag word, then the index bytes of the blocks its bits finish, and so
// on; a flag byte at a time while the strip goes on past it, bit by bit in
// the byte where it ends.
int check_inter(const uint8_t* p, const uint8_t* end, long blocks) {
    int state = 0;
    for (;;) {
        if (end - p < 4) return CINEPAK_ERR_DATA;
        const uint32_t flags = be_u32(p);
        p += 4;
        ptrdiff_t bytes = 0;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const int byte = int(flags >> shift & 0xFF);
            const FlagByte& f = kInterFlags.at[state][byte];
            if (f.blocks < blocks) {
                blocks -= f.blocks;
                bytes += f.bytes;
                state = f.state;
                continue;
            }
            // The strip ends in this byte.
            for (int k = 7;; --k)
                if (inter_flag_bit(byte >> k & 1, state, bytes) && --blocks == 0)
                    return end - p < bytes ? CINEPAK_ERR_DATA : CINEPAK_OK;
        }
        if (end - p < bytes) return CINEPAK_ERR_DATA;
        p += bytes;
    }
}

// Draws the vectors of one chunk over the strip's rows y0 .. y1 - 1: block
// rows start at y0, y0 + 4, ... and end before y1 or where a block would
// pass the picture's bottom. Without Draw the chunk is only checked.
template <int Kind, bool Draw>
int draw_vectors(const uint8_t* p, const uint8_t* end, uint32_t* picture, int width, int height,
                 int y0, int y1, const CinepakStripBooks& books) {
    const uint64_t(*v1)[4] = books.v1.rows;
    const uint64_t(*v4)[4] = books.v4.rows;
    const ptrdiff_t stride = width;
    const int blocks_per_row = width / 4;
    int rows_left = std::min((y1 - y0 + 3) / 4, (height - y0) / 4);
    if (y1 <= y0 || rows_left <= 0) return CINEPAK_OK;
    if constexpr (Kind == INTER && !Draw) return check_inter(p, end, long(rows_left) * blocks_per_row);
    uint32_t* row = picture + ptrdiff_t(y0) * stride;
    int bx = 0;
    uint32_t flags = 0;
    int bits = 0;
    auto load_flags = [&] {
        if (end - p < 4) return false;
        flags = be_u32(p);
        p += 4;
        bits = 32;
        return true;
    };
    // Moves on by n blocks; false at the end of the strip.
    auto advance = [&](int n) {
        bx += n;
        while (bx >= blocks_per_row) {
            bx -= blocks_per_row;
            row += 4 * stride;
            if (--rows_left == 0) return false;
        }
        return true;
    };
    for (;;) {
        if constexpr (Kind == INTER) {
            // A clear bit keeps the block; a run of them is passed over at once.
            if (bits == 0 && !load_flags()) return CINEPAK_ERR_DATA;
            if (!(flags & 0x80000000u)) {
                const int run = std::min(flags ? __builtin_clz(flags) : 32, bits);
                flags = run >= 32 ? 0 : flags << run;
                bits -= run;
                if (!advance(run)) return CINEPAK_OK;
                continue;
            }
            flags <<= 1;
            --bits;
        }
        bool v4_block = false;
        if constexpr (Kind != V1_ONLY) {
            if (bits == 0 && !load_flags()) return CINEPAK_ERR_DATA;
            v4_block = flags & 0x80000000u;
            flags <<= 1;
            --bits;
        }
        uint32_t* dst = row + 4 * bx;
        if (v4_block) {
            if (end - p < 4) return CINEPAK_ERR_DATA;
            if constexpr (Draw) draw_v4(dst, stride, v4[p[0]], v4[p[1]], v4[p[2]], v4[p[3]]);
            p += 4;
        } else {
            if (p == end) return CINEPAK_ERR_DATA;
            if constexpr (Draw) draw_v1(dst, stride, v1[*p]);
            ++p;
        }
        if (!advance(1)) return CINEPAK_OK;
    }
}

template <bool Draw>
int decode_chunks(CinepakDecoder* d, CinepakStripBooks& books, const uint8_t* p, const uint8_t* end,
                  int y0, int y1) {
    while (end - p >= CHUNK_HEADER) {
        const unsigned id = p[0];
        const ptrdiff_t size = be_u16(p + 2);
        if (size < CHUNK_HEADER || size > end - p) return CINEPAK_ERR_CHUNK;
        const uint8_t* body = p + CHUNK_HEADER;
        const uint8_t* body_end = p + size;
        p = body_end;
        int r = CINEPAK_OK;
        if (id >= 0x20 && id <= 0x27) {
            d->grey = (id & 4) ? 1 : 0;
            r = read_codebook<Draw>(books, id, body, body_end);
        } else if (id >= 0x30 && id <= 0x32) {
            const CinepakStripBooks* draw_books = &books;
            if (Draw && d->grey) {
                grey_view(books, *d->grey_scratch);
                draw_books = d->grey_scratch;
            }
            if (id == INTRA)
                r = draw_vectors<INTRA, Draw>(body, body_end, d->picture, d->width, d->height, y0, y1, *draw_books);
            else if (id == INTER)
                r = draw_vectors<INTER, Draw>(body, body_end, d->picture, d->width, d->height, y0, y1, *draw_books);
            else
                r = draw_vectors<V1_ONLY, Draw>(body, body_end, d->picture, d->width, d->height, y0, y1, *draw_books);
        }
        if (r != CINEPAK_OK) return r;
    }
    return CINEPAK_OK;
}

}  // namespace

uint32_t cinepak_yuv_pixel(int y, int u, int v) {
    const int r = y + 2 * v;
    const int g = y - u / 2 - v;
    const int b = y + 2 * u;
    return uint32_t(clamp255(r)) << 16 | uint32_t(clamp255(g)) << 8 | clamp255(b);
}

int cinepak_init(CinepakDecoder* d, int width, int height) {
    if (!d) return -1;
    *d = CinepakDecoder{};
    // The format's 16-bit sizes allow a 17 GB picture; a damaged frame
    // header must not make its user reserve that. No video comes near this.
    constexpr int kMaxSide = 4096;
    if (width <= 0 || height <= 0 || width % 4 || height % 4 || width > kMaxSide || height > kMaxSide) return -1;
    const size_t pixels = size_t(width) * size_t(height);
    d->picture = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
    d->books = static_cast<CinepakStripBooks*>(std::calloc(CINEPAK_MAX_STRIPS, sizeof(CinepakStripBooks)));
    d->grey_scratch = static_cast<CinepakStripBooks*>(std::calloc(1, sizeof(CinepakStripBooks)));
    if (!d->picture || !d->books || !d->grey_scratch) {
        cinepak_free(d);
        return -1;
    }
    d->width = width;
    d->height = height;
    return 0;
}

int cinepak_restart(CinepakDecoder* d) {
    if (!d || !d->picture) return -1;
    // A checking decoder never wrote its picture or books.
    if (!d->check_only) {
        std::memset(d->picture, 0, size_t(d->width) * size_t(d->height) * sizeof(uint32_t));
        std::memset(d->books, 0, size_t(d->strips_used) * sizeof(CinepakStripBooks));
    }
    d->strips_used = 0;
    d->grey = 0;
    return 0;
}

void cinepak_free(CinepakDecoder* d) {
    if (!d) return;
    std::free(d->picture);
    std::free(d->books);
    std::free(d->grey_scratch);
    *d = CinepakDecoder{};
}

int cinepak_decode(CinepakDecoder* d, const uint8_t* frame, size_t len) {
    if (!d || !d->picture || !frame || len < FRAME_HEADER) return CINEPAK_ERR_SHORT;
    const unsigned flags = frame[0];
    const int width = int(be_u16(frame + 4));
    const int height = int(be_u16(frame + 6));
    const int strips = int(be_u16(frame + 8));
    if (width != d->width || height != d->height) return CINEPAK_ERR_SIZE;
    if (strips < 1 || strips > CINEPAK_MAX_STRIPS) return CINEPAK_ERR_SIZE;

    const uint8_t* p = frame + FRAME_HEADER;
    const uint8_t* end = frame + len;
    int y0 = 0;
    for (int i = 0; i < strips; ++i) {
        if (end - p < STRIP_HEADER) return CINEPAK_ERR_STRIPS;
        const ptrdiff_t size = be_u16(p + 2);
        const bool known_id = (p[0] == 0x10 || p[0] == 0x11) && p[1] == 0x00;
        if (!known_id || size < STRIP_HEADER || size > end - p) return CINEPAK_ERR_STRIPS;
        // Strips are full width and stacked from the top; only their
        // heights count.
        int rows = int(be_u16(p + 8)) - int(be_u16(p + 4));
        if (rows <= 0 || rows > d->height - y0) rows = d->height - y0;
        const int y1 = y0 + rows;
        d->strips_used = std::max(d->strips_used, i + 1);
        int r;
        if (d->check_only) {
            r = decode_chunks<false>(d, d->books[i], p + STRIP_HEADER, p + size, y0, y1);
        } else {
            if (i > 0 && !(flags & 1)) d->books[i] = d->books[i - 1];
            r = decode_chunks<true>(d, d->books[i], p + STRIP_HEADER, p + size, y0, y1);
        }
        if (r != CINEPAK_OK) return r;
        y0 = y1;
        p += size;
    }
    return CINEPAK_OK;
}
