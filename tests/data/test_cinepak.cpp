#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/cinepak.h"
#include "kit/cinepak_enc.h"
#include "kit/bytes.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int W = 320, H = 200;

Bytes chunk(uint8_t id, const Bytes& body) {
    Bytes o{id, 0};
    kit::push_be16(o, unsigned(body.size() + 4));
    o.insert(o.end(), body.begin(), body.end());
    return o;
}

Bytes strip(const std::vector<Bytes>& chunks, unsigned top, unsigned bottom, uint8_t id = 0x10) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes o{id, 0};
    kit::push_be16(o, unsigned(body.size() + 12));
    kit::push_be16(o, top);
    kit::push_be16(o, 0);
    kit::push_be16(o, bottom);
    kit::push_be16(o, W);
    o.insert(o.end(), body.begin(), body.end());
    return o;
}

Bytes frame(uint8_t flags, const std::vector<Bytes>& strips, int w = W, int h = H, int count = -1) {
    Bytes o{flags, 0, 0, 0};
    kit::push_be16(o, w);
    kit::push_be16(o, h);
    kit::push_be16(o, count < 0 ? unsigned(strips.size()) : unsigned(count));
    for (const Bytes& s : strips) o.insert(o.end(), s.begin(), s.end());
    o[1] = uint8_t(o.size() >> 16);
    o[2] = uint8_t(o.size() >> 8);
    o[3] = uint8_t(o.size());
    return o;
}

// A colour codebook of the given entries {y0, y1, y2, y3, u, v}.
Bytes book(uint8_t id, const std::vector<std::array<int, 6>>& entries) {
    Bytes b;
    for (const auto& e : entries)
        for (int i = 0; i < ((id & 4) ? 4 : 6); ++i) b.push_back(uint8_t(e[i]));
    return chunk(id, b);
}

// Vectors that paint every block of a strip of the given rows with V1 entry k.
Bytes all_v1(int rows, uint8_t k) { return chunk(0x32, Bytes(size_t(W / 4) * (rows / 4), k)); }

uint32_t px(int y, int u, int v) { return cinepak_yuv_pixel(y, u, v); }

struct Dec {
    CinepakDecoder d{};
    Dec(int w = W, int h = H) { EXPECT_EQ(cinepak_init(&d, w, h), 0); }
    ~Dec() { cinepak_free(&d); }
    int decode(const Bytes& f) { return cinepak_decode(&d, f.data(), f.size()); }
    uint32_t at(int x, int y) const { return d.picture[y * d.width + x]; }
    std::vector<uint32_t> picture() const { return {d.picture, d.picture + size_t(d.width) * d.height}; }
};

TEST(Cinepak, ColourConversionTruncatesHalfUAndClamps) {
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; };
    struct Case {
        int y, u, v;
        uint32_t want;
    } cases[] = {
        {100, 0, 0, rgb(100, 100, 100)},
        {100, 10, -20, rgb(60, 115, 120)},
        {100, -3, 0, rgb(100, 101, 94)},  // trunc(-3 / 2) = -1; flooring would give green 102
        {100, 3, 0, rgb(100, 99, 106)},
        {250, 10, 10, rgb(255, 235, 255)},
        {5, -100, -100, rgb(0, 155, 0)},
        {10, 100, 100, rgb(210, 0, 210)},
    };
    for (const Case& c : cases) EXPECT_EQ(px(c.y, c.u, c.v), c.want) << c.y << " " << c.u << " " << c.v;
}

TEST(Cinepak, EveryChromaPairDrawsAsTheFormulaSays) {
    // Codebook entries are turned into pixels in bulk; check that path against
    // the formula for all 65536 (U, V) pairs with assorted luminances. Frame
    // f holds U = f - 128 and entry k V = k - 128; a 256 x 4 picture of V4
    // blocks shows every entry once.
    Dec dec(256, 4);
    Bytes vectors;
    for (int half = 0; half < 2; ++half) {
        kit::push_be32(vectors, 0xFFFFFFFFu);
        for (int k = 0; k < 128; ++k) vectors.push_back(uint8_t(half * 128 + k));
    }
    for (int f = 0; f < 256; ++f) {
        std::vector<std::array<int, 6>> entries;
        for (int k = 0; k < 256; ++k) entries.push_back({k, 255 - k, (k * 7) & 255, f, f - 128, k - 128});
        Bytes s{0x10, 0};
        const Bytes body = book(0x20, entries), vec = chunk(0x30, vectors);
        kit::push_be16(s, unsigned(12 + body.size() + vec.size()));
        for (unsigned v : {0u, 0u, 4u, 256u}) kit::push_be16(s, v);
        s.insert(s.end(), body.begin(), body.end());
        s.insert(s.end(), vec.begin(), vec.end());
        ASSERT_EQ(dec.decode(frame(0, {s}, 256, 4)), 0);
        for (int k = 0; k < 256; ++k) {
            const int bx = k / 4, quad = k % 4;
            for (int i = 0; i < 4; ++i) {
                const int x = bx * 4 + (quad % 2) * 2 + i % 2, y = (quad / 2) * 2 + i / 2;
                ASSERT_EQ(dec.at(x, y), px(entries[k][i], f - 128, k - 128)) << "U " << f - 128 << " V " << k - 128;
            }
        }
    }
}

TEST(Cinepak, InitRejectsBadSizesAndFreeAcceptsZeroed) {
    CinepakDecoder d{};
    for (auto [w, h] : {std::pair{0, 200}, {320, 0}, {-4, 8}, {322, 200}, {320, 202}})
        EXPECT_EQ(cinepak_init(&d, w, h), -1) << w << "x" << h;
    EXPECT_EQ(d.picture, nullptr);
    cinepak_free(&d);
    cinepak_free(nullptr);
    ASSERT_EQ(cinepak_init(&d, 8, 4), 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(d.picture[i], 0u);
    cinepak_free(&d);
    EXPECT_EQ(d.picture, nullptr);
    EXPECT_EQ(d.width, 0);
}

TEST(Cinepak, V1AndV4BlockLayout) {
    Dec dec;
    // V1 entry 0: four different grey levels, each doubled into a 2x2 square.
    // V4 entries 1..4: quads; the block at x = 4 uses them as TL, TR, BL, BR.
    const Bytes v1 = book(0x22, {{10, 20, 30, 40, 0, 0}});
    const Bytes v4 = book(0x20, {{0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 0, 0}, {5, 6, 7, 8, 0, 0}, {9, 10, 11, 12, 0, 0}, {13, 14, 15, 16, 0, 0}});
    Bytes vec;
    kit::push_be32(vec, 0x40000000);  // block 0 V1, block 1 V4, the rest V1
    vec.push_back(0);
    vec.insert(vec.end(), {1, 2, 3, 4});
    vec.resize(vec.size() + W / 4 - 2, 0);
    ASSERT_EQ(dec.decode(frame(0, {strip({v1, v4, chunk(0x30, vec)}, 0, 4)})), CINEPAK_ERR_DATA)
        << "only the first 32 flag bits were given";
    const int v1_want[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    const int v4_want[4][4] = {{1, 2, 5, 6}, {3, 4, 7, 8}, {9, 10, 13, 14}, {11, 12, 15, 16}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dec.at(x, y), px(v1_want[y][x], 0, 0)) << x << "," << y;
            EXPECT_EQ(dec.at(4 + x, y), px(v4_want[y][x], 0, 0)) << x << "," << y;
        }
}

TEST(Cinepak, HeaderErrorsLeavePictureUnchanged) {
    Dec dec;
    const Bytes good = frame(0, {strip({book(0x22, {{90, 90, 90, 90, 5, 5}}), all_v1(H, 0)}, 0, H)});
    ASSERT_EQ(dec.decode(good), 0);
    const auto before = dec.picture();
    const Bytes red = frame(0, {strip({book(0x22, {{10, 10, 10, 10, 60, 0}}), all_v1(H, 0)}, 0, H)});
    struct Case {
        const char* what;
        Bytes f;
        int want;
    } cases[] = {
        {"nine bytes", Bytes(red.begin(), red.begin() + 9), CINEPAK_ERR_SHORT},
        {"taller frame", frame(0, {strip({book(0x22, {{1, 1, 1, 1, 0, 0}}), all_v1(H, 0)}, 0, 240)}, W, 240), CINEPAK_ERR_SIZE},
        {"narrower frame", frame(0, {}, 160, H, 1), CINEPAK_ERR_SIZE},
        {"no strips", frame(0, {}, W, H, 0), CINEPAK_ERR_SIZE},
        {"33 strips", frame(0, {}, W, H, 33), CINEPAK_ERR_SIZE},
        {"strip missing", frame(0, {}, W, H, 1), CINEPAK_ERR_STRIPS},
        {"bad strip id", frame(0, {strip({}, 0, H, 0x12)}), CINEPAK_ERR_STRIPS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dec.decode(c.f), c.want) << c.what;
        EXPECT_EQ(dec.picture(), before) << c.what;
    }
}

TEST(Cinepak, ChunkAndDataErrorsKeepWhatWasDecoded) {
    const Bytes grey_book = book(0x22, {{50, 50, 50, 50, 0, 0}});
    Bytes half_vectors(size_t(W / 4) * 10, 0);  // 10 of 50 block rows
    Bytes selective_cut = chunk(0x23, {0x80, 0x00});
    Bytes partial_entry = chunk(0x22, {1, 2, 3, 4, 5});
    Bytes bad_size{0x22, 0, 0, 3};
    Bytes past_strip{0x32, 0, 0x10, 0};
    Bytes intra_cut;  // flag word says V4 but only three indices follow
    kit::push_be32(intra_cut, 0x80000000);
    intra_cut.insert(intra_cut.end(), {0, 0, 0});
    // The same cut with a bright V4 book and another chunk after it in the
    // strip: a fourth index read past the chunk would draw the block.
    std::vector<std::array<int, 6>> bright(256, {200, 200, 200, 200, 0, 0});
    Bytes cut_before_chunk = book(0x20, bright);
    for (const Bytes& b : {chunk(0x30, intra_cut), chunk(0x40, Bytes(64, 7))})
        cut_before_chunk.insert(cut_before_chunk.end(), b.begin(), b.end());
    struct Case {
        const char* what;
        Bytes strip_after_book;
        int want;
        int drawn_rows;
    } cases[] = {
        {"vectors run out", chunk(0x32, half_vectors), CINEPAK_ERR_DATA, 40},
        {"V4 indices cut", chunk(0x30, intra_cut), CINEPAK_ERR_DATA, 0},
        {"V4 indices cut before another chunk", cut_before_chunk, CINEPAK_ERR_DATA, 0},
        {"inter flags missing", chunk(0x31, {}), CINEPAK_ERR_DATA, 0},
        {"selective flags cut", selective_cut, CINEPAK_ERR_DATA, 0},
        {"partial codebook entry", partial_entry, CINEPAK_ERR_DATA, 0},
        {"chunk size below 4", bad_size, CINEPAK_ERR_CHUNK, 0},
        {"chunk past its strip", past_strip, CINEPAK_ERR_CHUNK, 0},
    };
    for (const Case& c : cases) {
        Dec dec;
        Bytes s = strip({grey_book, c.strip_after_book}, 0, H);
        EXPECT_EQ(dec.decode(frame(0, {s})), c.want) << c.what;
        for (int y : {0, 39, 40, 199})
            EXPECT_EQ(dec.at(0, y), y < c.drawn_rows ? px(50, 0, 0) : 0u) << c.what << " row " << y;
    }
}

// Small pictures whose strips end inside a flag byte: codebooks and vectors
// of every kind, their bits dense or sparse, at every length, give a
// checking decoder the drawing decoder's result.
TEST(Cinepak, CheckingMatchesDrawingAtEveryLength) {
    constexpr int w = 20, h = 12;  // five blocks a row, three rows
    std::mt19937 rng(5);
    auto bits = [&](size_t n, unsigned ones_in_8) {
        Bytes b(n);
        for (uint8_t& x : b)
            for (int k = 0; k < 8; ++k) x = uint8_t(x << 1 | (rng() % 8 < ones_in_8));
        return b;
    };
    Dec drawing(w, h), checking(w, h);
    checking.d.check_only = 1;
    int results[6] = {};
    for (unsigned ones : {1u, 4u, 7u})
        for (int round = 0; round < 8; ++round)
            for (size_t len = 0; len <= 48; ++len) {
                const uint8_t book_id = uint8_t(0x20 + round % 8), vector_id = uint8_t(0x30 + round % 3);
                const Bytes data = bits(len, ones);
                // A codebook of this length, then vectors of this length in
                // strips of one and two block rows.
                for (const Bytes& f : {frame(1, {strip({chunk(book_id, data)}, 0, h)}, w, h),
                                       frame(0, {strip({chunk(vector_id, data)}, 0, 4),
                                                 strip({chunk(vector_id, data)}, 4, 12)}, w, h)}) {
                    const int want = drawing.decode(f);
                    ASSERT_EQ(checking.decode(f), want) << "ones " << ones << " round " << round << " length " << len;
                    results[-want]++;
                }
            }
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[-CINEPAK_ERR_DATA], 0);
}

TEST(Cinepak, StripsStackFromTheTop) {
    // Strip heights come from bottom - top; a non-positive height or one
    // passing the bottom takes all remaining rows.
    struct Case {
        unsigned top1, bottom1, top2, bottom2;
        int split;  // first row of strip 2
    } cases[] = {
        {0, 100, 0, 100, 100},    // relative positions
        {0, 60, 60, 200, 60},     // absolute positions
        {40, 80, 7, 7, 40},       // strip 1 is 40 rows although it says top 40; strip 2 empty -> rest
        {0, 120, 150, 100, 120},  // strip 2 bottom above top -> rest
        {0, 0, 0, 50, 200},       // strip 1 covers everything; strip 2 draws nothing
        {0, 300, 0, 10, 200},     // past the bottom -> rest
    };
    for (const Case& c : cases) {
        Dec dec;
        const Bytes b1 = book(0x22, {{10, 10, 10, 10, 0, 0}});
        const Bytes b2 = book(0x22, {{200, 200, 200, 200, 0, 0}});
        const Bytes f = frame(1, {strip({b1, all_v1(H, 0)}, c.top1, c.bottom1),
                                  strip({b2, all_v1(H, 0)}, c.top2, c.bottom2)});
        int r = dec.decode(f);
        EXPECT_TRUE(r == 0 || r == CINEPAK_ERR_DATA) << r;  // only as many vectors as the strip needs are read
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(dec.at(317, y), px(y < c.split ? 10 : 200, 0, 0)) << "split " << c.split << " row " << y;
    }
}

TEST(Cinepak, BlocksReachingPastThePictureAreNotDrawn) {
    // A strip of 6 rows draws two block rows (0-7); the next strip starts at
    // row 6 and repaints from there. Its block at row 198 would reach row
    // 201, so it is not visited: rows 198 and 199 are never drawn.
    Dec dec;
    const Bytes b1 = book(0x22, {{10, 10, 10, 10, 0, 0}});
    const Bytes b2 = book(0x22, {{200, 200, 200, 200, 0, 0}});
    ASSERT_EQ(dec.decode(frame(1, {strip({b1, all_v1(8, 0)}, 0, 6), strip({b2, all_v1(192, 0)}, 0, 194)})), 0);
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(dec.at(100, y), y < 6 ? px(10, 0, 0) : y < 198 ? px(200, 0, 0) : 0u) << "row " << y;
}

TEST(Cinepak, CodebooksInheritedFromPreviousStripUnlessFlagged) {
    const Bytes b1 = book(0x22, {{10, 10, 10, 10, 0, 0}, {20, 20, 20, 20, 0, 0}});
    // Strip 2 changes only entry 1 through a selective update.
    Bytes sel;
    kit::push_be32(sel, 0x40000000);
    sel.insert(sel.end(), {99, 99, 99, 99, 0, 0});
    auto two_strips = [&](uint8_t flags) {
        return frame(flags, {strip({b1, all_v1(100, 0)}, 0, 100),
                             strip({chunk(0x23, sel), chunk(0x32, Bytes(80 * 25, 0)), }, 0, 100)});
    };
    {
        Dec dec;
        ASSERT_EQ(dec.decode(two_strips(0)), 0);
        EXPECT_EQ(dec.at(0, 150), px(10, 0, 0)) << "strip 2 starts with strip 1's entry 0";
        // Strip 2's own books now hold entry 1 = 99 over strip 1's books.
        const Bytes uses_entry1 = frame(1, {strip({}, 0, 100), strip({all_v1(100, 1)}, 0, 100)});
        ASSERT_EQ(dec.decode(uses_entry1), 0);
        EXPECT_EQ(dec.at(0, 150), px(99, 0, 0));
        EXPECT_EQ(dec.at(0, 50), px(10, 0, 0)) << "strip 1 untouched";
    }
    {
        Dec dec;
        ASSERT_EQ(dec.decode(two_strips(1)), 0);
        EXPECT_EQ(dec.at(0, 150), px(0, 0, 0)) << "strip 2 keeps its own (empty) books";
    }
}

TEST(Cinepak, GreyscaleBooksDrawGreyUntilAColourBookArrives) {
    Dec dec;
    // A colour V1 book, then a greyscale V4 book: V1 blocks drawn after it
    // show only the luminance of their (colour) entries.
    const Bytes colour = book(0x22, {{100, 100, 100, 100, 20, -20}});
    const Bytes grey4 = book(0x24, {{1, 2, 3, 4, 0, 0}});
    ASSERT_EQ(dec.decode(frame(0, {strip({colour, grey4, all_v1(H, 0)}, 0, H)})), 0);
    EXPECT_EQ(dec.at(0, 0), 0x646464u);
    EXPECT_EQ(dec.d.grey, 1);
    // Vectors of the next frame still draw grey; then a colour book switches back.
    ASSERT_EQ(dec.decode(frame(1, {strip({all_v1(H, 0)}, 0, H, 0x11)})), 0);
    EXPECT_EQ(dec.at(0, 0), 0x646464u);
    const Bytes colour_v4 = book(0x20, {{1, 2, 3, 4, 0, 0}});
    ASSERT_EQ(dec.decode(frame(1, {strip({colour_v4, all_v1(H, 0)}, 0, H, 0x11)})), 0);
    EXPECT_EQ(dec.d.grey, 0);
    EXPECT_EQ(dec.at(0, 0), px(100, 20, -20));
    EXPECT_NE(dec.at(0, 0), 0x646464u);
}

TEST(Cinepak, InterSkipsAndSkippedChunkIds) {
    Dec dec;
    ASSERT_EQ(dec.decode(frame(0, {strip({book(0x22, {{70, 80, 90, 100, 3, -4}}), all_v1(H, 0)}, 0, H)})), 0);
    const auto before = dec.picture();
    // All "coded" bits clear: nothing changes.
    Bytes none;
    for (int i = 0; i < 4000 / 32 + 1; ++i) kit::push_be32(none, 0);
    ASSERT_EQ(dec.decode(frame(1, {strip({chunk(0x31, none)}, 0, H, 0x11)})), 0);
    EXPECT_EQ(dec.picture(), before);
    // Unknown chunks (0x28 and above, below 0x20) are passed over, even when
    // their bodies look like codebooks; then block 1 is coded V1 (bits 0 10).
    Bytes one;
    kit::push_be32(one, 0x40000000);
    one.push_back(0);
    for (int i = 0; i < 4000 / 32; ++i) kit::push_be32(one, 0);
    const Bytes junk(6, 0xEE);
    const Bytes f = frame(1, {strip({chunk(0x28, junk), chunk(0x10, junk), chunk(0x40, junk),
                                     book(0x22, {{5, 5, 5, 5, 0, 0}}), chunk(0x31, one)},
                                    0, H, 0x11)});
    ASSERT_EQ(dec.decode(f), 0);
    EXPECT_EQ(dec.at(0, 0), before[0]);
    EXPECT_EQ(dec.at(4, 0), px(5, 0, 0));
    EXPECT_EQ(dec.at(8, 0), before[8]);
}

// ---- streams from real encoders ----

const std::vector<std::string> kFfmpegPaths = {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"};

// ffmpeg's path, "" when it is missing (bft::need_tool looks the same way).
std::string ffmpeg_path() {
    for (const std::string& p : kFfmpegPaths)
        if (bft::is_program(p)) return p;
    return bft::on_path("ffmpeg");
}

// Frames of a file of concatenated Cinepak frames.
std::vector<Bytes> split_frames(const Bytes& data) {
    std::vector<CinepakSpan> spans;
    cinepak_split_stream(data, &spans);
    std::vector<Bytes> frames;
    for (const CinepakSpan& f : spans)
        frames.emplace_back(data.begin() + long(f.offset), data.begin() + long(f.offset + f.len));
    return frames;
}

// Our decode of every frame as RGB24, the format ffmpeg writes.
Bytes decode_rgb(const std::vector<Bytes>& frames) {
    Dec dec;
    Bytes rgb;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(dec.decode(frames[i]), 0) << "frame " << i;
        for (uint32_t p : dec.picture()) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    }
    return rgb;
}

Bytes ffmpeg_rgb(const std::string& ffmpeg, const std::string& avi, const std::string& out) {
    auto r = bft::run(ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    EXPECT_EQ(r.status, 0) << r.err;
    return bft::read_file(out);
}

TEST(CinepakStreams, MatchFfmpegOnItsOwnEncoderOutput) {
    const std::string ffmpeg = bft::need_tool("ffmpeg", kFfmpegPaths);
    if (ffmpeg.empty()) return;
    bft::TempDir dir;
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> options;
    } cases[] = {
        {"one strip", "testsrc2=size=320x200:rate=15", {"-max_strips", "1"}},
        {"32 strips", "testsrc2=size=320x200:rate=15", {"-min_strips", "32", "-max_strips", "32"}},
        {"adaptive strips", "mandelbrot=size=320x200:rate=15", {"-min_strips", "2", "-max_strips", "3", "-max_extra_cb_iterations", "0"}},
        {"empty books skipped", "testsrc2=size=320x200:rate=15", {"-min_strips", "5", "-max_strips", "5", "-skip_empty_cb", "1"}},
        {"noise", "nullsrc=size=320x200:rate=15,geq=lum='random(1)*255':cb='128+40*sin(X/7)':cr='128+40*cos(Y/5)'", {"-min_strips", "4", "-max_strips", "4"}},
        {"greyscale", "mandelbrot=size=320x200:rate=15", {"-pix_fmt", "gray", "-min_strips", "6", "-max_strips", "6", "-skip_empty_cb", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avi = dir / "clip.avi", cvid = dir / "clip.cvid";
        std::vector<std::string> args = {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", c.source, "-frames:v", "6", "-c:v", "cinepak"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(avi);
        auto r = bft::run(ffmpeg, args);
        ASSERT_EQ(r.status, 0) << r.err;
        r = bft::run(ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-i", avi, "-c:v", "copy", "-f", "rawvideo", cvid});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto frames = split_frames(bft::read_file(cvid));
        ASSERT_EQ(frames.size(), 6u);
        const Bytes want = ffmpeg_rgb(ffmpeg, avi, dir / "ref.rgb");
        const Bytes got = decode_rgb(frames);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
    }
}

TEST(CinepakStreams, DecodeCommandWritesRgbAndBenchmarks) {
    const std::string tool = bft::program_file(std::string(BF_TOOLS_DIR) + "/cvid_decode");
    ASSERT_TRUE(bft::file_exists(tool)) << "cvid_decode is built with this test program";
    bft::TempDir dir;
    CinepakEncOptions opt;
    opt.strips = 2;
    CinepakEncoder enc{};
    ASSERT_EQ(cinepak_enc_init(&enc, W, H, &opt), 0);
    std::vector<Bytes> frames(3);
    Bytes file;
    for (int t = 0; t < 3; ++t) {
        std::vector<uint32_t> p(size_t(W) * H);
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint32_t(i * 2654435761u) >> (8 + t);
        ASSERT_EQ(cinepak_enc_frame(&enc, p.data(), 0, &frames[t]), 0);
        file.insert(file.end(), frames[t].begin(), frames[t].end());
    }
    cinepak_enc_free(&enc);
    ASSERT_TRUE(bft::write_file(dir / "in.cvid", file));
    auto r = bft::run(tool, {dir / "in.cvid", dir / "out.rgb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(bft::read_file(dir / "out.rgb") == decode_rgb(frames));
    r = bft::run(tool, {"--bench", "2", dir / "in.cvid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames/s"), std::string::npos) << r.out;
    file.resize(file.size() - 5);  // the last frame's length now runs past the end
    ASSERT_TRUE(bft::write_file(dir / "cut.cvid", file));
    r = bft::run(tool, {dir / "cut.cvid", dir / "cut.rgb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad frame length after frame 2"), std::string::npos) << r.err;
    EXPECT_EQ(bft::read_file(dir / "cut.rgb").size(), size_t(2) * W * H * 3);
}

// A moving scene: a gradient background with a drifting disc and a static bar.
std::vector<uint32_t> scene(int t) {
    std::vector<uint32_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t r = uint32_t(x * 255 / W), g = uint32_t(y * 255 / H), b = 90;
            const int dx = x - (60 + 9 * t), dy = y - 100;
            if (dx * dx + dy * dy < 900) r = 250, g = 220 - 5 * t, b = 30;
            if (y >= 150 && y < 170 && x >= 40 && x < 280) r = g = b = 240;
            p[size_t(y) * W + x] = r << 16 | g << 8 | b;
        }
    return p;
}

double psnr(const std::vector<uint32_t>& a, const uint32_t* b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s : {0, 8, 16}) {
            const double d = double(a[i] >> s & 255) - double(b[i] >> s & 255);
            se += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 * 3 * a.size() / std::max(se, 1.0));
}

std::vector<int> chunk_ids(const Bytes& f) {
    std::vector<int> ids;
    const int strips = f[8] << 8 | f[9];
    size_t p = 10;
    for (int s = 0; s < strips; ++s) {
        const size_t size = f[p + 2] << 8 | f[p + 3];
        for (size_t q = p + 12; q + 4 <= p + size; q += f[q + 2] << 8 | f[q + 3]) ids.push_back(f[q]);
        p += size;
    }
    return ids;
}

TEST(CinepakStreams, OwnEncoderDecodesAlikeHereAndInFfmpeg) {
    const std::string ffmpeg = ffmpeg_path();
    bft::TempDir dir;
    struct Case {
        const char* name;
        CinepakEncOptions opt;
        std::vector<int> ids_in_inter;  // chunk ids the second frame must contain
        double min_psnr;
    } cases[] = {
        {"one strip", {.strips = 1}, {0x31}, 30},
        {"several strips, k-means", {.strips = 7, .kmeans_passes = 2}, {0x31}, 30},
        {"greyscale", {.strips = 3, .grey = 1}, {0x31}, 0},
        {"selective books", {.strips = 2, .selective = 1}, {0x21, 0x31}, 30},
        {"V1 only, keyframes", {.strips = 4, .v1_only = 1, .keyframe_interval = 2}, {0x22, 0x31}, 24},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CinepakEncoder enc{};
        ASSERT_EQ(cinepak_enc_init(&enc, W, H, &c.opt), 0);
        std::vector<Bytes> frames(6);
        Dec dec;
        for (int t = 0; t < 6; ++t) {
            const auto src = scene(t);
            ASSERT_EQ(cinepak_enc_frame(&enc, src.data(), 0, &frames[t]), 0);
            ASSERT_EQ(dec.decode(frames[t]), 0);
            if (c.min_psnr > 0) {
                EXPECT_GT(psnr(src, dec.d.picture), c.min_psnr) << "frame " << t;
            }
        }
        cinepak_enc_free(&enc);
        EXPECT_EQ(frames[0][0], 0) << "the first frame is intra";
        if (c.opt.keyframe_interval == 2) {
            EXPECT_EQ(chunk_ids(frames[2]).back(), 0x32);
        }
        const auto ids = chunk_ids(frames[1]);
        for (int id : c.ids_in_inter) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
        if (c.opt.grey) {
            for (int id : chunk_ids(frames[0])) EXPECT_TRUE(id >= 0x30 || (id & 4)) << std::hex << id;
            for (uint32_t p : dec.picture()) ASSERT_EQ(p, (p & 255) * 0x010101u);
        }
        EXPECT_LT(frames[1].size() * 3, frames[0].size()) << "inter frames keep the unchanged background";
        if (ffmpeg.empty()) continue;
        ASSERT_EQ(cinepak_write_avi(dir / "own.avi", frames, W, H, 15), 0);
        EXPECT_TRUE(ffmpeg_rgb(ffmpeg, dir / "own.avi", dir / "own.rgb") == decode_rgb(frames));
    }
    // Only our own decode was checked.
    if (ffmpeg.empty()) bft::need_tool("ffmpeg", kFfmpegPaths);
}

// Four encoded frames (three strips; then selective greyscale books), and
// each one's truncations and byte flips handed to fn as exact-size copies,
// so that ASan sees overreads; len is the cut's length, or 0 for a flip.
void damaged_frames(const std::function<void(const Bytes&, size_t len)>& fn) {
    CinepakEncOptions opt;
    opt.strips = 3;
    CinepakEncoder enc{};
    ASSERT_EQ(cinepak_enc_init(&enc, W, H, &opt), 0);
    std::vector<Bytes> frames(2);
    for (int t = 0; t < 2; ++t) ASSERT_EQ(cinepak_enc_frame(&enc, scene(t).data(), 0, &frames[t]), 0);
    CinepakEncOptions sel = opt;
    sel.selective = sel.grey = 1;
    ASSERT_EQ(cinepak_enc_init(&enc, W, H, &sel), 0);
    frames.resize(4);
    for (int t = 0; t < 2; ++t) ASSERT_EQ(cinepak_enc_frame(&enc, scene(t * 3).data(), 0, &frames[2 + t]), 0);
    cinepak_enc_free(&enc);

    std::mt19937 rng(7);
    for (const Bytes& f : frames) {
        for (size_t len = 0; len < f.size(); len += 1 + len / 16) fn(Bytes(f.begin(), f.begin() + len), len);
        fn(f, f.size());
        for (int round = 0; round < 300; ++round) {
            Bytes bad = f;
            for (int k = 0; k < 1 + round % 4; ++k) bad[rng() % bad.size()] ^= uint8_t(1 << (rng() % 8));
            fn(bad, 0);
        }
    }
}

TEST(CinepakStreams, DamagedFramesNeverCrash) {
    // Any result code, but only the picture is written and nothing outside
    // the frame is read.
    Dec dec;
    damaged_frames([&](const Bytes& f, size_t len) {
        const int r = dec.decode(f);
        EXPECT_LE(r, 0);
        if (f.size() < 10) {
            EXPECT_EQ(r, CINEPAK_ERR_SHORT) << len;
        }
    });
}

// A checking decoder gives every frame, whole or damaged, the result a
// drawing one gives, and its picture stays black.
TEST(CinepakStreams, CheckingOnlyGivesTheDrawingResults) {
    Dec drawing, checking;
    checking.d.check_only = 1;
    int frames = 0, failed = 0;
    damaged_frames([&](const Bytes& f, size_t len) {
        const int want = drawing.decode(f);
        ASSERT_EQ(checking.decode(f), want) << "frame " << frames << " cut at " << len;
        frames++;
        failed += want != 0;
    });
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, frames);
    const std::vector<uint32_t> pic = checking.picture();
    EXPECT_TRUE(std::all_of(pic.begin(), pic.end(), [](uint32_t p) { return p == 0; }));
    EXPECT_EQ(cinepak_restart(&checking.d), 0);
    EXPECT_EQ(checking.d.check_only, 1);
}

}  // namespace
