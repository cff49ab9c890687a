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
#include "smooth/pack.h"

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
            std::memcpy(s->between[i].get(), s->scratch.get(), sizeof(uint32_t) * PACK_PIXELS);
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
    AxisTable row[PACK_H];
    std::vector<Span> spans;
};

const AxisTables& axis_tables() {
    static AxisTables t;
    static bool ready = false;
    if (!ready) {
        for (int x = 0; x < PACK_W; x++) {
            AxisTable c = axis_entry(x, MOTION_COLS);
            if (!t.spans.empty()) {
                Span& last = t.spans.back();
                if (last.k0 == c.lo && last.k1 == c.hi && last.l0 + 32 * (x - last.x0) == c.w) {
                    last.x1 = x + 1;
                    continue;
                }
            }
            t.spans.push_back(Span{x, x + 1, c.lo, c.hi, c.w});
        }
        for (int y = 0; y < PACK_H; y++) t.row[y] = axis_entry(y, MOTION_ROWS);
        ready = true;
    }
    return t;
}

// True when (X, Y) in 1/256 pixel has all four neighbours inside the frame.
inline bool interior(int X, int Y) { return X >= 0 && X < (PACK_W - 1) * 256 && Y >= 0 && Y < (PACK_H - 1) * 256; }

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
    if (y >= PACK_H) return 0;
    return f[std::clamp(y, 0, PACK_H - 1) * PACK_W + std::clamp(x, 0, PACK_W - 1)];
}

// The frame sampled at (X, Y) in 1/256 pixel.
inline uint32_t sample(const uint32_t* f, int X, int Y) {
    const uint32_t fx = uint32_t(X & 255), fy = uint32_t(Y & 255);
    if (interior(X, Y)) {
        const uint32_t* p = f + (Y >> 8) * PACK_W + (X >> 8);
        return mix(mix(p[0], p[1], fx), mix(p[PACK_W], p[PACK_W + 1], fx), fy);
    }
    const int x = X >> 8, y = Y >> 8;
    uint32_t top = mix(edge_pixel(f, x, y), edge_pixel(f, x + 1, y), fx);
    uint32_t bottom = mix(edge_pixel(f, x, y + 1), edge_pixel(f, x + 1, y + 1), fx);
    return mix(top, bottom, fy);
}

// The values of the five planes along a span: numerators of the column
// interpolation, each stepped by one addition per column.
struct SpanValues {
    int32_t ax, ay, bx, by, w;
    int32_t sax, say, sbx, sby, sw;
};

SpanValues span_values(const Span& sp, const int32_t (*V)[MOTION_COLS], const int32_t* W) {
    // Along a span between the same two block centres each value is
    // (256 v0 + L (v1 - v0) + 32768) >> 16 with L growing by 32 per column.
    const int32_t* planes[5] = {V[MOTION_AX], V[MOTION_AY], V[MOTION_BX], V[MOTION_BY], W};
    int32_t num[5], step[5];
    for (int p = 0; p < 5; p++) {
        const int32_t v0 = planes[p][sp.k0], d = planes[p][sp.k1] - v0;
        num[p] = 256 * v0 + sp.l0 * d + 32768;
        step[p] = 32 * d;
    }
    return SpanValues{num[0], num[1], num[2], num[3], num[4], step[0], step[1], step[2], step[3], step[4]};
}

inline uint32_t blend_weight(int32_t w) {
    uint32_t s = uint32_t(w >> 16);
    return s + (s >> 7);
}

// One span of a row, one colour byte at a time.
void span_portable(const uint32_t* A, const uint32_t* B, int Y, const Span& sp, SpanValues v, uint32_t* o) {
    for (int x = sp.x0; x < sp.x1; x++, v.ax += v.sax, v.ay += v.say, v.bx += v.sbx, v.by += v.sby, v.w += v.sw) {
        const int X = 256 * x;
        o[x] = mix(sample(B, X + (v.bx >> 16), Y + (v.by >> 16)), sample(A, X + (v.ax >> 16), Y + (v.ay >> 16)),
                   blend_weight(v.w));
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
    const uint32_t* p = f + (Y >> 8) * PACK_W + (X >> 8);
    const __m128i wx = pair_weights(X & 255);
    __m128i top = weigh_pair(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero), wx);
    __m128i bot = weigh_pair(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + PACK_W)), zero), wx);
    return weigh_pair(_mm_unpacklo_epi64(top, bot), pair_weights(Y & 255));
}

// A's colour bytes (lanes 0-3) weighed s and B's (lanes 4-7) 256 - s: the
// output pixel.
inline uint32_t blend_lanes(__m128i ab, uint32_t s) {
    ab = weigh_pair(ab, pair_weights(int(256 - s)));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(ab, ab))) & 0xFFFFFFu;
}

void span_sse2(const uint32_t* A, const uint32_t* B, int Y, const Span& sp, SpanValues v, uint32_t* o) {
    for (int x = sp.x0; x < sp.x1; x++, v.ax += v.sax, v.ay += v.say, v.bx += v.sbx, v.by += v.sby, v.w += v.sw) {
        const int X = 256 * x;
        o[x] = blend_lanes(_mm_unpacklo_epi64(sample_lanes(A, X + (v.ax >> 16), Y + (v.ay >> 16)),
                                              sample_lanes(B, X + (v.bx >> 16), Y + (v.by >> 16))),
                           blend_weight(v.w));
    }
}

// The same with A's sample in the low 128-bit lane and B's in the high one,
// so that both go through each step together.
__attribute__((target("avx2"))) inline __m256i weigh_pair2(__m256i v, int fa, int fb) {
    const __m256i w = _mm256_add_epi16(
        _mm256_xor_si256(_mm256_set_m128i(_mm_set1_epi16(short(fb)), _mm_set1_epi16(short(fa))),
                         _mm256_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0)),
        _mm256_setr_epi16(257, 257, 257, 257, 0, 0, 0, 0, 257, 257, 257, 257, 0, 0, 0, 0));
    v = _mm256_mullo_epi16(v, w);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_bsrli_epi128(v, 8)), _mm256_set1_epi16(128)), 8);
}

// The pixel pairs at a and b as 16-bit lanes, a's in the low 128 bits.
__attribute__((target("avx2"))) inline __m256i pairs(const uint32_t* a, const uint32_t* b) {
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
}

__attribute__((target("avx2"))) void span_avx2(const uint32_t* A, const uint32_t* B, int Y, const Span& sp,
                                               SpanValues v, uint32_t* o) {
    for (int x = sp.x0; x < sp.x1; x++, v.ax += v.sax, v.ay += v.say, v.bx += v.sbx, v.by += v.sby, v.w += v.sw) {
        const int X = 256 * x;
        const int XA = X + (v.ax >> 16), YA = Y + (v.ay >> 16), XB = X + (v.bx >> 16), YB = Y + (v.by >> 16);
        __m128i ab;
        if (interior(XA, YA) && interior(XB, YB)) {
            const uint32_t* pa = A + (YA >> 8) * PACK_W + (XA >> 8);
            const uint32_t* pb = B + (YB >> 8) * PACK_W + (XB >> 8);
            __m256i top = weigh_pair2(pairs(pa, pb), XA & 255, XB & 255);
            __m256i bot = weigh_pair2(pairs(pa + PACK_W, pb + PACK_W), XA & 255, XB & 255);
            __m256i r = weigh_pair2(_mm256_unpacklo_epi64(top, bot), YA & 255, YB & 255);
            ab = _mm_unpacklo_epi64(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        } else {
            ab = _mm_unpacklo_epi64(sample_lanes(A, XA, YA), sample_lanes(B, XB, YB));
        }
        o[x] = blend_lanes(ab, blend_weight(v.w));
    }
}
#endif

using SpanFn = void (*)(const uint32_t*, const uint32_t*, int, const Span&, SpanValues, uint32_t*);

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

SpanFn span_kernel() {
    if (g_kernel < 0) g_kernel = kernel_max();
#if defined(__x86_64__)
    if (g_kernel == 2) return span_avx2;
    if (g_kernel == 1) return span_sse2;
#endif
    return span_portable;
}

void build_between(const uint8_t* rec, const uint32_t* A, const uint32_t* B, uint32_t* out) {
    const AxisTables& t = axis_tables();
    const SpanFn span = span_kernel();
    // Row-interpolated block values; between the same two block rows the
    // upper row's weight grows by 32 per row, so they are stepped by dV.
    int32_t V[4][MOTION_COLS], dV[4][MOTION_COLS];
    int32_t W[MOTION_COLS], dW[MOTION_COLS];
    for (int y = 0; y < PACK_H; y++) {
        const AxisTable& ry = t.row[y];
        if (y > 0 && ry.lo == t.row[y - 1].lo && ry.hi == t.row[y - 1].hi && ry.w == t.row[y - 1].w + 32) {
            for (int p = 0; p < 4; p++)
                for (int k = 0; k < MOTION_COLS; k++) V[p][k] += dV[p][k];
            for (int k = 0; k < MOTION_COLS; k++) W[k] += dW[k];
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
                W[k] = a * Wp[r0 + k] + c * Wp[r1 + k];
                dW[k] = 32 * (Wp[r1 + k] - Wp[r0 + k]);
            }
        }
        for (const Span& sp : t.spans) span(A, B, 256 * y, sp, span_values(sp, V, W), out + y * PACK_W);
    }
}

Smooth* make(const char* dir, int kind) {
    Smooth* s = new (std::nothrow) Smooth();
    if (!s) return nullptr;
    s->kind = kind;
    if (dir && *dir) std::snprintf(s->dir, sizeof s->dir, "%s", dir);
    for (auto& f : s->between) {
        f.reset(new (std::nothrow) uint32_t[PACK_PIXELS]());
        if (!f) {
            delete s;
            return nullptr;
        }
    }
    s->scratch.reset(new (std::nothrow) uint32_t[PACK_PIXELS]());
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
        const float y = r == 0 ? 0.0f : r == SMOOTH_MESH_ROWS - 1 ? float(PACK_H) : float(8 * r - 4);
        const int br = std::clamp(r - 1, 0, MOTION_ROWS - 1);
        for (int j = 0; j < SMOOTH_MESH_COLS; j++) {
            const float x = j == 0 ? 0.0f : j == SMOOTH_MESH_COLS - 1 ? float(PACK_W) : float(8 * j - 4);
            const int at = br * MOTION_COLS + std::clamp(j - 1, 0, MOTION_COLS - 1);
            m->x = x;
            m->y = y;
            m->ua = (x + float(v[MOTION_AX * MOTION_PLANE + at]) / 4.0f) / float(PACK_W);
            m->va = (y + float(v[MOTION_AY * MOTION_PLANE + at]) / 4.0f) / float(PACK_H);
            m->ub = (x + float(v[MOTION_BX * MOTION_PLANE + at]) / 4.0f) / float(PACK_W);
            m->vb = (y + float(v[MOTION_BY * MOTION_PLANE + at]) / 4.0f) / float(PACK_H);
            m->wa = float(rec[MOTION_WEIGHT * MOTION_PLANE + at]) / 255.0f;
            m++;
        }
    }
    if (a) *a = s->a;
    if (b) *b = s->b;
    return 1;
}

int smooth_set_kernel(int level) {
    span_kernel();
    const int old = g_kernel;
    g_kernel = std::clamp(level, 0, kernel_max());
    return old;
}
