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

#if defined(__SSE2__)
#include <emmintrin.h>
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
    if (X >= 0 && X < (PACK_W - 1) * 256 && Y >= 0 && Y < (PACK_H - 1) * 256) {
        const uint32_t* p = f + (Y >> 8) * PACK_W + (X >> 8);
        return mix(mix(p[0], p[1], fx), mix(p[PACK_W], p[PACK_W + 1], fx), fy);
    }
    const int x = X >> 8, y = Y >> 8;
    uint32_t top = mix(edge_pixel(f, x, y), edge_pixel(f, x + 1, y), fx);
    uint32_t bottom = mix(edge_pixel(f, x, y + 1), edge_pixel(f, x + 1, y + 1), fx);
    return mix(top, bottom, fy);
}

#if defined(__SSE2__)
// The same sample with 16-bit lanes: the two pixel pairs of the rows above
// and below, each weighted along x, then the two rows along y. Gives the
// colour bytes in lanes 0-2 (lane 3 holds the ignored top byte).
inline __m128i sample_lanes(const uint32_t* f, int X, int Y) {
    const __m128i zero = _mm_setzero_si128();
    if (X >= 0 && X < (PACK_W - 1) * 256 && Y >= 0 && Y < (PACK_H - 1) * 256) {
        const uint32_t* p = f + (Y >> 8) * PACK_W + (X >> 8);
        // Lanes 0-3 weigh the left (upper) pixel 256 - f, lanes 4-7 the right
        // (lower) one f: 256 - f is (f ^ 0xFFFF) + 257 in 16 bits.
        const __m128i flip = _mm_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
        const __m128i add = _mm_setr_epi16(257, 257, 257, 257, 0, 0, 0, 0);
        const __m128i r128 = _mm_set1_epi16(128);
        const __m128i wx = _mm_add_epi16(_mm_xor_si128(_mm_set1_epi16(short(X & 255)), flip), add);
        const __m128i wy = _mm_add_epi16(_mm_xor_si128(_mm_set1_epi16(short(Y & 255)), flip), add);
        __m128i top = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero), wx);
        __m128i bot = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + PACK_W)), zero), wx);
        top = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, _mm_srli_si128(top, 8)), r128), 8);
        bot = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(bot, _mm_srli_si128(bot, 8)), r128), 8);
        __m128i v = _mm_mullo_epi16(_mm_unpacklo_epi64(top, bot), wy);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_si128(v, 8)), r128), 8);
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(sample(f, X, Y))), zero);
}
#endif

void build_between(const uint8_t* rec, const uint32_t* A, const uint32_t* B, uint32_t* out) {
    const AxisTables& t = axis_tables();
    int32_t V[4][MOTION_COLS];
    int32_t W[MOTION_COLS];
    for (int y = 0; y < PACK_H; y++) {
        const AxisTable& ry = t.row[y];
        const int c = ry.w, a = 256 - c;
        const int r0 = ry.lo * MOTION_COLS, r1 = ry.hi * MOTION_COLS;
        for (int p = 0; p < 4; p++) {
            const int8_t* P = reinterpret_cast<const int8_t*>(rec + p * MOTION_PLANE);
            for (int k = 0; k < MOTION_COLS; k++) V[p][k] = (a * P[r0 + k] + c * P[r1 + k]) * 64;
        }
        const uint8_t* Wp = rec + MOTION_WEIGHT * MOTION_PLANE;
        for (int k = 0; k < MOTION_COLS; k++) W[k] = a * Wp[r0 + k] + c * Wp[r1 + k];
        uint32_t* o = out + y * PACK_W;
        const int Y = 256 * y;
        // Along a span of columns between the same two block centres each
        // value is (256 v0 + L (v1 - v0) + 32768) >> 16 with L growing by 32
        // per column, so it is stepped with one addition.
        for (const Span& sp : t.spans) {
            const int32_t* planes[5] = {V[MOTION_AX], V[MOTION_AY], V[MOTION_BX], V[MOTION_BY], W};
            int32_t num[5], step[5];
            for (int p = 0; p < 5; p++) {
                const int32_t v0 = planes[p][sp.k0], d = planes[p][sp.k1] - v0;
                num[p] = 256 * v0 + sp.l0 * d + 32768;
                step[p] = 32 * d;
            }
            // Kept in named locals so that they stay in registers.
            int32_t ax = num[0], ay = num[1], bx = num[2], by = num[3], w = num[4];
            const int32_t sax = step[0], say = step[1], sbx = step[2], sby = step[3], sw = step[4];
            for (int x = sp.x0; x < sp.x1; x++, ax += sax, ay += say, bx += sbx, by += sby, w += sw) {
                const int X = 256 * x;
                uint32_t s = uint32_t(w >> 16);
                s += s >> 7;
#if defined(__SSE2__)
                // A's bytes weighted s and B's 256 - s, summed across the halves.
                __m128i ab = _mm_unpacklo_epi64(sample_lanes(A, X + (ax >> 16), Y + (ay >> 16)),
                                                sample_lanes(B, X + (bx >> 16), Y + (by >> 16)));
                const __m128i ws = _mm_add_epi16(_mm_xor_si128(_mm_set1_epi16(short(s)), _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1)),
                                                 _mm_setr_epi16(0, 0, 0, 0, 257, 257, 257, 257));
                ab = _mm_mullo_epi16(ab, ws);
                ab = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ab, _mm_srli_si128(ab, 8)), _mm_set1_epi16(128)), 8);
                o[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(ab, ab))) & 0xFFFFFFu;
#else
                uint32_t pa = sample(A, X + (ax >> 16), Y + (ay >> 16));
                uint32_t pb = sample(B, X + (bx >> 16), Y + (by >> 16));
                o[x] = mix(pb, pa, s);
#endif
            }
        }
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
