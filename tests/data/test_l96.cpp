// The L96 reader against archives made by the kit's writer: opening by any
// letter case, header and table validation, the segment index in its two
// layouts, assembled groups, chunk scanning and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "data/diag.h"
#include "data/l96.h"
#include "kit/l96_writer.h"
#include "support/testutil.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// ---- Archives held in memory, served through the replaceable open function ----

struct MemFile {
    std::vector<uint8_t> bytes;
    // When false, mem_open leaves the size callback null, so the reader has no file size to judge
    // the header's counts against.
    bool known_size = true;
};
// Open handles point straight at the entries here. Adding other names leaves those pointers valid,
// since map nodes do not move, but adding the same name again changes the bytes under an open
// handle, and clearing the map leaves it dangling.
std::map<std::string, MemFile> g_mem;
// Opens minus closes. Tests compare it with 0 after a failed open or a close, which is how a
// leaked handle shows up.
int g_open_handles = 0;

struct MemHandle {
    const MemFile* file;
};

// Reads the exact range or fails; there is no partial read. The length is compared with what
// remains after off, because off + len could wrap for a huge offset. With 100 bytes, off 90 and
// len 10 succeed, while len 11 exceeds the remaining 10 and returns -1.
int mem_read_at(void* h, uint64_t off, void* buf, size_t len) {
    const auto& b = static_cast<MemHandle*>(h)->file->bytes;
    if (off > b.size() || len > b.size() - off) return -1;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (len) std::memcpy(buf, b.data() + off, len);
    return 0;
}
uint64_t mem_size(void* h) { return static_cast<MemHandle*>(h)->file->bytes.size(); }
void mem_close(void* h) {
    delete static_cast<MemHandle*>(h);
    g_open_handles--;
}
// Looks the name up exactly, with no folding of letter case. An unknown name returns -1 and leaves
// ops untouched; otherwise the new handle belongs to whoever calls ops->close, which deletes it
// and lowers the count.
int mem_open(const char* path, FileOps* ops) {
    auto it = g_mem.find(path);
    if (it == g_mem.end()) return -1;
    ops->handle = new MemHandle{&it->second};
    ops->read_at = mem_read_at;
    ops->size = it->second.known_size ? mem_size : nullptr;
    ops->close = mem_close;
    g_open_handles++;
    return 0;
}

// Installs mem_open for one test and restores the default afterwards.
struct MemFiles {
    // The map and the counter are reset before the function is installed, so archives or handles
    // left by an earlier test cannot affect this one. Declare it before the L96File records that
    // read from it.
    MemFiles() {
        g_mem.clear();
        g_open_handles = 0;
        l96_set_open_fn(mem_open);
    }
    ~MemFiles() {
        // Passing null puts the default disk opener back, which the tests that use real folders
        // depend on.
        l96_set_open_fn(nullptr);
        g_mem.clear();
    }
    // Adding a name again replaces its bytes, which lets a loop reuse one name for many damaged
    // variants. Close the archive first, since an open handle would see the new bytes.
    void add(const std::string& name, std::vector<uint8_t> bytes, bool known_size = true) {
        g_mem[name] = MemFile{std::move(bytes), known_size};
    }
};

// The state of a record that owns nothing, expected after a failed open as well as after a close.
// It shows that no table pointer or count survives from a half-finished open.
void expect_zero(const L96File& f) {
    EXPECT_EQ(f.ops.handle, nullptr);
    EXPECT_EQ(f.ops.read_at, nullptr);
    EXPECT_EQ(f.exits, nullptr);
    EXPECT_EQ(f.group_table, nullptr);
    EXPECT_EQ(f.segments, nullptr);
    EXPECT_EQ(f.segment_count, 0u);
    EXPECT_EQ(f.group_count, 0u);
    EXPECT_EQ(f.exit_count, 0u);
    EXPECT_EQ(f.version, 0u);
    EXPECT_EQ(f.name[0], 0);
}

// The same rule for a group: a failed read and a free both leave no data, no chunks and no part
// pointers, so the buffer can be passed to the next read.
void expect_zero(const GroupBuffer& g) {
    EXPECT_EQ(g.data, nullptr);
    EXPECT_EQ(g.size, 0u);
    EXPECT_EQ(g.chunks, 0);
    EXPECT_EQ(g.assembled, 0);
    for (int p = 0; p < L96_PARTS; p++) {
        EXPECT_EQ(g.part[p], nullptr);
        EXPECT_EQ(g.part_len[p], 0u);
    }
}

// A group whose audio is all `tag` and whose chunks carry `tag` in their frames,
// so that a read-back shows which group arrived.
L96Group tagged_group(uint8_t tag, int ticks = 5) {
    L96Group g;
    std::vector<L96Chunk> chunks(static_cast<size_t>(ticks));
    for (int i = 0; i < ticks; i++) {
        // Frame lengths grow by 8 per tick, so five ticks give 40, 48, 56, 64 and 72 bytes. Chunks
        // swapped or cut at the wrong place therefore show up in the length check, and the
        // alternating 0 and 1 cover both frame flag values the reader accepts.
        chunks[size_t(i)].frame = l96w_stub_frame(40 + 8 * uint32_t(i), uint8_t(i & 1), tag);
        chunks[size_t(i)].camera = {tag, i, -1, -2, -3, -4, -5};
        chunks[size_t(i)].flags = uint32_t(i);
    }
    g.video = l96w_video(chunks);
    // 14700 bytes need eight 2048-byte sectors, as seven hold just 14336. Several tests count on
    // this size. The foreground gets the inverted tag so that it cannot be mistaken for audio.
    g.audio.assign(14700, tag);
    g.foreground.assign(100, uint8_t(tag ^ 0xFF));
    return g;
}

// Counterpart of tagged_group: pass the same tag and tick count. A failed ASSERT here ends this
// helper and not the test that called it.
void expect_group_is(const GroupBuffer& b, uint8_t tag, int ticks = 5) {
    ASSERT_NE(b.data, nullptr);
    // Part lengths are whole sectors, so the audio part is longer than the 14700 bytes written and
    // only that many are compared.
    ASSERT_GE(b.part_len[L96_PART_AUDIO], 14700u);
    EXPECT_TRUE(std::all_of(b.part[L96_PART_AUDIO], b.part[L96_PART_AUDIO] + 14700, [&](uint8_t v) { return v == tag; }));
    EXPECT_EQ(b.part[L96_PART_FG][0], uint8_t(tag ^ 0xFF));
    ASSERT_EQ(b.chunks, ticks);
    for (int i = 0; i < ticks; i++) {
        EXPECT_EQ(b.chunk_len[i], 40 + 8 * uint32_t(i));
        EXPECT_EQ(b.chunk_frame[i], b.chunk_header[i] + L96_CHUNK_HEADER);
        // The header bytes follow from the camera values in tagged_group: seven four-byte values
        // start at byte 4, so the tag is at 4, the tick number at 8, and the chunk's flags come
        // after them at 4 + 7 * 4 = 32.
        EXPECT_EQ(b.chunk_header[i][4], tag);
        EXPECT_EQ(b.chunk_header[i][8], i);
        EXPECT_EQ(b.chunk_header[i][32], i);
        EXPECT_EQ(b.chunk_frame[i][4], tag);
    }
}

// The base archive for many tests, with four groups in all: segment 0 has type 1 and groups tagged
// 1 to 3, and segment 1 has type 0 and one group tagged 9 with two ticks. The exit LEVEL011 is
// exactly eight characters, which tests a name field with no room for a terminator.
L96Builder two_segment_archive() {
    L96Builder b;
    b.name = "LEVEL07";
    b.exits = {"SUCCESS", "LEVEL011"};
    for (int i = 0; i < 768; i++) b.palette[size_t(i)] = uint8_t(i * 7);
    L96Segment& s0 = b.add_segment(1);
    for (uint8_t t = 1; t <= 3; t++) s0.groups.push_back(tagged_group(t));
    s0.rec.next = 1;
    L96Segment& s1 = b.add_segment(0);
    s1.groups.push_back(tagged_group(9, 2));
    s1.rec.next = -1;
    return b;
}

// Expects the open to fail and hands back what it printed, so that the caller can compare the
// whole text, including an empty one for failures that are meant to be silent. The record must
// come out empty as well.
std::string open_error(const std::string& path) {
    L96File f;
    CaptureStderr();
    int rc = l96_open(&f, path.c_str());
    std::string err = GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    expect_zero(f);
    return err;
}

// ---- Opening paths ----

TEST(L96Path, FindsFilesIgnoringLetterCase) {
    bft::TempDir dir;
    std::filesystem::create_directories(dir / "CD1");
    L96Builder b = two_segment_archive();
    // The name stored inside the archive tells afterwards which of the files was opened, however
    // its path was spelled.
    b.name = "LOGOS";
    ASSERT_TRUE(b.write(dir / "LOGOS.L96"));
    b.name = "LEVEL01";
    ASSERT_TRUE(b.write(dir / "CD1/LEVEL01.L96"));

    // The rows that must not open include a folder, a name with its last letter missing, an empty
    // path, one component of 256 characters and one of 1100, so that overlong paths fail like
    // missing files.
    struct Case {
        std::string path;
        const char* name;  // null: must not open
    } cases[] = {
        {dir / "LOGOS.L96", "LOGOS"},
        {dir / "LOGOS.l96", "LOGOS"},
        {dir / "logos.l96", "LOGOS"},
        {dir / "cd1/Level01.L96", "LEVEL01"},
        {dir / "cd1//level01.l96", "LEVEL01"},
        {dir / "Cd1/./LEVEL01.L96", "LEVEL01"},
        {dir / "cd2/LEVEL01.L96", nullptr},
        {dir / "LOGOS.L9", nullptr},
        {dir / "cd1", nullptr},
        {dir / (std::string(256, 'a') + "/LOGOS.L96"), nullptr},
        {dir / std::string(1100, 'b'), nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // l96_exists and l96_open have to agree on each path, as callers may ask the first before
        // using the second.
        EXPECT_EQ(l96_exists(c.path.c_str()), c.name ? 1 : 0);
        L96File f;
        CaptureStderr();
        int rc = l96_open(&f, c.path.c_str());
        std::string err = GetCapturedStderr();
        if (c.name) {
            ASSERT_EQ(rc, 0) << err;
            EXPECT_STREQ(f.name, c.name);
            l96_close(&f);
        } else {
            EXPECT_EQ(rc, -1);
            // The message quotes the path as it was asked for, not a partly matched spelling from
            // the disk.
            EXPECT_EQ(err, "l96: cannot open " + c.path + "\n");
        }
    }
}

TEST(L96Path, RelativePathsResolveFromTheCurrentFolder) {
    bft::TempDir dir;
    std::filesystem::create_directories(dir / "Cd3");
    L96Builder b = two_segment_archive();
    b.name = "EPILOG";
    ASSERT_TRUE(b.write(dir / "Cd3/Epilog.L96"));
    const std::filesystem::path old = std::filesystem::current_path();
    // The current folder belongs to the whole process, so the results are stored and the old
    // folder is put back before anything is checked. Later tests then do not start in a temporary
    // folder.
    std::filesystem::current_path(dir.path);
    int found = l96_exists("CD3/EPILOG.L96");
    int found_dotted = l96_exists("./cd3/epilog.l96");
    int missing = l96_exists("CD3/INTRO.L96");
    std::filesystem::current_path(old);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(found_dotted, 1);
    EXPECT_EQ(missing, 0);
}

TEST(L96Path, ExactNamePreferredOverOtherCase) {
    L96Builder b = two_segment_archive();
    // Made in both orders so that the listing order cannot decide the result.
    for (bool upper_first : {false, true}) {
        SCOPED_TRACE(upper_first);
        bft::TempDir dir;
        // On a file system that folds letter case the paired files would overwrite each other, and
        // there would be no choice left to test.
        if (bft::folds_case(dir.path)) GTEST_SKIP() << "names that differ only in case are one file here";
        std::filesystem::create_directories(dir / "CD2");
        std::filesystem::create_directories(dir / "cd1");
        std::filesystem::create_directories(dir / "CD1");
        std::vector<std::pair<std::string, const char*>> files = {
            {"CD2/intro.l96", "lower"}, {"CD2/INTRO.L96", "UPPER"},
            {"cd1/x.l96", "cd1"}, {"CD1/x.l96", "CD1"}};
        // Swaps the creation order within each pair and leaves the two pairs where they are.
        if (upper_first) std::swap(files[0], files[1]), std::swap(files[2], files[3]);
        for (auto& [path, name] : files) {
            b.name = name;
            ASSERT_TRUE(b.write(dir / path));
        }
        // The preference holds for each path component separately. For cd2/INTRO.L96 the folder
        // matches by folding but the file name matches exactly, so UPPER wins; for cd1/X.L96 the
        // exact folder decides although the file name needs folding. Where neither spelling is
        // exact, the open must still succeed, with either file.
        struct Case {
            const char* path;
            const char* name;  // null: either candidate
        } cases[] = {
            {"cd2/INTRO.L96", "UPPER"}, {"cd2/intro.l96", "lower"}, {"Cd2/Intro.L96", nullptr},
            {"cd1/X.L96", "cd1"},       {"CD1/X.L96", "CD1"},       {"Cd1/X.L96", nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            L96File f;
            ASSERT_EQ(l96_open(&f, (dir / c.path).c_str()), 0);
            if (c.name) {
                EXPECT_STREQ(f.name, c.name);
            }
            l96_close(&f);
        }
    }
}

TEST(L96Path, StdioOperationsReadExactRanges) {
    bft::TempDir dir;
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 13);
    ASSERT_TRUE(bft::write_file(dir / "Data.Bin", bytes));
    FileOps ops;
    // The file was written as Data.Bin, so this open also goes through the search that ignores
    // letter case.
    ASSERT_EQ(stdio_open((dir / "DATA.BIN").c_str(), &ops), 0);
    EXPECT_EQ(stdio_size(ops.handle), 5000u);
    uint8_t buf[100];
    // The range ends exactly at the end of the file: 4900 + 100 = 5000. Starting one byte later
    // asks for byte 5001 and must fail rather than return 99 bytes.
    EXPECT_EQ(stdio_read_at(ops.handle, 4900, buf, 100), 0);
    EXPECT_EQ(std::memcmp(buf, bytes.data() + 4900, 100), 0);
    EXPECT_EQ(stdio_read_at(ops.handle, 4901, buf, 100), -1);
    // An offset of 2 to the 63rd does not fit a signed 64-bit file position, so it must be refused
    // and not turn negative.
    EXPECT_EQ(stdio_read_at(ops.handle, uint64_t(1) << 63, buf, 1), -1);
    // A read after two failures shows that the handle stays usable and that a read does not depend
    // on where the last one stopped.
    EXPECT_EQ(stdio_read_at(ops.handle, 0, buf, 10), 0);
    EXPECT_EQ(std::memcmp(buf, bytes.data(), 10), 0);
    stdio_close(ops.handle);
}

// ---- The replaceable open function ----

TEST(L96OpenFn, MemoryArchivesOpenThroughTheInstalledFunction) {
    MemFiles mem;
    // MemFiles has already installed mem_open, yet the call returns stdio_open: the result is the
    // default opener and not the one being replaced.
    L96OpenFn def = l96_set_open_fn(mem_open);
    EXPECT_EQ(def, &stdio_open);
    mem.add("mem:LEVEL07", two_segment_archive().build());
    EXPECT_EQ(l96_exists("mem:LEVEL07"), 1);
    EXPECT_EQ(l96_exists("mem:OTHER"), 0);
    // Asking whether an archive exists must not leave a handle behind, whether it was found or
    // not.
    EXPECT_EQ(g_open_handles, 0);

    // l96_reader_open gives the bare file operations without reading any table. The caller owns
    // the handle and closes it through ops.
    FileOps ops;
    ASSERT_EQ(l96_reader_open("mem:LEVEL07", &ops), 0);
    EXPECT_EQ(ops.read_at, &mem_read_at);
    ops.close(ops.handle);

    L96File f;
    ASSERT_EQ(l96_open(&f, "mem:LEVEL07"), 0);
    EXPECT_EQ(g_open_handles, 1);
    EXPECT_EQ(f.segment_count, 2u);
    l96_close(&f);
    EXPECT_EQ(g_open_handles, 0);
    expect_zero(f);
    EXPECT_EQ(l96_close(&f), 0);  // a zeroed record closes again

    // null restores the disk; the memory names no longer exist.
    l96_set_open_fn(nullptr);
    EXPECT_EQ(l96_exists("mem:LEVEL07"), 0);
}

// ---- Header, exits, palette and the segment index ----

TEST(L96Open, ReadsHeaderExitsPaletteAndOrdinaryOffsets) {
    MemFiles mem;
    L96Builder b = two_segment_archive();
    b.act_start = 3;
    L96Layout lay;
    // The builder reports where it placed things in lay, so the offsets below are compared with
    // the writer's own record and not with constants.
    auto bytes = b.build(&lay);
    mem.add("a", bytes);
    L96File f;
    ASSERT_EQ(l96_open(&f, "a"), 0);
    EXPECT_STREQ(f.name, "LEVEL07");
    EXPECT_EQ(f.version, 5u);
    EXPECT_EQ(f.file_size, bytes.size());
    ASSERT_EQ(f.exit_count, 2u);
    EXPECT_STREQ(f.exits[0], "SUCCESS");
    EXPECT_STREQ(f.exits[1], "LEVEL011");  // all 8 bytes used, terminated in memory
    EXPECT_EQ(f.palette[767], uint8_t(767 * 7));
    EXPECT_EQ(f.header.act_start, 3);
    EXPECT_EQ(f.header.scene_offset, lay.scene_offset);
    // Three groups from segment 0 and one from segment 1 share a single table, which is why
    // segment 1 starts at first_group 3.
    ASSERT_EQ(f.group_count, 4u);
    ASSERT_EQ(f.segment_count, 2u);

    const SegmentInfo& s0 = f.segments[0];
    EXPECT_EQ(s0.type, 1);
    EXPECT_EQ(s0.first_group, 0);
    EXPECT_EQ(s0.groups, 3);
    EXPECT_EQ(s0.next, 1);
    EXPECT_EQ(s0.start, lay.media_offset);
    EXPECT_EQ(s0.start % L96_SECTOR, 0u);
    // With 2048-byte sectors a group takes 20480 bytes. Without prefetching, groups lie one after
    // another: segment 0 at start, start + 20480 and start + 40960, and the single group of
    // segment 1 right after them at start + 61440.
    int64_t group_size = 10 * L96_SECTOR;  // audio 8, video 1, foreground 1
    for (int j = 0; j < 3; j++) EXPECT_EQ(s0.offsets[j], int64_t(s0.start) + j * group_size);
    EXPECT_EQ(f.segments[1].next, -1);
    EXPECT_EQ(f.segments[1].first_group, 3);
    EXPECT_EQ(f.segments[1].offsets[0], int64_t(s0.start) + 3 * group_size);
    EXPECT_EQ(f.segments[1].record.raw[14], 0xFF);

    uint8_t word[4];
    // l96_read takes an offset from the start of the file, so the exit table can be read again
    // directly after the open.
    ASSERT_EQ(l96_read(&f, lay.exit_offset, word, 4), 0);
    EXPECT_EQ(std::memcmp(word, "SUCC", 4), 0);

    GroupBuffer g;
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        ASSERT_EQ(l96_read_group(&f, 0, j, &g), 0);
        EXPECT_EQ(g.assembled, 0);
        // The sector counts are not in storage order: the audio count of 8 is the last of the
        // four, although the audio part comes first in the data.
        EXPECT_EQ(g.sectors[0], 1);
        EXPECT_EQ(g.sectors[3], 8);
        EXPECT_EQ(g.part[L96_PART_AUDIO], g.data);
        EXPECT_EQ(g.part_len[L96_PART_PREFETCH], 0u);
        expect_group_is(g, uint8_t(j + 1));
        l96_group_free(&g);
        expect_zero(g);
    }
    ASSERT_EQ(l96_read_group(&f, 1, 0, &g), 0);
    expect_group_is(g, 9, 2);
    l96_group_free(&g);
    l96_close(&f);
}

TEST(L96Open, HeaderAndTableSizeFailures) {
    MemFiles mem;
    auto good = two_segment_archive().build();
    // Returns a copy of the valid archive with one 32-bit header field replaced, lowest byte
    // first. Version 4, for example, is written as 4, 0, 0, 0. The original stays intact for the
    // next row.
    auto with = [&](int offset, uint32_t v) {
        auto b = good;
        for (int i = 0; i < 4; i++) b[size_t(offset + i)] = uint8_t(v >> (8 * i));
        return b;
    };
    // The count rows use the smallest value that cannot fit where they can: exits take 8 bytes
    // each, so size / 8 + 1 of them need more than the whole file. The offset rows keep the counts
    // valid but move a table so that it runs past the end.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string err;
    } cases[] = {
        {"version 4", with(L96H_VERSION, 4), "l96: unsupported version 4\nl96: in x\n"},
        {"version 6", with(L96H_VERSION, 6), "l96: unsupported version 6\nl96: in x\n"},
        {"magic", with(L96H_MAGIC, 0x00363960), "l96: x: not an L96 file\n"},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 147), "l96: x: not an L96 file\n"},
        {"empty file", {}, "l96: x: not an L96 file\n"},
        // The counts are judged against the file size alone, whatever the offsets.
        {"exits", with(L96H_EXIT_COUNT, uint32_t(good.size() / 8 + 1)), "l96: x: table sizes exceed the file\n"},
        {"groups", with(L96H_GROUP_COUNT, 0xFFFFFFFFu), "l96: x: table sizes exceed the file\n"},
        {"segments", with(L96H_SEGMENT_COUNT, uint32_t(good.size() / 100 + 1)), "l96: x: table sizes exceed the file\n"},
        // Within the size, but the tables cannot be read: silent.
        {"exit offset", with(L96H_EXIT_OFFSET, 0xFFFFFFF0u), ""},
        {"palette offset", with(L96H_PALETTE_OFFSET, uint32_t(good.size() - 700)), ""},
        {"group offset", with(L96H_GROUP_OFFSET, uint32_t(good.size() - 8)), ""},
        {"segment offset", with(L96H_SEGMENT_OFFSET, uint32_t(good.size() - 150)), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        mem.add("x", c.bytes);
        EXPECT_EQ(open_error("x"), c.err);
        // Failures after the file was opened must close it again, including those found halfway
        // through the tables.
        EXPECT_EQ(g_open_handles, 0);
    }
    EXPECT_EQ(open_error("missing"), "l96: cannot open missing\n");
}

TEST(L96Open, AbsurdCountsWithUnknownSizeFailWithoutHugeAllocations) {
    MemFiles mem;
    auto good = two_segment_archive().build();
    for (int field : {L96H_EXIT_COUNT, L96H_GROUP_COUNT, L96H_SEGMENT_COUNT}) {
        // Without a size the counts cannot be rejected up front, so the open has to fail when the
        // tables run out of data. The values cover the largest count, the one with just the top
        // bit set, and about 16.8 million, which could look plausible.
        for (uint32_t v : {0xFFFFFFFFu, 0x80000000u, 0x1000000u}) {
            SCOPED_TRACE(testing::Message() << field << " = " << v);
            auto b = good;
            for (int i = 0; i < 4; i++) b[size_t(field + i)] = uint8_t(v >> (8 * i));
            mem.add("x", b, /*known_size=*/false);
            std::string err = open_error("x");
            // Segments read before the table runs out may still be checked.
            if (field != L96H_SEGMENT_COUNT) {
                EXPECT_EQ(err, "");
            }
            EXPECT_EQ(g_open_handles, 0);
        }
    }
}

TEST(L96Open, SegmentGroupRangeBoundaries) {
    MemFiles mem;
    // The archive has four groups, so valid ranges satisfy first_group >= 0 and first_group +
    // groups <= 4. An empty range at 4 is allowed, as it touches no entry, but a negative first
    // group is refused even with no groups, as in the last row.
    struct Case {
        int first_group, groups;
        bool ok;
    } cases[] = {
        {3, 1, true},   // first_group + groups == group_count
        {0, 4, true},
        {4, 0, true},
        {3, 2, false},  // one past the table
        {4, 1, false},
        {-1, 1, false},
        {-32768, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first_group << "+" << c.groups);
        L96Builder b = two_segment_archive();
        b.segments[1].rec.first_group = int16_t(c.first_group);
        b.segments[1].rec.groups = uint8_t(c.groups);
        // The keep flags make the writer store the numbers set here instead of working them out
        // from the groups it holds.
        b.segments[1].keep_first_group = b.segments[1].keep_groups = true;
        mem.add("x", b.build());
        L96File f;
        CaptureStderr();
        int rc = l96_open(&f, "x");
        std::string err = GetCapturedStderr();
        if (c.ok) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(f.segments[1].groups, c.groups);
            l96_close(&f);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(err, "l96: segment 1 index range out of bounds\nl96: in x\n");
            expect_zero(f);
        }
        EXPECT_EQ(g_open_handles, 0);
    }
}

// The chunk header says len while the frame's own header says frame_len. Equal values give a valid
// chunk; different ones, such as 100 and 99, give one the reader must reject. The flags go into
// the frame header, where 0 and 1 are accepted.
std::vector<uint8_t> chunk(uint32_t len, uint32_t frame_len, uint8_t flags = 0) {
    L96Chunk c;
    c.frame = l96w_stub_frame(frame_len, flags, 0x5A);
    c.length = len;
    return l96w_video({c});
}
// Joins the pieces with no padding between them, so the second of two 100-byte chunks starts at
// byte 168, after a 68-byte header and its frame.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// ---- Prefetched layouts and assembled groups ----

TEST(L96Prefetch, LayoutsStoreEarlyGroupsBeforeStartAndAssembleTheRest) {
    MemFiles mem;
    // Two positions are not stored as groups of their own but rebuilt from prefetch parts: group 2
    // for type 6 or group 5 for type 2, and the last group. With type 6 and six groups, 0 and 1
    // lie before start, 2 is built from them, 3 and 4 follow from start, and 5 is built from those
    // two.
    struct Case {
        uint32_t type;
        int groups;
        std::vector<int> assembled;  // groups read as assembled
    } cases[] = {
        {6, 3, {2}},        // group 2 is both the assembled group and the last
        {6, 5, {2, 4}},     // last group comes from group 3's prefetch part
        {6, 6, {2, 5}},     // from groups 3 and 4
        {2, 8, {5, 7}},
        {2, 6, {5}},
        {6, 2, {1}},        // last group with no sources: an empty block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.groups << " groups");
        L96Builder b;
        // A plain segment comes first so that the one under test has a first_group other than 0;
        // mixing up group numbers within the segment and within the file would then show.
        b.add_segment(1).groups.push_back(tagged_group(99));
        L96Segment& s = b.add_segment(c.type);
        s.rec.prefetched = 1;
        for (int j = 0; j < c.groups; j++) s.groups.push_back(tagged_group(uint8_t(10 + j)));
        if (c.groups == 2) s.groups[1] = L96Group{};  // nothing can carry it
        L96Layout lay;
        mem.add("x", b.build(&lay));
        L96File f;
        ASSERT_EQ(l96_open(&f, "x"), 0);
        const SegmentInfo& si = f.segments[1];
        // The position of the first assembled group, which depends on the segment type. Groups
        // with lower numbers are its sources.
        int g = c.type == 6 ? 2 : 5;
        // Groups before g end exactly at start; the one after g begins there.
        int64_t before = 0;
        // Adds up the stored size of the groups in front of g. Each table entry is 8 bytes and
        // begins with its four sector counts, so their sum times the sector size is the group's
        // length in the file.
        for (int j = 0; j < std::min(g, c.groups); j++) {
            if (j == c.groups - 1) break;
            before += int64_t(f.group_table[8 * (si.first_group + j) + 0] + f.group_table[8 * (si.first_group + j) + 1] +
                              f.group_table[8 * (si.first_group + j) + 2] + f.group_table[8 * (si.first_group + j) + 3]) *
                      L96_SECTOR;
        }
        if (c.groups > g) {
            EXPECT_EQ(si.offsets[0] + before, int64_t(si.start));
        }
        // Group g + 1 has a stored position only if it is not the last group, which is assembled.
        // That needs at least g + 3 groups: with type 6 and five groups, group 3 sits at start.
        if (c.groups > g + 2) {
            EXPECT_EQ(si.offsets[g + 1], int64_t(si.start));
        }
        for (int j = 0; j < c.groups; j++) {
            SCOPED_TRACE(j);
            bool assembled = std::count(c.assembled.begin(), c.assembled.end(), j) > 0;
            EXPECT_EQ(si.offsets[j] == L96_GROUP_ASSEMBLED, assembled);
            // The reader works these offsets out from the tables alone, and they must agree with
            // where the writer really put the data, including the marker for assembled groups.
            EXPECT_EQ(si.offsets[j], lay.offsets[1][size_t(j)]);
            GroupBuffer gb;
            ASSERT_EQ(l96_read_group(&f, 1, j, &gb), 0);
            EXPECT_EQ(gb.assembled, assembled ? 1 : 0);
            if (c.groups == 2 && j == 1) {
                // A last group with nothing to build it from is a successful read of zero bytes,
                // not an error.
                EXPECT_EQ(gb.size, 0u);
                EXPECT_EQ(gb.chunks, 0);
            } else {
                expect_group_is(gb, uint8_t(10 + j));
            }
            l96_group_free(&gb);
        }
        l96_close(&f);
    }
}

TEST(L96Prefetch, PrefetchFlagOnlyCountsForTypesTwoAndSix) {
    MemFiles mem;
    // The first two pairs have the flag but the wrong type, the next two the right type without
    // the flag, and the last has 2, which does not count as set. The groups must then be stored
    // from start onwards, with none in front of it.
    for (auto [type, prefetched] : {std::pair{1u, 1u}, {0u, 1u}, {6u, 0u}, {2u, 0u}, {6u, 2u}}) {
        SCOPED_TRACE(testing::Message() << type << "/" << prefetched);
        L96Builder b;
        L96Segment& s = b.add_segment(type);
        s.rec.prefetched = prefetched;
        for (int j = 0; j < 4; j++) s.groups.push_back(tagged_group(uint8_t(j)));
        mem.add("x", b.build());
        L96File f;
        ASSERT_EQ(l96_open(&f, "x"), 0);
        for (int j = 0; j < 4; j++) EXPECT_GE(f.segments[0].offsets[j], int64_t(f.segments[0].start));
        l96_close(&f);
    }
}

TEST(L96Prefetch, SizeMismatchAndMissingGroups) {
    MemFiles mem;
    L96Builder b;
    L96Segment& s = b.add_segment(6);
    s.rec.prefetched = 1;
    // Manual filling keeps the writer from spreading the assembled groups over their sources, so
    // the prefetch parts hold just what is set below.
    s.fill = PrefetchFill::Manual;
    for (int j = 0; j < 4; j++) s.groups.push_back(tagged_group(uint8_t(j)));
    s.groups[0].prefetch.assign(2 * L96_SECTOR, 0xAB);
    s.groups[1].prefetch.assign(L96_SECTOR, 0xCD);
    // Group 2 claims 10 sectors; its sources hold 3.
    L96Layout lay;
    mem.add("x", b.build(&lay));
    L96File f;
    ASSERT_EQ(l96_open(&f, "x"), 0);
    GroupBuffer g;
    CaptureStderr();
    ASSERT_EQ(l96_read_group(&f, 0, 2, &g), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(g.assembled, 1);
    // The sources are joined in group order: two sectors of 0xAB from group 0, then one of 0xCD
    // from group 1, which therefore begins at byte 4096. The result is 6144 bytes long and not the
    // 20480 the table claims.
    ASSERT_EQ(g.size, 3u * L96_SECTOR);
    EXPECT_EQ(g.data[0], 0xAB);
    EXPECT_EQ(g.data[2 * L96_SECTOR], 0xCD);
    EXPECT_EQ(g.part[L96_PART_AUDIO], g.data);
    // When the assembled size differs from the table's, the bytes are handed over but not divided:
    // part lengths stay 0 and no chunks are scanned, since the sector counts do not describe this
    // data.
    for (int p = 0; p < L96_PARTS; p++) EXPECT_EQ(g.part_len[p], 0u);
    EXPECT_EQ(g.chunks, 0);
    l96_group_free(&g);
    // The last group has no sources after group 2 and reads as empty.
    ASSERT_EQ(l96_read_group(&f, 0, 3, &g), 0);
    EXPECT_EQ(g.size, 0u);
    l96_group_free(&g);
    l96_close(&f);

    // A start too small for the groups stored before it: those are missing,
    // and the group assembled from them cannot be read either.
    L96Builder lo = b;
    // Group 0 takes 12 sectors and group 1 takes 11, so the two need 47104 bytes before start.
    // With start at 100 the position of group 0 would be negative, and it is marked missing.
    lo.segments[0].keep_start = true;
    lo.segments[0].rec.start = 100;
    mem.add("y", lo.build());
    ASSERT_EQ(l96_open(&f, "y"), 0);
    EXPECT_EQ(f.segments[0].offsets[0], L96_GROUP_MISSING);
    // The marker follows from the group's place in the segment, so it is set even though the
    // sources are missing. The failure comes later, when the group is read, and prints nothing.
    EXPECT_EQ(f.segments[0].offsets[2], L96_GROUP_ASSEMBLED);
    CaptureStderr();
    EXPECT_EQ(l96_read_group(&f, 0, 0, &g), -1);
    EXPECT_EQ(l96_read_group(&f, 0, 2, &g), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    expect_zero(g);
    l96_close(&f);
}

TEST(L96Prefetch, MalformedSourceFailsTheAssembledGroup) {
    MemFiles mem;
    L96Builder b;
    L96Segment& s = b.add_segment(6);
    s.rec.prefetched = 1;
    for (int j = 0; j < 3; j++) s.groups.push_back(tagged_group(uint8_t(j)));
    L96Layout lay;
    auto bytes = b.build(&lay);
    // The archive is opened once just to learn where group 1 lies, then closed, damaged and opened
    // again. It is closed before the second add because that replaces the bytes its handle points
    // to.
    L96File f;
    mem.add("x", bytes);
    ASSERT_EQ(l96_open(&f, "x"), 0);
    // Break the frame header of group 1's first chunk (video follows 8 audio sectors).
    size_t frame = size_t(f.segments[0].offsets[1]) + 8 * L96_SECTOR + L96_CHUNK_HEADER;
    l96_close(&f);
    // This is the flag byte of the frame header, where the reader takes only 0 and 1.
    bytes[frame] = 7;
    mem.add("x", bytes);
    ASSERT_EQ(l96_open(&f, "x"), 0);
    GroupBuffer g;
    CaptureStderr();
    EXPECT_EQ(l96_read_group(&f, 0, 2, &g), -1);
    // The message names group 1, the source that is broken, and not group 2, which was asked for.
    EXPECT_EQ(GetCapturedStderr(), "l96: malformed group (segment 0 group 1)\nl96: in x\n");
    expect_zero(g);
    l96_close(&f);
}

// Only groups with a prefetch part feed the last group: a broken group
// without one does not spoil it.
TEST(L96Prefetch, LastGroupSkipsSourcesWithoutPrefetch) {
    MemFiles mem;
    L96Builder b;
    L96Segment& s = b.add_segment(6);
    s.rec.prefetched = 1;
    s.fill = PrefetchFill::Manual;
    // With six groups of type 6, the last one, 5, can draw on groups 3 and 4.
    for (int j = 0; j < 6; j++) s.groups.push_back(tagged_group(uint8_t(40 + j)));
    s.groups[3].video = chunk(100, 99);
    // Group 4 alone carries the whole of group 5. The broken video in group 3 would fail the read
    // if that group were checked as a source, but it has no prefetch part and is passed over.
    s.groups[4].prefetch = l96w_group_bytes(s.groups[5]);
    mem.add("x", b.build());
    L96File f;
    ASSERT_EQ(l96_open(&f, "x"), 0);
    GroupBuffer g;
    ASSERT_EQ(l96_read_group(&f, 0, 5, &g), 0);
    EXPECT_EQ(g.assembled, 1);
    expect_group_is(g, 45);
    l96_group_free(&g);
    CaptureStderr();
    // Read directly, group 3 is still malformed, which proves that the success above came from
    // skipping it.
    EXPECT_EQ(l96_read_group(&f, 0, 3, &g), -1);
    EXPECT_EQ(GetCapturedStderr(), "l96: malformed group (segment 0 group 3)\nl96: in x\n");
    l96_close(&f);
}

TEST(L96Prefetch, PanoramaTilesRideInTheLastTwentyGroups) {
    MemFiles mem;
    std::vector<uint8_t> tiles(size_t(L96W_TILES) * L96W_TILE_BYTES);
    // Tile t is filled with t + 1, so the values run from 1 to 96 and a tile that was left out
    // cannot pass for the zeros that gathered starts with.
    for (size_t t = 0; t < 96; t++) std::fill_n(tiles.begin() + long(t * L96W_TILE_BYTES), L96W_TILE_BYTES, uint8_t(t + 1));
    L96Builder b;
    L96Segment& s = b.add_segment(0, 24);
    l96w_put_panorama(s, tiles);
    // A segment with no groups at all must not stop the archive from opening, even with a type
    // that can be prefetched.
    b.add_segment(6, 0);
    mem.add("x", b.build());
    L96File f;
    ASSERT_EQ(l96_open(&f, "x"), 0);
    std::vector<uint8_t> gathered(tiles.size());
    // Groups 4 to 23 of the 24 carry the tiles, five in each but the last: 19 * 5 + 1 = 96. Group
    // 4 + j begins at tile 5 * j, so the last one brings tile 95 alone.
    for (int j = 0; j < 20; j++) {
        GroupBuffer g;
        ASSERT_EQ(l96_read_group(&f, 0, 4 + j, &g), 0);
        size_t want = size_t(j == 19 ? 1 : 5) * L96W_TILE_BYTES;
        // The part is padded to whole sectors and can be longer than the tiles in it, so just the
        // wanted bytes are copied.
        ASSERT_GE(g.part_len[L96_PART_PREFETCH], want);
        std::memcpy(gathered.data() + size_t(5 * j) * L96W_TILE_BYTES, g.part[L96_PART_PREFETCH], want);
        l96_group_free(&g);
    }
    EXPECT_EQ(gathered, tiles);
    GroupBuffer g;
    ASSERT_EQ(l96_read_group(&f, 0, 3, &g), 0);
    EXPECT_EQ(g.part_len[L96_PART_PREFETCH], 0u);
    l96_group_free(&g);
    l96_close(&f);
}

// ---- Video chunks ----

TEST(L96Chunks, ScanningRules) {
    MemFiles mem;
    const uint32_t V = L96_SECTOR;
    auto ok = chunk(100, 100);
    // Scanning stops without an error at a zero length, after five chunks, or when fewer than 68
    // bytes are left for a header. Anything else that does not fit is malformed. A first frame of
    // 1913 bytes ends at 1981 and leaves 67 bytes, so the scan stops; one of 1910 leaves 70, where
    // a header fits but its frame header does not.
    struct Case {
        const char* what;
        std::vector<uint8_t> video;
        int chunks;  // -1: malformed
        uint8_t video_sectors = 1;
    } cases[] = {
        {"empty video part", {}, 0, 0},
        {"first length 0", std::vector<uint8_t>(300, 0), 0},
        {"first length 0, junk after", cat({std::vector<uint8_t>(4, 0), std::vector<uint8_t>(200, 0xEE)}), 0},
        {"one chunk", ok, 1},
        {"five chunks", cat({ok, ok, ok, ok, ok}), 5},
        {"six chunks: the sixth is ignored", cat({ok, ok, ok, ok, ok, ok}), 5},
        {"sixth chunk broken: still ignored", cat({ok, ok, ok, ok, ok, chunk(100, 99)}), 5},
        {"second header length 0", cat({ok, std::vector<uint8_t>(68, 0), chunk(100, 99)}), 1},
        {"second frame length disagrees", cat({ok, chunk(100, 99)}), -1},
        {"second frame flags 2", cat({ok, chunk(100, 100, 2)}), -1},
        {"second flags 1 accepted", cat({ok, chunk(100, 100, 1)}), 2},
        {"first frame length disagrees", chunk(100, 101), -1},
        {"first flags 0xFF", chunk(100, 100, 0xFF), -1},
        {"first chunk past the part", chunk(V, V), -1},
        {"chunk filling the part exactly", chunk(V - 68, V - 68), 1},
        {"no room for another header", chunk(V - 68 - 67, V - 68 - 67), 1},
        // A next header fits but its frame header does not.
        {"next frame header cut", cat({chunk(V - 68 - 70, V - 68 - 70), {1, 0, 0, 0}}), -1},
        {"next chunk runs past the part", cat({ok, chunk(V, 100)}), -1},
        {"tiny frame", chunk(4, 4), 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        L96Builder b;
        L96Segment& s = b.add_segment(1);
        L96Group g;
        g.audio.assign(100, 128);
        g.video = c.video;
        // Cuts the video to one sector, so a chunk that claims more really does run past the part
        // instead of making the part larger.
        g.video.resize(std::min<size_t>(g.video.size(), V));
        g.sectors[L96W_VIDEO] = c.video_sectors;
        g.prefetch.assign(10, 1);
        // An empty group comes first, so the group under test is number 1 and the message has to
        // show the right index.
        s.groups = {L96Group{}, g};
        mem.add("x", b.build());
        L96File f;
        ASSERT_EQ(l96_open(&f, "x"), 0);
        GroupBuffer gb;
        CaptureStderr();
        int rc = l96_read_group(&f, 0, 1, &gb);
        std::string err = GetCapturedStderr();
        if (c.chunks < 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(err, "l96: malformed group (segment 0 group 1)\nl96: in x\n");
            expect_zero(gb);
        } else {
            ASSERT_EQ(rc, 0) << err;
            EXPECT_EQ(gb.chunks, c.chunks);
            EXPECT_EQ(gb.part_len[L96_PART_VIDEO], size_t(c.video_sectors) * V);
            // This archive's group has no foreground, yet the part pointer must still stand right
            // after the video. The prefetch check that follows shows the parts after the video are
            // found even when the video has no sectors.
            EXPECT_EQ(gb.part[L96_PART_FG], gb.part[L96_PART_VIDEO] + gb.part_len[L96_PART_VIDEO]);
            EXPECT_EQ(gb.part[L96_PART_PREFETCH][0], 1);
            for (int i = 0; i < gb.chunks; i++) {
                EXPECT_EQ(gb.chunk_frame[i], gb.chunk_header[i] + L96_CHUNK_HEADER);
                // The frame stores its length in bytes 1 to 3 with the highest byte first, unlike
                // the tables, which are lowest byte first. A length of 100 is stored as 0, 0, 100.
                EXPECT_EQ(gb.chunk_len[i], uint32_t(gb.chunk_frame[i][1] << 16 | gb.chunk_frame[i][2] << 8 | gb.chunk_frame[i][3]));
            }
        }
        l96_group_free(&gb);
        l96_close(&f);
    }
}

// ---- The writer's other tables ----

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) { return le_u32(&b[at]); }

TEST(L96Writer, PlacesColourAndGameplayTablesWhereTheHeaderSays) {
    L96Builder b = two_segment_archive();
    b.colour_map.assign(32768, 0x11);
    // The second shade table is given just 10 bytes, so that the padding to its full 131072 can be
    // checked below.
    b.shade_tables = {std::vector<uint8_t>(131072, 0x21), std::vector<uint8_t>(10, 0x22)};
    b.blend_tables = {std::vector<uint8_t>(8192, 0x31)};
    b.actor_types.resize(3);
    // The marker goes into the last record, and likewise for the actors, so that the check depends
    // on the record size and not only on where the table starts.
    b.actor_types[2][52] = 0x7F;
    b.actors.resize(2);
    b.actors[1][0] = 0x41;
    b.sounds.resize(2);
    b.sounds[0].data.assign(300, 0x51);
    b.sounds[1].data.assign(7, 0x52);
    b.pictures.resize(1);
    b.pictures[0].count = 1;
    b.pictures[0].kind = -3;
    b.pictures[0].value = 12;
    b.pictures[0].payload.assign(88 + 5, 0x61);
    b.actor_flag = 1;
    // The values under test go into the second scene, after an empty one. The negative numbers and
    // the flag with its top bit set would show a field that was narrowed or given the wrong sign.
    L96Scene sc;
    sc.target = -2;
    sc.flags = 0x80000021;
    sc.actors[6] = 17;
    sc.left = -5;
    sc.chance = 50;
    b.scenes = {L96Scene{}, sc};
    L96Layout lay;
    auto f = b.build(&lay);
    ASSERT_FALSE(f.empty());

    struct Field {
        int at;
        uint32_t want;
    } fields[] = {
        {L96H_SOUND_COUNT, 2},       {L96H_PICTURE_COUNT, 1},      {L96H_ACTOR_FLAG, 1},
        {L96H_SCENE_COUNT, 2},       {L96H_ACTOR_TYPE_COUNT, 3},   {L96H_ACTOR_COUNT, 2},
        {L96H_SPRITE_OFFSET, lay.sprite_offset}, {L96H_SHADE_OFFSET, lay.shade_offset},
        {L96H_BLEND_OFFSET, lay.blend_offset},   {L96H_SOUND_OFFSET, lay.sound_offset},
        {L96H_PICTURE_OFFSET, lay.picture_offset}, {L96H_ACTOR_TYPE_OFFSET, lay.actor_type_offset},
        {L96H_ACTOR_OFFSET, lay.actor_offset},   {L96H_SCENE_OFFSET, lay.scene_offset},
    };
    for (const Field& x : fields) EXPECT_EQ(u32_at(f, size_t(x.at)), x.want) << "header offset " << x.at;
    // These two counts are single bytes in the header, so they are checked apart from the 32-bit
    // fields.
    EXPECT_EQ(f[L96H_SHADE_COUNT], 2);
    EXPECT_EQ(f[L96H_BLEND_COUNT], 1);

    EXPECT_EQ(f[lay.sprite_offset + 32767], 0x11);
    EXPECT_EQ(lay.shade_offset, lay.sprite_offset + 32768);
    EXPECT_EQ(f[lay.shade_offset + 131071], 0x21);
    EXPECT_EQ(f[lay.shade_offset + 131072 + 9], 0x22);
    EXPECT_EQ(f[lay.shade_offset + 131072 + 10], 0);  // a short table is padded
    EXPECT_EQ(lay.blend_offset, lay.shade_offset + 2 * 131072);
    EXPECT_EQ(f[lay.blend_offset + 8191], 0x31);
    // Actor type records are 84 bytes, so byte 52 of the third one is at 2 * 84 + 52 = 220. Actor
    // records are 40 bytes, which puts the second one at 40.
    EXPECT_EQ(f[lay.actor_type_offset + 2 * 84 + 52], 0x7F);
    EXPECT_EQ(f[lay.actor_offset + 40], 0x41);
    // Sound clips: 44-byte headers with the sample length at byte 8.
    EXPECT_EQ(u32_at(f, lay.sound_offset + 8), 300u);
    EXPECT_EQ(f[lay.sound_offset + 44 + 299], 0x51);
    // Clips are packed without padding: the second header begins at 44 + 300 = 344 and its length
    // is at 352.
    EXPECT_EQ(u32_at(f, lay.sound_offset + 44 + 300 + 8), 7u);
    // Picture groups: count, payload size, kind and value in the 16-byte header.
    EXPECT_EQ(u32_at(f, lay.picture_offset + 4), 1u);
    EXPECT_EQ(u32_at(f, lay.picture_offset + 8), 93u);
    // The kind is a signed 16-bit number, put together from two bytes and cast so that -3 does not
    // read as 65533.
    EXPECT_EQ(int16_t(f[lay.picture_offset + 12] | f[lay.picture_offset + 13] << 8), -3);
    EXPECT_EQ(f[lay.picture_offset + 14], 12);
    EXPECT_EQ(f[lay.picture_offset + 16 + 92], 0x61);
    EXPECT_EQ(lay.media_offset % L96_SECTOR, 0u);
    // The picture data ends 109 bytes after its offset, and the media area begins at a sector
    // boundary at or beyond that point.
    EXPECT_GE(lay.media_offset, lay.picture_offset + 16 + 93);
    // Scene records.
    size_t r = lay.scene_offset + L96_SCENE_RECORD;
    EXPECT_EQ(u32_at(f, r), uint32_t(-2));
    EXPECT_EQ(u32_at(f, r + 4), 0x80000021u);
    EXPECT_EQ(f[r + 16], 0xFF);  // empty actor slots are -1
    EXPECT_EQ(f[r + 36], 17);
    EXPECT_EQ(int16_t(f[r + 28] | f[r + 29] << 8), -5);
    EXPECT_EQ(f[r + 48], 50);
}

TEST(L96Writer, ReportsLayoutsItCannotWrite) {
    // Each setup breaks one limit. Sector and group counts are stored in one byte, so 255 is the
    // most they can hold; 256 * 2048 + 1 bytes of audio would need 257 sectors.
    struct Case {
        const char* what;
        void (*setup)(L96Builder&);
    } cases[] = {
        {"part over 255 sectors", [](L96Builder& b) { b.add_segment(0, 1).groups[0].audio.assign(256 * 2048 + 1, 0); }},
        {"over 255 groups", [](L96Builder& b) { b.add_segment(0, 256); }},
        {"last group without sources",
         [](L96Builder& b) {
             L96Segment& s = b.add_segment(2, 7);  // group 6 is last; nothing between it and group 5
             s.rec.prefetched = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        L96Builder b;
        c.setup(b);
        std::string error;
        // An error is reported by returning no bytes and filling in the text, and write must then
        // report failure too.
        EXPECT_TRUE(b.build(nullptr, &error).empty());
        EXPECT_NE(error, "");
        bft::TempDir dir;
        EXPECT_FALSE(b.write(dir / "x.l96"));
    }
}

// ---- Damaged files ----

TEST(L96Damage, GroupIndexOutOfRangeFailsSilently) {
    MemFiles mem;
    mem.add("x", two_segment_archive().build());
    L96File f;
    ASSERT_EQ(l96_open(&f, "x"), 0);
    GroupBuffer g;
    CaptureStderr();
    // The pairs sit just outside the valid ranges: the archive has segments 0 and 1, with three
    // groups and one group, so segment 2, group 3 of segment 0 and group 1 of segment 1 are each
    // one too far.
    for (auto [seg, grp] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 3}, {1, 1}}) {
        EXPECT_EQ(l96_read_group(&f, seg, grp, &g), -1);
        expect_zero(g);
    }
    // A zeroed record has no segments, so even segment 0 is out of range and the read fails before
    // it needs a file.
    L96File closed{};
    EXPECT_EQ(l96_read_group(&closed, 0, 0, &g), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    l96_close(&f);
}

TEST(L96Damage, TruncatedGroupIsAShortRead) {
    MemFiles mem;
    L96Builder b = two_segment_archive();
    L96Layout lay;
    b.build(&lay);
    // The first build is there for its offsets. The second is cut 5000 bytes into the last group
    // of segment 0, which needs 20480, so the groups before it are whole and segment 1 is gone
    // entirely.
    b.truncate = uint64_t(lay.offsets[0][2] + 5000);
    mem.add("x", b.build());
    // Drops messages kept from earlier tests, so the search further down can find just those of
    // this one.
    diag_clear();
    L96File f;
    ASSERT_EQ(l96_open(&f, "x"), 0);  // the tables are whole
    EXPECT_STREQ(f.path, "x");
    GroupBuffer g;
    ASSERT_EQ(l96_read_group(&f, 0, 1, &g), 0);
    l96_group_free(&g);
    CaptureStderr();
    EXPECT_EQ(l96_read_group(&f, 0, 2, &g), -1);
    EXPECT_EQ(l96_read_group(&f, 1, 0, &g), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "l96: short read for segment 0 group 2\nl96: in x\nl96: short read for segment 1 group 0\nl96: in x\n");
    // The messages are kept for the player, file names and all.
    EXPECT_NE(std::string(diag_errors()).find("l96: short read for segment 1 group 0\nl96: in x\n"), std::string::npos);
    expect_zero(g);
    l96_close(&f);
}

// Every prefix of a valid archive, with the size known and unknown: each
// open and group read either succeeds or fails cleanly, and nothing leaks.
TEST(L96Damage, EveryTruncationFailsCleanly) {
    MemFiles mem;
    L96Builder b = two_segment_archive();
    // Both prefetched layouts are added to the ordinary segments, so the cuts also hit the sources
    // of assembled groups.
    L96Segment& s = b.add_segment(6);
    s.rec.prefetched = 1;
    for (int j = 0; j < 5; j++) s.groups.push_back(tagged_group(uint8_t(20 + j), 2));
    L96Segment& t = b.add_segment(2);
    t.rec.prefetched = 1;
    for (int j = 0; j < 8; j++) t.groups.push_back(tagged_group(uint8_t(30 + j), 1));
    L96Layout lay;
    std::string error;
    auto full = b.build(&lay, &error);
    ASSERT_EQ(error, "");
    std::vector<size_t> cuts;
    // Cuts at each byte up to 1200, then at every 97th through the rest of the tables. In the
    // media area the step is 1021, which does not divide the sector size, so the cuts fall at
    // varying places within the sectors.
    for (size_t n = 0; n < lay.media_offset; n += (n < 1200 ? 1 : 97)) cuts.push_back(n);
    for (size_t n = lay.media_offset; n <= full.size(); n += 1021) cuts.push_back(n);
    cuts.push_back(full.size());

    // Thousands of opens and reads may print messages here. They are captured to keep the test
    // output readable and are not compared.
    CaptureStderr();
    int opened = 0, groups_read = 0;
    for (bool known : {true, false}) {
        for (size_t n : cuts) {
            mem.add("x", std::vector<uint8_t>(full.begin(), full.begin() + long(n)), known);
            L96File f;
            if (l96_open(&f, "x") != 0) {
                expect_zero(f);
                EXPECT_EQ(g_open_handles, 0);
                continue;
            }
            opened++;
            for (uint32_t i = 0; i < f.segment_count; i++) {
                for (int j = 0; j < f.segments[i].groups; j++) {
                    GroupBuffer g;
                    if (l96_read_group(&f, int(i), j, &g) == 0) {
                        groups_read++;
                        EXPECT_TRUE(g.data != nullptr);
                    } else {
                        expect_zero(g);
                    }
                    // Runs after failed reads too, as freeing an empty group must do no harm.
                    l96_group_free(&g);
                }
            }
            l96_close(&f);
            EXPECT_EQ(g_open_handles, 0);
        }
    }
    GetCapturedStderr();
    // Guards against a test that passes without doing anything: if no archive opened or no group
    // was read, the checks inside the loops would not have run.
    EXPECT_GT(opened, 0);
    EXPECT_GT(groups_read, 0);
}

}  // namespace

namespace {

// The kept messages say whether only missing files were reported, so that a
// wrong folder is told apart from damaged data.
TEST(Diag, OnlyMissingWhenEveryKeptMessageIsAboutAMissingFile) {
    const struct {
        const char* what;
        int missing, damaged;
        int only_missing;
    } cases[] = {{"nothing", 0, 0, 0}, {"one missing", 1, 0, 1}, {"two missing", 2, 0, 1},
                 {"damaged", 0, 1, 0}, {"both", 1, 1, 0}};
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // The kept messages last until they are cleared, so without this a damaged row would spoil
        // the answer for the rows after it.
        diag_clear();
        for (int i = 0; i < c.missing; i++) diag_missing("chain: X%d.L96 not found\n", i);
        for (int i = 0; i < c.damaged; i++) diag_error("l96: short read\n");
        // No messages at all gives 0, the same as a damaged file; one damage message among missing
        // ones is enough to give 0 as well.
        EXPECT_EQ(diag_only_missing(), c.only_missing) << c.what;
    }
    diag_clear();
    EXPECT_EQ(diag_only_missing(), 0);
    // Clearing drops the kept messages but does not take back what was printed, so the text of all
    // the rows is here in order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "chain: X0.L96 not found\nchain: X0.L96 not found\nchain: X1.L96 not found\nl96: short read\n"
              "chain: X0.L96 not found\nl96: short read\n");
}

// The first file a message names is kept for the player's box: a damaged
// one by its path, a missing one by its name and the folder looked in.
TEST(Diag, KeepsTheFirstFileNamed) {
    testing::internal::CaptureStderr();
    diag_clear();
    diag_error("l96: short read\n");
    // A message without a file leaves the name empty, so the next message that has one still
    // counts as the first.
    EXPECT_STREQ(diag_file(), "");
    diag_error_file("/g/LEVEL03.L96", "l96: in %s\n", "/g/LEVEL03.L96");
    diag_missing_file("LEVEL04.L96", "/g", "chain: LEVEL04.L96 not found\n");
    // The missing file came second and changes neither value. The folder stays empty because a
    // damaged file is named by its full path.
    EXPECT_STREQ(diag_file(), "/g/LEVEL03.L96");
    EXPECT_STREQ(diag_file_folder(), "");
    diag_clear();
    EXPECT_STREQ(diag_file(), "");
    diag_missing_file("LEVEL04.L96", "/g", "chain: LEVEL04.L96 not found\n");
    EXPECT_STREQ(diag_file(), "LEVEL04.L96");
    EXPECT_STREQ(diag_file_folder(), "/g");
    // The clear also forgot the damage messages, so the one missing file now decides the answer.
    EXPECT_EQ(diag_only_missing(), 1);
    diag_clear();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "l96: short read\nl96: in /g/LEVEL03.L96\nchain: LEVEL04.L96 not found\nchain: LEVEL04.L96 not found\n");
}

}  // namespace
