/*
 * Turns RGB pictures into Cinepak frames, wraps finished frames in an AVI container and cuts a raw
 * stream into frame spans. A picture is first reduced to one six-value vector per 2 x 2 quad; each
 * strip then lists the blocks it may have to code, builds its codebooks from their vectors, picks
 * a mode per block and writes header, codebooks and vector chunk in that order. A finished frame
 * is decoded at once into the encoder's own state, and the next inter frame measures skip errors
 * and codebook changes against that state. Frames must therefore be encoded in playing order,
 * after a successful init.
 */
#include "kit/cinepak_enc.h"
#include "data/bytes.h"
#include "kit/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

// The colour model is the decoder's: red = Y + 2V, green = Y - V - U/2,
// blue = Y + 2U. Its inverse for one pixel is Y = (2R + 4G + B) / 7,
// U = (B - Y) / 2, V = (R - Y) / 2; a 2 x 2 quad shares one U and V.
//
// Vectors are six values (four luminances, U, V): a V4 vector is one quad,
// a V1 vector is a whole 4 x 4 block reduced to 2 x 2.

namespace {

// Holds four luminances, then U and V. Signed 16-bit values take both luminances up to 255 and
// negative chroma.
struct Vec6 {
    int16_t c[6];
};

// Chroma counts more: one step of U or V moves two channels of four pixels.
constexpr int WEIGHT[6] = {1, 1, 1, 1, 6, 6};

// Weighted squared distance, the measure by which vectors are matched to codebook entries.
inline int dist(const Vec6& a, const Vec6& b) {
    int s = 0;
    for (int d = 0; d < 6; ++d) {
        const int x = a.c[d] - b.c[d];
        s += x * x * WEIGHT[d];
    }
    return s;
}

// Unweighted squared RGB difference of two pixels. The masks ignore the top byte. One pixel gives
// at most 3 * 255 * 255 = 195075, so the sum over a 16-pixel block stays far inside an int.
inline int sse(uint32_t a, uint32_t b) {
    const int dr = int(a >> 16 & 255) - int(b >> 16 & 255);
    const int dg = int(a >> 8 & 255) - int(b >> 8 & 255);
    const int db = int(a & 255) - int(b & 255);
    return dr * dr + dg * dg + db * db;
}

// The index runs parallel to the vectors the book was built from, so its meaning depends on their
// order: one vector per listed block for V1, four in a row per listed block for V4.
struct Codebook {
    std::vector<Vec6> entries;     // at most 256
    std::vector<uint8_t> index;    // entry of each input vector
    std::vector<uint32_t> pixels;  // four pixels per entry, as decoded
};

// Splits the vectors into at most 256 boxes, always cutting the box with the
// largest weighted squared error at the median of its widest dimension.
void median_cut(const std::vector<Vec6>& v, std::vector<int>& order, std::vector<std::pair<int, int>>& boxes) {
    const int n = int(v.size());
    // The vectors themselves stay put. Only this permutation of their numbers is rearranged, and
    // each box is a half-open range in it, so cutting a box needs no copying.
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    boxes.clear();
    if (n == 0) return;
    struct Stat {
        double score;
        int dim;
    };
    auto stat_of = [&](int b, int e) {
        int64_t sum[6] = {}, sq[6] = {};
        for (int i = b; i < e; ++i)
            for (int d = 0; d < 6; ++d) {
                const int x = v[order[i]].c[d];
                sum[d] += x;
                sq[d] += int64_t(x) * x;
            }
        Stat s{0, 0};
        double best = -1;
        for (int d = 0; d < 6; ++d) {
            // Sum of squares minus squared sum over count is the squared deviation from the mean,
            // found in one pass. Values 2 and 6 give 40 - 64 / 2 = 8, the same as 2 * 2 + 2 * 2.
            const double err = (double(sq[d]) - double(sum[d]) * double(sum[d]) / (e - b)) * WEIGHT[d];
            s.score += err;
            if (err > best) best = err, s.dim = d;
        }
        // A box of one vector scores 0 and so is not picked. A picked box holds at least two,
        // which puts the midpoint strictly inside it and leaves neither half empty.
        if (e - b < 2) s.score = 0;
        return s;
    };
    std::vector<Stat> stats;
    boxes.push_back({0, n});
    stats.push_back(stat_of(0, n));
    while (boxes.size() < CINEPAK_BOOK_SIZE) {
        size_t pick = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (stats[i].score > stats[pick].score) pick = i;
        // Two vectors that differ by 1 in a single luminance score exactly 0.5 and stay together.
        // Stopping here lets a flat picture end with far fewer entries than the limit.
        if (stats[pick].score <= 0.5) break;
        // The bounds are copied out because this slot is overwritten and the push below may move
        // the whole array.
        const auto [b, e] = boxes[pick];
        const int dim = stats[pick].dim;
        const int mid = (b + e) / 2;
        // The halves only need to be separated, not sorted, so a partial partition is enough. The
        // cut is by count, so equal vectors can end up on both sides.
        std::nth_element(order.begin() + b, order.begin() + mid, order.begin() + e,
                         [&](int x, int y) { return v[x].c[dim] < v[y].c[dim]; });
        // The lower half takes the parent's slot and the upper half is appended. Boxes and stats
        // must change in step, as they share their positions.
        boxes[pick] = {b, mid};
        stats[pick] = stat_of(b, mid);
        boxes.push_back({mid, e});
        stats.push_back(stat_of(mid, e));
    }
}

// Rounded mean of the vectors named by idx. The count must be above zero; a mean lies between its
// inputs, so it fits 16 bits again.
Vec6 mean_of(const std::vector<Vec6>& v, const int* idx, int count) {
    int64_t sum[6] = {};
    for (int i = 0; i < count; ++i)
        for (int d = 0; d < 6; ++d) sum[d] += v[idx[i]].c[d];
    Vec6 m;
    for (int d = 0; d < 6; ++d) m.c[d] = int16_t(std::lround(double(sum[d]) / count));
    return m;
}

// Linear search that needs at least one entry. The lowest index wins a tie, and an exact match
// ends the loop early.
int nearest(const std::vector<Vec6>& entries, const Vec6& x) {
    int best = 0, best_d = dist(entries[0], x);
    for (int k = 1; k < int(entries.size()) && best_d; ++k) {
        const int d = dist(entries[k], x);
        if (d < best_d) best_d = d, best = k;
    }
    return best;
}

// Multiplying by 0x010101 copies a luminance into all three channels, 0x80 becoming 0x808080. That
// needs a value of 0 to 255, which the quads and their means keep to.
void entry_pixels(const Vec6& e, bool grey, uint32_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = grey ? uint32_t(e.c[i]) * 0x010101u : cinepak_yuv_pixel(e.c[i], e.c[4], e.c[5]);
}

// Median cut gives the first entries and assignment; each pass then moves vectors to their nearest
// entry and entries to the mean of their vectors. Without vectors the book comes out empty.
void build_codebook(const std::vector<Vec6>& v, int passes, bool grey, Codebook& book) {
    std::vector<int> order;
    std::vector<std::pair<int, int>> boxes;
    median_cut(v, order, boxes);
    book.entries.clear();
    book.index.assign(v.size(), 0);
    for (size_t k = 0; k < boxes.size(); ++k) {
        const auto [b, e] = boxes[k];
        book.entries.push_back(mean_of(v, &order[b], e - b));
        for (int i = b; i < e; ++i) book.index[order[i]] = uint8_t(k);
    }
    // The check for entries matters because the nearest search reads the first one without looking
    // at the size.
    for (int pass = 0; pass < passes && !book.entries.empty(); ++pass) {
        std::vector<int64_t> sum(book.entries.size() * 6, 0);
        std::vector<int> count(book.entries.size(), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            const int k = nearest(book.entries, v[i]);
            book.index[i] = uint8_t(k);
            ++count[k];
            for (int d = 0; d < 6; ++d) sum[k * 6 + d] += v[i].c[d];
        }
        // An entry that attracted no vector keeps its old value, which also avoids a division by
        // zero.
        for (size_t k = 0; k < book.entries.size(); ++k)
            if (count[k])
                for (int d = 0; d < 6; ++d)
                    book.entries[k].c[d] = int16_t(std::lround(double(sum[k * 6 + d]) / count[k]));
        // The means have just moved, so the assignment made above belongs to the old entries and
        // has to be renewed.
        for (size_t i = 0; i < v.size(); ++i) book.index[i] = uint8_t(nearest(book.entries, v[i]));
    }
    // Pixels come last because they are derived from the final entries; the mode choice measures
    // its errors on them.
    book.pixels.resize(book.entries.size() * 4);
    for (size_t k = 0; k < book.entries.size(); ++k) entry_pixels(book.entries[k], grey, &book.pixels[k * 4]);
}

// Quads of the source picture as vectors, row by row.
void picture_quads(const uint32_t* px, int w, int h, bool grey, std::vector<Vec6>& quads) {
    const int qw = w / 2, qh = h / 2;
    quads.resize(size_t(qw) * qh);
    for (int qy = 0; qy < qh; ++qy)
        for (int qx = 0; qx < qw; ++qx) {
            Vec6& q = quads[size_t(qy) * qw + qx];
            int rs = 0, bs = 0, ys = 0;
            for (int i = 0; i < 4; ++i) {
                const uint32_t p = px[size_t(qy * 2 + i / 2) * w + qx * 2 + i % 2];
                const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
                // Adding 3 before dividing by 7 rounds to the nearest integer. Pure red gives 513
                // / 7 = 73.
                const int y = (2 * r + 4 * g + b + 3) / 7;
                q.c[i] = int16_t(y);
                rs += r, bs += b, ys += y;
            }
            // The sums cover four pixels and the model halves the difference, hence the division
            // by 8. For pure red V is 4 * (255 - 73) / 8 = 91, and decoding gives back 73 + 2 * 91
            // = 255.
            const int u = grey ? 0 : int(std::lround((bs - ys) / 8.0));
            const int v = grey ? 0 : int(std::lround((rs - ys) / 8.0));
            q.c[4] = int16_t(std::clamp(u, -128, 127));
            q.c[5] = int16_t(std::clamp(v, -128, 127));
        }
}

// Each of the four luminances is the rounded mean of one quad, so a V1 vector describes the block
// at half resolution. A quad of 10, 11, 12, 14 gives (47 + 2) / 4 = 12.
Vec6 block_v1(const std::vector<Vec6>& quads, int qw, int bx, int by) {
    Vec6 r;
    int u = 0, v = 0;
    for (int j = 0; j < 4; ++j) {
        const Vec6& q = quads[size_t(by * 2 + j / 2) * qw + bx * 2 + j % 2];
        r.c[j] = int16_t((q.c[0] + q.c[1] + q.c[2] + q.c[3] + 2) / 4);
        u += q.c[4], v += q.c[5];
    }
    r.c[4] = int16_t(std::lround(u / 4.0));
    r.c[5] = int16_t(std::lround(v / 4.0));
    return r;
}


// Flag bits interleaved with the data the way the decoder reads them: a new
// 32-bit word is placed where the decoder will need its first bit.
struct BitWriter {
    std::vector<uint8_t>& o;
    // Kept as an offset, not a pointer, because bytes appended between two flags can move the
    // vector's storage.
    size_t word = 0;
    // Starting as if a word were full makes the first bit reserve one, so no word is written when
    // there are no flags.
    int used = 32;
    void bit(bool b) {
        if (used == 32) {
            word = o.size();
            o.insert(o.end(), 4, 0);
            used = 0;
        }
        // Bits fill from the top of each byte: the tenth flag, with 9 used, sets 0x40 in the
        // word's second byte. Unused bits at the end stay zero.
        if (b) o[word + used / 8] |= uint8_t(0x80 >> (used % 8));
        ++used;
    }
};

// Writes one codebook chunk, whole when previous is null, else only the entries that differ from
// it. The id collects the variant in its low bits: a selective grey V1 chunk is 0x20 + 2 + 4 + 1 =
// 0x27.
void write_codebook(std::vector<uint8_t>& o, const Codebook& book, bool v1, bool grey, const CinepakBook* previous) {
    const unsigned id = 0x20 | (v1 ? 2 : 0) | (grey ? 4 : 0) | (previous ? 1 : 0);
    const size_t start = o.size();
    o.push_back(uint8_t(id));
    o.push_back(0);
    kit::push_be16(o, 0);
    auto put_entry = [&](const Vec6& e) {
        for (int i = 0; i < 4; ++i) o.push_back(uint8_t(e.c[i]));
        if (!grey) {
            o.push_back(uint8_t(int8_t(e.c[4])));
            o.push_back(uint8_t(int8_t(e.c[5])));
        }
    };
    const int n = int(book.entries.size());
    if (!previous) {
        for (const Vec6& e : book.entries) put_entry(e);
    } else {
        // Compares by position. Old entries beyond the new count are not sent, and no index of
        // this frame's book refers to them.
        auto changed = [&](int k) {
            const CinepakEntry& p = previous->entry[k];
            const Vec6& e = book.entries[k];
            return p.y[0] != e.c[0] || p.y[1] != e.c[1] || p.y[2] != e.c[2] || p.y[3] != e.c[3] || p.u != e.c[4] ||
                   p.v != e.c[5];
        };
        // Each group of up to 32 entries gets its flag word directly before its data. Forty
        // entries make two words, the second using only its top eight bits.
        for (int run = 0; run < n; run += 32) {
            uint32_t flags = 0;
            for (int i = 0; i < 32 && run + i < n; ++i)
                if (changed(run + i)) flags |= 0x80000000u >> i;
            kit::push_be32(o, flags);
            for (int i = 0; i < 32 && run + i < n; ++i)
                if (flags & (0x80000000u >> i)) put_entry(book.entries[run + i]);
        }
    }
    // The size includes the four header bytes, which is why it counts from the id and can be
    // filled in only now.
    kit::put_be16(&o[start + 2], unsigned(o.size() - start));
}

enum BlockMode : uint8_t { SKIP, V1, V4 };

}  // namespace

// Frees the encoder first, so one object can be set up again for another size; it must already be
// a constructed object. 65532 is the largest multiple of 4 that fits the 16-bit size fields.
int cinepak_enc_init(CinepakEncoder* e, int width, int height, const CinepakEncOptions* opt) {
    cinepak_enc_free(e);
    if (width > 65532 || height > 65532 || cinepak_init(&e->recon, width, height) != 0) return -1;
    e->width = width;
    e->height = height;
    e->opt = opt ? *opt : CinepakEncOptions{};
    e->basis.assign(size_t(width) * height, 0);
    // Limiting strips to the number of block rows gives each strip at least one row. A picture 8
    // rows high gets at most 2.
    e->opt.strips = std::clamp(e->opt.strips, 1, std::min(CINEPAK_MAX_STRIPS, height / 4));
    return 0;
}

// Also sets the frame count back to 0, which makes the next frame after a new init an intra frame.
void cinepak_enc_free(CinepakEncoder* e) {
    if (!e) return;
    cinepak_free(&e->recon);
    *e = CinepakEncoder{};
}

int cinepak_enc_frame(CinepakEncoder* e, const uint32_t* pixels, int force_intra, std::vector<uint8_t>* out) {
    if (!e || !e->recon.picture || !pixels || !out) return -1;
    const CinepakEncOptions& opt = e->opt;
    const int w = e->width, h = e->height, qw = w / 2, bw = w / 4;
    const bool grey = opt.grey;
    // With an interval of 10, frames 0, 10 and 20 are intra. A forced intra frame does not restart
    // that count.
    const bool intra = force_intra || e->frames == 0 ||
                       (opt.keyframe_interval > 0 && e->frames % opt.keyframe_interval == 0);
    std::vector<Vec6> quads;
    picture_quads(pixels, w, h, grey, quads);

    std::vector<uint8_t>& o = *out;
    o.clear();
    // The low bit marks an inter frame, and cinepak_write_avi reads it again to flag key frames in
    // its index. The three bytes after it take the frame length at the end.
    o.push_back(intra ? 0x00 : 0x01);
    o.insert(o.end(), 3, 0);
    kit::push_be16(o, w);
    kit::push_be16(o, h);
    kit::push_be16(o, opt.strips);

    const int block_rows = h / 4;
    std::vector<int> blocks;
    std::vector<uint8_t> mode;
    std::vector<Vec6> v1vecs, v4vecs;
    Codebook v1book, v4book;
    for (int s = 0; s < opt.strips; ++s) {
        // Integer division spreads the rows without gaps or overlap: 10 block rows in 3 strips
        // become 0 to 3, 3 to 6 and 6 to 10.
        const int by0 = block_rows * s / opt.strips, by1 = block_rows * (s + 1) / opt.strips;
        const int nblocks = (by1 - by0) * bw;
        mode.assign(nblocks, SKIP);
        blocks.clear();
        std::vector<int> skip_err(nblocks, 0);
        for (int b = 0; b < nblocks; ++b) {
            const int bx = b % bw, by = by0 + b / bw;
            if (!intra) {
                // Kept when its source has hardly changed since it was last
                // coded; the error of keeping it is measured on the picture.
                int change = 0, err = 0;
                for (int py = 0; py < 4; ++py)
                    for (int px = 0; px < 4; ++px) {
                        const size_t at = size_t(by * 4 + py) * w + bx * 4 + px;
                        change += sse(pixels[at], e->basis[at]);
                        err += sse(pixels[at], e->recon.picture[at]);
                    }
                skip_err[b] = err;
                // The basis is not refreshed for kept blocks, so slow changes add up. If all
                // channels rise by 1 per frame, a block scores 48 after one frame and 192 after
                // two, and a threshold of 64 lets it through on the second.
                if (change <= opt.skip_threshold) continue;
            }
            blocks.push_back(b);
        }
        v1vecs.clear();
        v4vecs.clear();
        // Keeps the order of blocks: entry i owns V1 vector i and V4 vectors 4i to 4i + 3. Error
        // measuring and index writing below rely on this.
        for (int b : blocks) {
            const int bx = b % bw, by = by0 + b / bw;
            v1vecs.push_back(block_v1(quads, qw, bx, by));
            for (int j = 0; j < 4; ++j) v4vecs.push_back(quads[size_t(by * 2 + j / 2) * qw + bx * 2 + j % 2]);
        }
        build_codebook(v1vecs, opt.kmeans_passes, grey, v1book);
        if (!opt.v1_only) build_codebook(v4vecs, opt.kmeans_passes, grey, v4book);

        bool any_v1 = false, any_v4 = false;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const int b = blocks[i], bx = b % bw, by = by0 + b / bw;
            const uint32_t* p1 = &v1book.pixels[v1book.index[i] * 4];
            int err1 = 0, err4 = 0;
            for (int py = 0; py < 4; ++py)
                for (int px = 0; px < 4; ++px) {
                    const uint32_t src = pixels[size_t(by * 4 + py) * w + bx * 4 + px];
                    // Each V1 pixel covers 2 x 2 source pixels, so column 3 of row 1 reads pixel
                    // 1.
                    err1 += sse(src, p1[(py / 2) * 2 + px / 2]);
                    if (!opt.v1_only) {
                        // For V4 the quad selects the entry and the place within the quad selects
                        // its pixel: column 3 of row 1 is quad 1, pixel 3.
                        const uint32_t* p4 = &v4book.pixels[v4book.index[i * 4 + (py / 2) * 2 + px / 2] * 4];
                        err4 += sse(src, p4[(py % 2) * 2 + px % 2]);
                    }
                }
            // V4 spends four index bytes where V1 spends one. At a byte cost of 48 it has to save
            // more than 144 in squared error to be chosen.
            BlockMode m = (opt.v1_only || err1 <= err4 + 3 * opt.byte_cost) ? V1 : V4;
            // Even a listed block is kept when the old picture matches at least as well as the
            // best coding. With V1 only, err4 stays 0 and must not enter the comparison.
            if (!intra && skip_err[b] <= std::min(err1, opt.v1_only ? err1 : err4)) m = SKIP;
            mode[b] = m;
            // Only coded blocks renew their basis; a block turned back to SKIP goes on being
            // compared with its older source.
            if (m != SKIP)
                for (int py = 0; py < 4; ++py) {
                    const size_t at = size_t(by * 4 + py) * w + bx * 4;
                    std::copy(pixels + at, pixels + at + 4, e->basis.begin() + at);
                }
            any_v1 |= m == V1;
            any_v4 |= m == V4;
        }

        const size_t strip_start = o.size();
        o.push_back(intra ? 0x10 : 0x11);
        o.push_back(0);
        kit::push_be16(o, 0);
        // The strip gives its top and left as 0 and then its own height and the width, not its
        // place in the picture.
        kit::push_be16(o, 0);
        kit::push_be16(o, 0);
        kit::push_be16(o, (by1 - by0) * 4);
        kit::push_be16(o, w);
        // These are the books the decoder held after the previous frame, since the current frame
        // is decoded only once it is complete.
        const CinepakStripBooks& prev = e->recon.books[s];
        const bool selective = opt.selective && !intra;
        if (any_v4) write_codebook(o, v4book, false, grey, selective ? &prev.v4 : nullptr);
        if (any_v1) write_codebook(o, v1book, true, grey, selective ? &prev.v1 : nullptr);

        const size_t chunk = o.size();
        const bool v1_chunk = intra && opt.v1_only;
        // The chunk type fixes the flags per block: none for 0x32, one mode bit for 0x30, and for
        // 0x31 a coded bit that a mode bit follows only if set. Inter blocks thus read 0 for SKIP,
        // 10 for V1 and 11 for V4.
        o.push_back(intra ? (v1_chunk ? 0x32 : 0x30) : 0x31);
        o.push_back(0);
        kit::push_be16(o, 0);
        BitWriter bits{o};
        size_t next = 0;  // position in blocks[]
        for (int b = 0; b < nblocks; ++b) {
            // The position must advance even for a listed block that ended as SKIP, or later
            // blocks would take their neighbours' indices.
            const bool listed = next < blocks.size() && blocks[next] == b;
            const size_t i = listed ? next++ : 0;
            if (!intra) {
                bits.bit(mode[b] != SKIP);
                if (mode[b] == SKIP) continue;
            }
            if (!v1_chunk) bits.bit(mode[b] == V4);
            if (mode[b] == V4)
                for (int j = 0; j < 4; ++j) o.push_back(v4book.index[i * 4 + j]);
            else
                o.push_back(v1book.index[i]);
        }
        if (o.size() - chunk > 0xFFFF || o.size() - strip_start > 0xFFFF) {
            std::fprintf(stderr, "cinepak_enc: strip %d is too large\n", s);
            return -1;
        }
        kit::put_be16(&o[chunk + 2], unsigned(o.size() - chunk));
        kit::put_be16(&o[strip_start + 2], unsigned(o.size() - strip_start));
    }
    if (o.size() > 0xFFFFFF) return -1;
    o[1] = uint8_t(o.size() >> 16);
    o[2] = uint8_t(o.size() >> 8);
    o[3] = uint8_t(o.size());
    ++e->frames;
    // Decoding the encoder's own bytes keeps its picture and books equal to what a player has, so
    // coding losses do not build up unseen.
    return cinepak_decode(&e->recon, o.data(), o.size()) == 0 ? 0 : -1;
}

namespace {

void fourcc(std::vector<uint8_t>& o, const char* s) { o.insert(o.end(), s, s + 4); }

}  // namespace

// Builds the whole file in memory. List sizes are written as 0 and patched once their contents are
// known.
int cinepak_write_avi(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int width,
                      int height, int fps) {
    if (fps <= 0 || width <= 0 || height <= 0) return -1;
    size_t largest = 0;
    for (const auto& f : frames) largest = std::max(largest, f.size());
    std::vector<uint8_t> o;
    fourcc(o, "RIFF");
    kit::push_le32(o, 0);
    fourcc(o, "AVI ");
    fourcc(o, "LIST");
    const size_t hdrl = o.size();
    kit::push_le32(o, 0);
    fourcc(o, "hdrl");
    fourcc(o, "avih");
    kit::push_le32(o, 56);
    kit::push_le32(o, 1000000 / fps);
    kit::push_le32(o, uint32_t(largest * fps));
    kit::push_le32(o, 0);
    kit::push_le32(o, 0x10);  // has an index
    kit::push_le32(o, uint32_t(frames.size()));
    kit::push_le32(o, 0);
    kit::push_le32(o, 1);
    kit::push_le32(o, uint32_t(largest));
    kit::push_le32(o, width);
    kit::push_le32(o, height);
    for (int i = 0; i < 4; ++i) kit::push_le32(o, 0);
    fourcc(o, "LIST");
    const size_t strl = o.size();
    kit::push_le32(o, 0);
    fourcc(o, "strl");
    fourcc(o, "strh");
    kit::push_le32(o, 56);
    fourcc(o, "vids");
    fourcc(o, "cvid");
    kit::push_le32(o, 0);
    kit::push_le32(o, 0);
    kit::push_le32(o, 0);
    // Scale 1 and rate fps state the frame rate exactly, while the microseconds above are rounded
    // down, such as 33333 for 30 fps.
    kit::push_le32(o, 1);
    kit::push_le32(o, fps);
    kit::push_le32(o, 0);
    kit::push_le32(o, uint32_t(frames.size()));
    kit::push_le32(o, uint32_t(largest));
    kit::push_le32(o, 0xFFFFFFFFu);
    kit::push_le32(o, 0);
    kit::push_le16(o, 0);
    kit::push_le16(o, 0);
    kit::push_le16(o, width);
    kit::push_le16(o, height);
    fourcc(o, "strf");
    kit::push_le32(o, 40);
    kit::push_le32(o, 40);
    kit::push_le32(o, width);
    kit::push_le32(o, height);
    kit::push_le16(o, 1);
    kit::push_le16(o, 24);
    fourcc(o, "cvid");
    kit::push_le32(o, uint32_t(width * height * 3));
    for (int i = 0; i < 4; ++i) kit::push_le32(o, 0);
    // A list size leaves out its own four bytes. The stream list is the last thing inside the
    // header list, so both end here.
    kit::put_le32(&o[strl], uint32_t(o.size() - strl - 4));
    kit::put_le32(&o[hdrl], uint32_t(o.size() - hdrl - 4));
    fourcc(o, "LIST");
    const size_t movi = o.size();
    kit::push_le32(o, 0);
    fourcc(o, "movi");
    std::vector<uint8_t> idx;
    for (const auto& f : frames) {
        fourcc(idx, "00dc");
        kit::push_le32(idx, (f.empty() || f[0] & 1) ? 0 : 0x10);
        // Offsets count from the "movi" tag, so the first frame is at 4.
        kit::push_le32(idx, uint32_t(o.size() - movi - 4));
        kit::push_le32(idx, uint32_t(f.size()));
        fourcc(o, "00dc");
        kit::push_le32(o, uint32_t(f.size()));
        o.insert(o.end(), f.begin(), f.end());
        // Chunks start on even offsets. The padding byte is not part of the stored size: a 5-byte
        // frame takes 8 + 6 bytes.
        if (f.size() & 1) o.push_back(0);
    }
    kit::put_le32(&o[movi], uint32_t(o.size() - movi - 4));
    fourcc(o, "idx1");
    kit::push_le32(o, uint32_t(idx.size()));
    o.insert(o.end(), idx.begin(), idx.end());
    kit::put_le32(&o[4], uint32_t(o.size() - 8));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    // Closing is checked as well, because buffered data may fail to reach the disk only then.
    const bool ok = std::fwrite(o.data(), 1, o.size(), f) == o.size();
    return (std::fclose(f) == 0 && ok) ? 0 : -1;
}

bool cinepak_split_stream(const std::vector<uint8_t>& data, std::vector<CinepakSpan>* frames) {
    size_t pos = 0;
    while (pos < data.size()) {
        // Ten bytes must be there before the length is read. Since a length below 10 is refused
        // too, each round moves forward and the loop ends.
        if (data.size() - pos < 10) return false;
        const size_t len = be_u24(&data[pos + 1]);
        if (len < 10 || len > data.size() - pos) return false;
        frames->push_back({pos, len});
        pos += len;
    }
    return true;
}
