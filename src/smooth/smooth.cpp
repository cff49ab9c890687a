// The pack reader: opening packs per stem, segment tables loaded on first
// use, one chunk read per prepared tick, and the in-betweens built lazily.
#include "smooth/smooth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "data/l96.h"
#include "data/pack.h"

namespace {

constexpr int kStemCap = 16;
constexpr int kDirCap = 1024;
constexpr const char* kPrefixes[] = {"", "cd1/", "cd2/", "cd3/", "cd4/", "smooth/"};

SmoothDecoder g_decoder = nullptr;
unsigned g_stats[SMOOTH_STATS] = {};

struct SegmentCache {
    bool loaded = false;  // the load was tried (tables empty when it failed)
    std::vector<uint32_t> group_first;
    std::vector<PackFrameEntry> frames;
};

}  // namespace

struct Smooth {
    int kind = PACK_MOTION;
    char dir[kDirCap] = ".";
    char stem[kStemCap] = "";
    FileOps file{};
    bool open = false;
    uint64_t file_size = 0;
    uint32_t segments = 0, per_frame = 0;
    std::vector<PackIndexEntry> index;
    std::vector<SegmentCache> cache;
    std::vector<uint8_t> chunk;
    PackInflater inflater;

    int available = 0;
    uint8_t records[PACK_MAX_BETWEEN][MOTION_RECORD] = {};
    const uint8_t* record[PACK_MAX_BETWEEN] = {};
    bool built[PACK_MAX_BETWEEN] = {};
    const uint32_t* a = nullptr;
    const uint32_t* b = nullptr;
    std::unique_ptr<uint32_t[]> between[PACK_MAX_BETWEEN];
    std::unique_ptr<uint32_t[]> scratch;
};

namespace {

bool is_motion(const Smooth* s) { return s->kind != PACK_PRERENDERED; }

void close_pack(Smooth* s) {
    if (s->open && s->file.close) s->file.close(s->file.handle);
    s->file = FileOps{};
    s->open = false;
    s->file_size = 0;
    s->segments = s->per_frame = 0;
    s->index.clear();
    s->cache.clear();
    s->chunk.clear();
    s->chunk.shrink_to_fit();
}

int read_at(Smooth* s, uint64_t offset, void* buf, size_t len) {
    return s->file.read_at && s->file.read_at(s->file.handle, offset, buf, len) == 0 ? 0 : -1;
}

// Reads and checks the header and the index of the open file; 0 or -1.
int read_header_and_index(Smooth* s) {
    uint8_t h[PACK_HEADER_SIZE];
    PackHeader hdr;
    if (s->file_size < uint64_t(PACK_HEADER_SIZE) || read_at(s, 0, h, sizeof h) != 0 ||
        pack_parse_header(h, sizeof h, is_motion(s) ? PACK_MOTION : PACK_PRERENDERED, s->file_size, &hdr) != 0)
        return -1;
    try {
        std::vector<uint8_t> raw(size_t(hdr.segments) * PACK_INDEX_ENTRY);
        if (!raw.empty() && read_at(s, PACK_HEADER_SIZE, raw.data(), raw.size()) != 0) return -1;
        s->index.resize(hdr.segments);
        for (uint32_t i = 0; i < hdr.segments; i++) pack_parse_index_entry(&raw[size_t(i) * PACK_INDEX_ENTRY], &s->index[i]);
        s->cache.assign(size_t(hdr.segments) + 1, SegmentCache{});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    s->segments = hdr.segments;
    s->per_frame = hdr.per_frame;
    return 0;
}

void open_pack(Smooth* s, const char* stem) {
    close_pack(s);
    std::snprintf(s->stem, sizeof s->stem, "%s", stem);
    std::string path;
    for (const char* prefix : kPrefixes) {
        path = std::string(s->dir) + "/" + prefix + stem + "." + pack_extension(is_motion(s) ? PACK_MOTION : PACK_PRERENDERED);
        if (l96_reader_open(path.c_str(), &s->file) == 0 && s->file.read_at) break;
        s->file = FileOps{};
    }
    if (!s->file.read_at) return;
    s->open = true;
    s->file_size = s->file.size ? s->file.size(s->file.handle) : 0;
    if (read_header_and_index(s) != 0) {
        std::fprintf(stderr, "smooth: %s is not a valid pack\n", path.c_str());
        close_pack(s);
        return;
    }
    std::fprintf(stderr, "smooth: using %s (%u segments, %u in-betweens per frame)\n", path.c_str(), s->segments,
                 s->per_frame);
}

// The tables of a segment, loaded on its first use; null when it has none.
const SegmentCache* segment_tables(Smooth* s, int segment) {
    SegmentCache& c = s->cache[size_t(segment)];
    if (c.loaded) return c.frames.empty() ? nullptr : &c;
    c.loaded = true;
    const PackIndexEntry& e = s->index[size_t(segment)];
    if (!pack_index_usable(e, s->file_size)) return nullptr;
    try {
        std::vector<uint8_t> raw(size_t(pack_block_size(e)));
        if (read_at(s, e.offset, raw.data(), raw.size()) != 0) return nullptr;
        c.group_first.resize(e.groups);
        for (uint32_t g = 0; g < e.groups; g++) {
            const uint8_t* p = &raw[size_t(g) * 4];
            c.group_first[g] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        std::vector<PackFrameEntry> frames(e.frames);
        const uint8_t* ft = raw.data() + size_t(e.groups) * 4;
        for (uint32_t f = 0; f < e.frames; f++) pack_parse_frame_entry(ft + size_t(f) * PACK_FRAME_ENTRY, &frames[f]);
        c.frames = std::move(frames);
    } catch (const std::bad_alloc&) {
        c.group_first.clear();
        c.frames.clear();
        return nullptr;
    }
    return &c;
}

// Reads the chunk of a frame entry and unpacks its n items; 0 or -1.
int load_chunk(Smooth* s, const PackFrameEntry& e) {
    if (!pack_chunk_usable(e, s->file_size)) return -1;
    try {
        if (s->chunk.size() < e.size) s->chunk.resize(e.size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (read_at(s, e.offset, s->chunk.data(), e.size) != 0) return -1;
    PackItem items[PACK_MAX_BETWEEN];
    const int n = int(s->per_frame);
    if (pack_split_chunk(s->chunk.data(), e.size, n, items) != 0) return -1;
    for (int i = 0; i < n; i++) {
        if (is_motion(s)) {
            if (pack_motion_record(s->inflater, items[i].data, items[i].len, s->records[i]) != 0) return -1;
            s->record[i] = s->records[i];
            s->built[i] = false;
        } else {
            if (g_decoder(items[i].data, items[i].len, s->scratch.get()) != 0) return -1;
            std::memcpy(s->between[i].get(), s->scratch.get(), sizeof(uint32_t) * FRAME_PIXELS);
        }
    }
    return 0;
}

// ---- Building an in-between on the processor ----

// Block interpolation weights along one axis, fixed for the process:
// lower and upper block and the upper block's weight (0..256).
struct AxisTable {
    int lo, hi, w;
};

AxisTable axis_entry(int pos, int blocks) {
    float t = (float(pos) + 0.5f) / 8.0f - 0.5f;
    float fl = std::floor(t);
    int r = int(fl);
    float frac = std::clamp(t - fl, 0.0f, 1.0f);
    return AxisTable{std::clamp(r, 0, blocks - 1), std::clamp(r + 1, 0, blocks - 1), int(std::lround(frac * 256.0f))};
}

// Columns x0 .. x1 - 1 share the block columns k0 and k1; the first has
// weight l0 and each next one 32 more.
struct Span {
    int x0, x1, k0, k1, l0;
};

struct AxisTables {
    AxisTable row[FRAME_H];
    std::vector<Span> spans;
};

const AxisTables& axis_tables() {
    static const AxisTables t = [] {
        AxisTables r;
        for (int x = 0; x < FRAME_W; x++) {
            const AxisTable c = axis_entry(x, MOTION_COLS);
            if (!r.spans.empty()) {
                Span& last = r.spans.back();
                if (last.k0 == c.lo && last.k1 == c.hi && last.l0 + 32 * (x - last.x0) == c.w) {
                    last.x1 = x + 1;
                    continue;
                }
            }
            r.spans.push_back(Span{x, x + 1, c.lo, c.hi, c.w});
        }
        for (int y = 0; y < FRAME_H; y++) r.row[y] = axis_entry(y, MOTION_ROWS);
        return r;
    }();
    return t;
}

// True when (X, Y) in 1/256 pixel has all four neighbours inside the frame.
inline bool interior(int X, int Y) { return X >= 0 && X < (FRAME_W - 1) * 256 && Y >= 0 && Y < (FRAME_H - 1) * 256; }

// (p * (256 - f) + q * f + 128) >> 8 for each colour byte, f in 0..256;
// red and blue share one word (their sums stay below 65536).
inline uint32_t mix(uint32_t p, uint32_t q, uint32_t f) {
    const uint32_t g = 256 - f;
    uint32_t rb = (((p & 0xFF00FFu) * g + (q & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t gr = (((p & 0xFF00u) * g + (q & 0xFF00u) * f + 0x8000u) >> 8) & 0xFF00u;
    return rb | gr;
}

// A pixel of a frame at a position out of the picture: columns and rows
// above the top repeat the edge, rows below the bottom are black.
inline uint32_t edge_pixel(const uint32_t* f, int x, int y) {
    if (y >= FRAME_H) return 0;
    return f[std::clamp(y, 0, FRAME_H - 1) * FRAME_W + std::clamp(x, 0, FRAME_W - 1)];
}

// The frame sampled at (X, Y) in 1/256 pixel.
inline uint32_t sample(const uint32_t* f, int X, int Y) {
    const uint32_t fx = uint32_t(X & 255), fy = uint32_t(Y & 255);
    if (interior(X, Y)) {
        const uint32_t* p = f + (Y >> 8) * FRAME_W + (X >> 8);
        return mix(mix(p[0], p[1], fx), mix(p[FRAME_W], p[FRAME_W + 1], fx), fy);
    }
    const int x = X >> 8, y = Y >> 8;
    uint32_t top = mix(edge_pixel(f, x, y), edge_pixel(f, x + 1, y), fx);
    uint32_t bottom = mix(edge_pixel(f, x, y + 1), edge_pixel(f, x + 1, y + 1), fx);
    return mix(top, bottom, fy);
}

// The five planes of a record at each pixel of one row, as numerators of
// the block interpolation: (256 v0 + L (v1 - v0) + 32768), whose top 16
// bits are the value. Vectors are in 1/256 pixel, the weight in 0..255.
enum RowPlane { ROW_AX, ROW_AY, ROW_BX, ROW_BY, ROW_W, ROW_PLANES };
using RowValues = int32_t[ROW_PLANES][FRAME_W];

inline uint32_t blend_weight(int32_t w) {
    uint32_t s = uint32_t(w >> 16);
    return s + (s >> 7);
}

// Columns x0 .. x1 - 1 of a row, one colour byte at a time.
void row_portable(const uint32_t* A, const uint32_t* B, int Y, const RowValues& v, int x0, int x1, uint32_t* o) {
    for (int x = x0; x < x1; x++) {
        const int X = 256 * x;
        o[x] = mix(sample(B, X + (v[ROW_BX][x] >> 16), Y + (v[ROW_BY][x] >> 16)),
                   sample(A, X + (v[ROW_AX][x] >> 16), Y + (v[ROW_AY][x] >> 16)), blend_weight(v[ROW_W][x]));
    }
}

#if defined(__x86_64__)
// The 16-bit lanes weighing a pair: lanes 0-3 take 256 - f, lanes 4-7 take
// f ((f ^ 0xFFFF) + 257 is 256 - f in 16 bits).
inline __m128i pair_weights(int f) {
    return _mm_add_epi16(_mm_xor_si128(_mm_set1_epi16(short(f)), _mm_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0)),
                         _mm_setr_epi16(257, 257, 257, 257, 0, 0, 0, 0));
}

// Lanes 0-3 times 256 - f, lanes 4-7 times f, summed into lanes 0-3 and
// rounded: (p (256 - f) + q f + 128) >> 8 per colour byte.
inline __m128i weigh_pair(__m128i v, __m128i w) {
    v = _mm_mullo_epi16(v, w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_si128(v, 8)), _mm_set1_epi16(128)), 8);
}

// A frame sampled at (X, Y) with 16-bit lanes: the pixel pairs of the rows
// above and below weighed along x, then the two rows along y. The colour
// bytes land in lanes 0-2.
inline __m128i sample_lanes(const uint32_t* f, int X, int Y) {
    const __m128i zero = _mm_setzero_si128();
    if (!interior(X, Y)) return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(sample(f, X, Y))), zero);
    const uint32_t* p = f + (Y >> 8) * FRAME_W + (X >> 8);
    const __m128i wx = pair_weights(X & 255);
    __m128i top = weigh_pair(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero), wx);
    __m128i bot = weigh_pair(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + FRAME_W)), zero), wx);
    return weigh_pair(_mm_unpacklo_epi64(top, bot), pair_weights(Y & 255));
}

// A's colour bytes (lanes 0-3) weighed s and B's (lanes 4-7) 256 - s: the
// output pixel.
inline uint32_t blend_lanes(__m128i ab, uint32_t s) {
    ab = weigh_pair(ab, pair_weights(int(256 - s)));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(ab, ab))) & 0xFFFFFFu;
}

// Four pixels in the lanes of a vector, split into their red and blue
// bytes and their green and alpha bytes as Lanes8 below.
struct Lanes4 {
    __m128i rb, ga;
};

inline Lanes4 split4(__m128i p) {
    const __m128i m = _mm_set1_epi32(0x00FF00FF);
    return Lanes4{_mm_and_si128(p, m), _mm_and_si128(_mm_srli_epi32(p, 8), m)};
}

// (p (256 - f) + q f + 128) >> 8 per 16-bit lane; g is 256 - f.
inline __m128i mix16x4(__m128i p, __m128i q, __m128i f, __m128i g) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p, g), _mm_mullo_epi16(q, f)), _mm_set1_epi16(128)),
                          8);
}

inline Lanes4 mix4(Lanes4 p, Lanes4 q, __m128i f, __m128i g) {
    return Lanes4{mix16x4(p.rb, q.rb, f, g), mix16x4(p.ga, q.ga, f, g)};
}

// A weight 0..256 per 32-bit lane into both 16-bit halves: f and 256 - f.
inline void weights4(__m128i f32, __m128i* f, __m128i* g) {
    *f = _mm_or_si128(f32, _mm_slli_epi32(f32, 16));
    *g = _mm_sub_epi16(_mm_set1_epi16(256), *f);
}

// The frame sampled at four positions (X, Y) in 1/256 pixel with the edge
// rule of sample(). When all four have their neighbours inside the frame,
// each reads its two pixel pairs; else the neighbours are fetched with
// clamped columns and rows, black for rows below the bottom.
inline Lanes4 sample4(const uint32_t* f, __m128i X, __m128i Y) {
    static_assert(FRAME_W == 256 + 64, "a row's offset is y << 8 plus y << 6");
    const __m128i zero = _mm_setzero_si128();
    const __m128i outside = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi32(X, zero), _mm_cmpgt_epi32(X, _mm_set1_epi32((FRAME_W - 1) * 256 - 1))),
        _mm_or_si128(_mm_cmplt_epi32(Y, zero), _mm_cmpgt_epi32(Y, _mm_set1_epi32((FRAME_H - 1) * 256 - 1))));
    __m128i p00, p01, p10, p11;
    if (_mm_movemask_epi8(outside) == 0) {
        const __m128i y = _mm_srai_epi32(Y, 8);
        const __m128i at = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(y, 8), _mm_slli_epi32(y, 6)), _mm_srai_epi32(X, 8));
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), at);
        const uint32_t* q[4] = {f + idx[0], f + idx[1], f + idx[2], f + idx[3]};
        auto pair = [](const uint32_t* a) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)); };
        auto even = [](__m128i a, __m128i b) {
            return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
        };
        auto odd = [](__m128i a, __m128i b) {
            return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
        };
        const __m128i t01 = _mm_unpacklo_epi64(pair(q[0]), pair(q[1])), t23 = _mm_unpacklo_epi64(pair(q[2]), pair(q[3]));
        const __m128i b01 = _mm_unpacklo_epi64(pair(q[0] + FRAME_W), pair(q[1] + FRAME_W));
        const __m128i b23 = _mm_unpacklo_epi64(pair(q[2] + FRAME_W), pair(q[3] + FRAME_W));
        p00 = even(t01, t23);
        p01 = odd(t01, t23);
        p10 = even(b01, b23);
        p11 = odd(b01, b23);
    } else {
        alignas(16) int32_t xs[4], ys[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_srai_epi32(X, 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_srai_epi32(Y, 8));
        alignas(16) uint32_t p[4][4];
        for (int i = 0; i < 4; i++) {
            const int x = xs[i], y = ys[i];
            const int c0 = std::clamp(x, 0, FRAME_W - 1), c1 = std::clamp(x + 1, 0, FRAME_W - 1);
            const uint32_t* r0 = f + std::clamp(y, 0, FRAME_H - 1) * FRAME_W;
            const uint32_t* r1 = f + std::clamp(y + 1, 0, FRAME_H - 1) * FRAME_W;
            p[0][i] = y < FRAME_H ? r0[c0] : 0;
            p[1][i] = y < FRAME_H ? r0[c1] : 0;
            p[2][i] = y + 1 < FRAME_H ? r1[c0] : 0;
            p[3][i] = y + 1 < FRAME_H ? r1[c1] : 0;
        }
        p00 = _mm_load_si128(reinterpret_cast<const __m128i*>(p[0]));
        p01 = _mm_load_si128(reinterpret_cast<const __m128i*>(p[1]));
        p10 = _mm_load_si128(reinterpret_cast<const __m128i*>(p[2]));
        p11 = _mm_load_si128(reinterpret_cast<const __m128i*>(p[3]));
    }
    const __m128i b255 = _mm_set1_epi32(255);
    __m128i fx, gx, fy, gy;
    weights4(_mm_and_si128(X, b255), &fx, &gx);
    weights4(_mm_and_si128(Y, b255), &fy, &gy);
    return mix4(mix4(split4(p00), split4(p01), fx, gx), mix4(split4(p10), split4(p11), fx, gx), fy, gy);
}

// The values of plane p at columns x .. x + 3.
inline __m128i row_value4(const RowValues& v, int p, int x) {
    return _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&v[p][x])), 16);
}

// Four output pixels: B's samples weighed 256 - s and A's s, with s the
// blend weight of plane ROW_W.
inline __m128i blend4(Lanes4 a, Lanes4 b, __m128i w) {
    __m128i f, g;
    weights4(_mm_add_epi32(w, _mm_srli_epi32(w, 7)), &f, &g);
    const Lanes4 r = mix4(b, a, f, g);
    return _mm_or_si128(r.rb, _mm_and_si128(_mm_slli_epi32(r.ga, 8), _mm_set1_epi32(0xFF00)));
}

// Four columns per step, then one at a time.
void row_sse2(const uint32_t* A, const uint32_t* B, int Y, const RowValues& v, int x0, int x1, uint32_t* o) {
    const __m128i y = _mm_set1_epi32(Y);
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
        const __m128i X = _mm_add_epi32(_mm_set1_epi32(256 * x), _mm_setr_epi32(0, 256, 512, 768));
        auto at = [&](__m128i base, int plane) { return _mm_add_epi32(base, row_value4(v, plane, x)); };
        const Lanes4 a = sample4(A, at(X, ROW_AX), at(y, ROW_AY)), b = sample4(B, at(X, ROW_BX), at(y, ROW_BY));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), blend4(a, b, row_value4(v, ROW_W, x)));
    }
    for (; x < x1; x++) {
        const int X = 256 * x;
        o[x] = blend_lanes(_mm_unpacklo_epi64(sample_lanes(A, X + (v[ROW_AX][x] >> 16), Y + (v[ROW_AY][x] >> 16)),
                                              sample_lanes(B, X + (v[ROW_BX][x] >> 16), Y + (v[ROW_BY][x] >> 16))),
                           blend_weight(v[ROW_W][x]));
    }
}

// Eight pixels in the lanes of a vector. A pixel is split into its red and
// blue bytes (16-bit lanes of one word) and its green and alpha bytes, so
// that mix() becomes two 16-bit multiplies per half.
struct Lanes8 {
    __m256i rb, ga;
};

__attribute__((target("avx2"))) inline Lanes8 split8(__m256i p) {
    const __m256i m = _mm256_set1_epi32(0x00FF00FF);
    return Lanes8{_mm256_and_si256(p, m), _mm256_and_si256(_mm256_srli_epi32(p, 8), m)};
}

// (p (256 - f) + q f + 128) >> 8 per 16-bit lane; g is 256 - f.
__attribute__((target("avx2"))) inline __m256i mix16(__m256i p, __m256i q, __m256i f, __m256i g) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, g), _mm256_mullo_epi16(q, f)), _mm256_set1_epi16(128)),
        8);
}

__attribute__((target("avx2"))) inline Lanes8 mix8(Lanes8 p, Lanes8 q, __m256i f, __m256i g) {
    return Lanes8{mix16(p.rb, q.rb, f, g), mix16(p.ga, q.ga, f, g)};
}

// A weight 0..256 per 32-bit lane into both 16-bit halves: f and 256 - f.
__attribute__((target("avx2"))) inline void weights16(__m256i f32, __m256i* f, __m256i* g) {
    *f = _mm256_or_si256(f32, _mm256_slli_epi32(f32, 16));
    *g = _mm256_sub_epi16(_mm256_set1_epi16(256), *f);
}

// The frame sampled at eight positions (X, Y) in 1/256 pixel, with the
// edge rule of sample(): columns and rows above the top repeat the edge,
// rows below the bottom are black.
__attribute__((target("avx2"))) inline Lanes8 sample8(const uint32_t* f, __m256i X, __m256i Y) {
    const __m256i b255 = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i xmax = _mm256_set1_epi32(FRAME_W - 1), ymax = _mm256_set1_epi32(FRAME_H - 1);
    const __m256i x = _mm256_srai_epi32(X, 8), y = _mm256_srai_epi32(Y, 8);
    const __m256i x0 = _mm256_min_epi32(_mm256_max_epi32(x, zero), xmax);
    const __m256i x1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x, one), zero), xmax);
    const __m256i y1 = _mm256_add_epi32(y, one);
    const __m256i row0 = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y, zero), ymax), _mm256_set1_epi32(FRAME_W));
    const __m256i row1 = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y1, zero), ymax), _mm256_set1_epi32(FRAME_W));
    // Lanes whose row lies below the bottom read as black.
    const __m256i in0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(FRAME_H), y);
    const __m256i in1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(FRAME_H), y1);
    const int* base = reinterpret_cast<const int*>(f);
    Lanes8 p00 = split8(_mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(row0, x0), in0, 4));
    Lanes8 p01 = split8(_mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(row0, x1), in0, 4));
    Lanes8 p10 = split8(_mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(row1, x0), in1, 4));
    Lanes8 p11 = split8(_mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(row1, x1), in1, 4));
    __m256i fx, gx, fy, gy;
    weights16(_mm256_and_si256(X, b255), &fx, &gx);
    weights16(_mm256_and_si256(Y, b255), &fy, &gy);
    return mix8(mix8(p00, p01, fx, gx), mix8(p10, p11, fx, gx), fy, gy);
}

// The values of plane p at columns x .. x + 7.
__attribute__((target("avx2"))) inline __m256i row_value8(const RowValues& v, int p, int x) {
    return _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&v[p][x])), 16);
}

// Eight columns per step; a last part shorter than eight as the SSE2
// kernel builds it.
__attribute__((target("avx2"))) void row_avx2(const uint32_t* A, const uint32_t* B, int Y, const RowValues& v, int x0,
                                              int x1, uint32_t* o) {
    const __m256i y = _mm256_set1_epi32(Y);
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m256i X = _mm256_add_epi32(_mm256_set1_epi32(256 * x), _mm256_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792));
        const __m256i XA = _mm256_add_epi32(X, row_value8(v, ROW_AX, x)), YA = _mm256_add_epi32(y, row_value8(v, ROW_AY, x));
        const __m256i XB = _mm256_add_epi32(X, row_value8(v, ROW_BX, x)), YB = _mm256_add_epi32(y, row_value8(v, ROW_BY, x));
        const Lanes8 a = sample8(A, XA, YA), b = sample8(B, XB, YB);
        const __m256i s = row_value8(v, ROW_W, x);
        __m256i f, g;
        weights16(_mm256_add_epi32(s, _mm256_srli_epi32(s, 7)), &f, &g);
        const Lanes8 r = mix8(b, a, f, g);
        const __m256i green = _mm256_and_si256(_mm256_slli_epi32(r.ga, 8), _mm256_set1_epi32(0xFF00));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_or_si256(r.rb, green));
    }
    // The compiler leaves the upper halves dirty on a tail call, which slows
    // every SSE instruction after it.
    _mm256_zeroupper();
    row_sse2(A, B, Y, v, x, x1, o);
}
#endif

using RowFn = void (*)(const uint32_t*, const uint32_t*, int, const RowValues&, int, int, uint32_t*);

// Kernels by level: portable, SSE2, AVX2 (as far as the processor has them).
int g_kernel_max = -1;
int g_kernel = -1;

int kernel_max() {
    if (g_kernel_max < 0) {
#if defined(__x86_64__)
        g_kernel_max = __builtin_cpu_supports("avx2") ? 2 : 1;
#else
        g_kernel_max = 0;
#endif
    }
    return g_kernel_max;
}

RowFn row_kernel() {
    if (g_kernel < 0) g_kernel = kernel_max();
#if defined(__x86_64__)
    if (g_kernel == 2) return row_avx2;
    if (g_kernel == 1) return row_sse2;
#endif
    return row_portable;
}

// The values of a row from the block values V interpolated to that row
// (vectors scaled by 64, then the weight), and their change per row from
// dV.
void row_values(const AxisTables& t, const int32_t (*V)[MOTION_COLS], const int32_t (*dV)[MOTION_COLS], RowValues& v,
                RowValues& dv) {
    for (int p = 0; p < ROW_PLANES; p++)
        for (const Span& sp : t.spans) {
            const int32_t v0 = V[p][sp.k0], d = V[p][sp.k1] - v0;
            const int32_t dv0 = dV[p][sp.k0], dd = dV[p][sp.k1] - dv0;
            for (int x = sp.x0, l = sp.l0; x < sp.x1; x++, l += 32) {
                v[p][x] = 256 * v0 + l * d + 32768;
                dv[p][x] = 256 * dv0 + l * dd;
            }
        }
}

void build_between(const uint8_t* rec, const uint32_t* A, const uint32_t* B, uint32_t* out) {
    const AxisTables& t = axis_tables();
    const RowFn row = row_kernel();
    // Block values interpolated between two block rows; between the same two
    // block rows the lower row's weight grows by 32 per row, so every value
    // of a pixel row changes by the same amount from one row to the next.
    int32_t V[ROW_PLANES][MOTION_COLS], dV[ROW_PLANES][MOTION_COLS];
    alignas(32) RowValues v, dv;
    for (int y = 0; y < FRAME_H; y++) {
        const AxisTable& ry = t.row[y];
        if (y > 0 && ry.lo == t.row[y - 1].lo && ry.hi == t.row[y - 1].hi && ry.w == t.row[y - 1].w + 32) {
            for (int p = 0; p < ROW_PLANES; p++)
                for (int x = 0; x < FRAME_W; x++) v[p][x] += dv[p][x];
        } else {
            const int c = ry.w, a = 256 - c;
            const int r0 = ry.lo * MOTION_COLS, r1 = ry.hi * MOTION_COLS;
            for (int p = 0; p < 4; p++) {
                const int8_t* P = reinterpret_cast<const int8_t*>(rec + p * MOTION_PLANE);
                for (int k = 0; k < MOTION_COLS; k++) {
                    V[p][k] = (a * P[r0 + k] + c * P[r1 + k]) * 64;
                    dV[p][k] = 32 * (P[r1 + k] - P[r0 + k]) * 64;
                }
            }
            const uint8_t* Wp = rec + MOTION_WEIGHT * MOTION_PLANE;
            for (int k = 0; k < MOTION_COLS; k++) {
                V[ROW_W][k] = a * Wp[r0 + k] + c * Wp[r1 + k];
                dV[ROW_W][k] = 32 * (Wp[r1 + k] - Wp[r0 + k]);
            }
            row_values(t, V, dV, v, dv);
        }
        row(A, B, 256 * y, v, 0, FRAME_W, out + y * FRAME_W);
    }
}

Smooth* make(const char* dir, int kind) {
    Smooth* s = new (std::nothrow) Smooth();
    if (!s) return nullptr;
    s->kind = kind;
    if (dir && *dir) std::snprintf(s->dir, sizeof s->dir, "%s", dir);
    // Not cleared: an in-between is written whole before it is handed out
    // (smooth_build, load_chunk), and memory nobody has touched costs a
    // start-up nothing.
    for (auto& f : s->between) {
        f.reset(new (std::nothrow) uint32_t[FRAME_PIXELS]);
        if (!f) {
            delete s;
            return nullptr;
        }
    }
    s->scratch.reset(new (std::nothrow) uint32_t[FRAME_PIXELS]());
    if (!s->scratch) {
        delete s;
        return nullptr;
    }
    return s;
}

}  // namespace

Smooth* smooth_new(const char* dir) { return make(dir, PACK_PRERENDERED); }
Smooth* smooth_new_motion(const char* dir) { return make(dir, PACK_MOTION); }
Smooth* smooth_new_kind(const char* dir, int kind) { return make(dir, kind); }

void smooth_free(Smooth* s) {
    if (!s) return;
    close_pack(s);
    delete s;
}

void smooth_set_decoder(SmoothDecoder fn) { g_decoder = fn; }
int smooth_available() { return g_decoder ? 1 : 0; }

unsigned smooth_stat(int i) { return i >= 0 && i < SMOOTH_STATS ? g_stats[i] : 0; }
void smooth_reset_stats() { std::fill(std::begin(g_stats), std::end(g_stats), 0u); }

int smooth_has_pack(const Smooth* s, const char* stem) {
    if (!s || !stem || !*stem) return 0;
    if (std::strncmp(stem, s->stem, kStemCap - 1) == 0) return s->open ? 1 : 0;
    for (const char* prefix : kPrefixes) {
        const std::string path = std::string(s->dir) + "/" + prefix + stem + "." +
                                 pack_extension(is_motion(s) ? PACK_MOTION : PACK_PRERENDERED);
        FileOps f;
        if (l96_reader_open(path.c_str(), &f) != 0) continue;
        const bool there = f.read_at != nullptr;
        if (f.close) f.close(f.handle);
        if (there) return 1;
    }
    return 0;
}

int smooth_prepare(Smooth* s, const char* stem, int video, int segment, int group, int frame, int next,
                   const uint32_t* a, const uint32_t* b) {
    if (!s) return 0;
    s->available = 0;
    if (!a || (is_motion(s) ? !b : !g_decoder)) return 0;
    g_stats[SMOOTH_STAT_TICKS]++;
    auto without = [] {
        g_stats[SMOOTH_STAT_WITHOUT]++;
        return 0;
    };
    if (!video || !next || !stem || !*stem) return without();
    if (std::strncmp(stem, s->stem, kStemCap - 1) != 0) open_pack(s, stem);
    if (!s->open) return without();
    if (segment < 0 || uint32_t(segment) >= s->segments) return without();
    const SegmentCache* c = segment_tables(s, segment);
    if (!c || group < 0 || size_t(group) >= c->group_first.size() || frame < 0) return without();
    const uint64_t f = uint64_t(c->group_first[size_t(group)]) + uint64_t(frame);
    if (f >= c->frames.size() || c->frames[size_t(f)].size == 0) return without();
    const PackFrameEntry& e = c->frames[size_t(f)];
    if (smooth_frame_hash(a) != e.hash) {
        g_stats[SMOOTH_STAT_HASH_MISMATCH]++;
        return 0;
    }
    if (load_chunk(s, e) != 0) {
        g_stats[SMOOTH_STAT_ERRORS]++;
        return 0;
    }
    g_stats[SMOOTH_STAT_SMOOTHED]++;
    s->available = int(s->per_frame);
    s->a = a;
    s->b = b;
    return s->available;
}

int smooth_is_motion(const Smooth* s) { return s && is_motion(s) ? 1 : 0; }

void smooth_build(Smooth* s, int i) {
    if (!s || !is_motion(s) || i < 1 || i > s->available || s->built[i - 1]) return;
    build_between(s->record[i - 1], s->a, s->b, s->between[i - 1].get());
    s->built[i - 1] = true;
}

const uint32_t* smooth_frame(Smooth* s, int i) {
    if (!s || i < 1 || i > s->available) return nullptr;
    smooth_build(s, i);
    g_stats[SMOOTH_STAT_HANDED_OUT]++;
    return s->between[i - 1].get();
}

int smooth_motion_mesh(Smooth* s, int i, WarpVertex* mesh, const uint32_t** a, const uint32_t** b) {
    if (!s || !is_motion(s) || i < 1 || i > s->available || !mesh) return 0;
    const uint8_t* rec = s->record[i - 1];
    const int8_t* v = reinterpret_cast<const int8_t*>(rec);
    WarpVertex* m = mesh;
    for (int r = 0; r < SMOOTH_MESH_ROWS; r++) {
        const float y = r == 0 ? 0.0f : r == SMOOTH_MESH_ROWS - 1 ? float(FRAME_H) : float(8 * r - 4);
        const int br = std::clamp(r - 1, 0, MOTION_ROWS - 1);
        for (int j = 0; j < SMOOTH_MESH_COLS; j++) {
            const float x = j == 0 ? 0.0f : j == SMOOTH_MESH_COLS - 1 ? float(FRAME_W) : float(8 * j - 4);
            const int at = br * MOTION_COLS + std::clamp(j - 1, 0, MOTION_COLS - 1);
            m->x = x;
            m->y = y;
            m->ua = (x + float(v[MOTION_AX * MOTION_PLANE + at]) / 4.0f) / float(FRAME_W);
            m->va = (y + float(v[MOTION_AY * MOTION_PLANE + at]) / 4.0f) / float(FRAME_H);
            m->ub = (x + float(v[MOTION_BX * MOTION_PLANE + at]) / 4.0f) / float(FRAME_W);
            m->vb = (y + float(v[MOTION_BY * MOTION_PLANE + at]) / 4.0f) / float(FRAME_H);
            m->wa = float(rec[MOTION_WEIGHT * MOTION_PLANE + at]) / 255.0f;
            m++;
        }
    }
    if (a) *a = s->a;
    if (b) *b = s->b;
    return 1;
}

int smooth_set_kernel(int level) {
    row_kernel();
    const int old = g_kernel;
    g_kernel = std::clamp(level, 0, kernel_max());
    return old;
}
