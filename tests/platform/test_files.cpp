/*
 * Runs the platform layer's calls for files, folders, dialogs, messages, threads, pictures and
 * time, and checks what they leave behind. An initialiser sets the environment before main, so
 * that it holds for the tests in this process. Results are looked for outside the call where
 * possible: in a temporary folder, in captured standard error, or in a struct that a worker thread
 * fills. Saved pictures are decoded again by a small BMP reader that shares no code with the
 * writer's call. The user folder is kept for the life of the process, so the order of setting its
 * variable and asking for it matters.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "data/bytes.h"
#include "platform/platform.h"
#include "support/testutil.h"

namespace {

// No folder dialog or message box may reach a real desktop from the tests:
// with no dialog driver the picker answers at once that it could not show one.
const bool g_no_desktop = [] {
    setenv("SDL_FILE_DIALOG_DRIVER", "none", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

// Does no bounds check: the caller must know that four bytes exist from at onwards.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le_u32(&b[at]); }

// Reads back an uncompressed 24- or 32-bit BMP as 0x00RRGGBB words, top row first.
bool read_bmp(const std::string& path, int* w, int* h, std::vector<uint32_t>* px) {
    auto b = bft::read_file(path);
    // 54 bytes are the 14-byte file header plus the 40-byte picture header, so the fixed offsets
    // read below all lie inside the file.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    uint32_t data = le32(b, 10);
    *w = int32_t(le32(b, 18));
    // The sign carries the row order: negative means the top row is stored first, positive the
    // bottom row.
    int32_t rawh = int32_t(le32(b, 22));
    *h = rawh < 0 ? -rawh : rawh;
    int bpp = b[28] | b[29] << 8;
    if (bpp != 24 && bpp != 32) return false;
    // Rows are padded to a multiple of four bytes. At 24 bits a width of 3 gives 9 + 3 = 12, which
    // stays 12; a width of 2 gives 6 + 3 = 9, cut down to 8.
    size_t stride = (size_t(*w) * (bpp / 8) + 3) & ~size_t(3);
    if (b.size() < data + stride * size_t(*h)) return false;
    px->assign(size_t(*w) * size_t(*h), 0);
    for (int y = 0; y < *h; ++y) {
        // In a bottom-up file of two rows, y = 0 reads stored row 1 and y = 1 reads stored row 0.
        size_t row = data + stride * size_t(rawh < 0 ? y : *h - 1 - y);
        for (int x = 0; x < *w; ++x) {
            // Pixels are stored blue, green, red. A fourth byte is skipped, so both depths give
            // the same words.
            const uint8_t* p = &b[row + size_t(x) * (bpp / 8)];
            (*px)[size_t(y) * size_t(*w) + size_t(x)] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return true;
}

}  // namespace

TEST(PlatFindFile, MatchesIgnoringCaseAndJoinsWithOneSeparator) {
    bft::TempDir d;
    ASSERT_TRUE(bft::write_text(d / "bf.exe", "x"));
    ASSERT_TRUE(bft::write_text(d / "LOGOS.L96", "x"));
    struct Case {
        std::string dir, name;
        int found;
        std::string path;
    } cases[] = {
        {d.path, "BF.EXE", 1, d.path + "/bf.exe"},
        {d.path + "/", "BF.EXE", 1, d.path + "/bf.exe"},
        {d.path, "logos.l96", 1, d.path + "/LOGOS.L96"},
        {d.path, "BF.EX", 0, ""},
        {d.path + "/missing", "BF.EXE", 0, ""},
    };
    for (const auto& c : cases) {
        // Filled anew for each case, so a path left by the case before cannot satisfy this one.
        char out[1100] = "untouched";
        EXPECT_EQ(plat_find_file(c.dir.c_str(), c.name.c_str(), out, sizeof out), c.found) << c.dir << " " << c.name;
        if (c.found) {
            EXPECT_EQ(std::string(out), c.path);
        }
    }
}

TEST(PlatFindFile, TruncatesThePathToTheBuffer) {
    bft::TempDir d;
    ASSERT_TRUE(bft::write_text(d / "bf.exe", "x"));
    char out[8];
    // The answer is 1 even when the path is cut, so the return value does not tell a caller that
    // the buffer was short. Eight bytes hold seven characters and the terminator.
    ASSERT_EQ(plat_find_file(d.path.c_str(), "BF.EXE", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), (d.path + "/bf.exe").substr(0, 7));
}

TEST(PlatDirs, UserDirIsCreatedCachedAndEndsWithSeparator) {
    bft::TempDir home;
    // Must come before the first plat_user_dir call of the process; an earlier caller would fix
    // another folder and the prefix check below would fail.
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    std::string first = plat_user_dir();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '/');
    EXPECT_EQ(first.rfind(home.path, 0), 0u) << first;
    EXPECT_TRUE(std::filesystem::is_directory(first));
    bft::TempDir other;
    setenv("XDG_DATA_HOME", other.path.c_str(), 1);
    // The string first is a copy, so this compares the new answer with the old text even if both
    // calls return the same storage.
    EXPECT_EQ(std::string(plat_user_dir()), first);

    std::string base = plat_base_dir();
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '/');
    // Compares the folders themselves rather than their spelling, so the trailing separator makes
    // no difference.
    EXPECT_TRUE(std::filesystem::equivalent(base, std::filesystem::read_symlink("/proc/self/exe").parent_path()));
}

TEST(PlatChooseFolder, NoDialogAvailableAnswersAtOnceThatNoneWasShown) {
    char out[64] = "kept";
    EXPECT_EQ(plat_choose_folder("", out, sizeof out), -1);
    EXPECT_EQ(plat_choose_folder("/tmp", out, sizeof out), -1);
    EXPECT_STREQ(out, "kept");
    // The offscreen driver of the tests is no desktop.
    EXPECT_EQ(plat_has_desktop(), 0);
}

// Message boxes and the folder dialog are shown wherever the video driver
// has a desktop to show them on, Windows included.
TEST(PlatHasDesktop, DecidesByWhatTheVideoDriverCanShow) {
    const struct {
        const char* driver;
        int desktop;
    } cases[] = {
        {"windows", 1}, {"x11", 1},   {"wayland", 1}, {"cocoa", 1},  {"offscreen", 0},
        {"dummy", 0},   {"kmsdrm", 0}, {"evdev", 0},  {"", 0},       {"Windows", 0},
        {"x11 ", 0},    {"bogus", 0},
    };
    // The match is exact: a capital letter or a trailing space already makes the name unknown, and
    // unknown names count as no desktop.
    for (const auto& c : cases) EXPECT_EQ(plat_driver_shows_desktop(c.driver), c.desktop) << c.driver;
    EXPECT_EQ(plat_driver_shows_desktop(nullptr), 0);
}

TEST(PlatMessage, FallsBackToStandardError) {
    testing::internal::CaptureStderr();
    plat_message("Title here", "line one\nline two");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title here\nline one\nline two\n");
}

namespace {
// Filled on the worker and read by the test only after the join, which is why it needs no lock.
struct WorkerProbe {
    std::thread::id ran_on;
    char name[32];
    int calls;
};

int probe_worker(void* arg) {
    auto* p = static_cast<WorkerProbe*>(arg);
    p->ran_on = std::this_thread::get_id();
    pthread_getname_np(pthread_self(), p->name, sizeof p->name);
    p->calls++;
    return 0;
}
}  // namespace

TEST(PlatThread, RunsTheFunctionOnANamedWorker) {
    WorkerProbe probe{};
    // The worker writes into a local of this test, so the join has to come before probe goes out
    // of scope.
    PlatThread* t = plat_thread_start(probe_worker, &probe);
    ASSERT_NE(t, nullptr);
    plat_thread_join(t);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_NE(probe.ran_on, std::this_thread::get_id());
    EXPECT_STREQ(probe.name, "bf-worker");
    plat_thread_join(nullptr);  // a null handle is accepted
    EXPECT_GE(plat_cpu_count(), 1);
}

TEST(PlatSaveBmp, WritesThePictureAndReportsFailures) {
    bft::TempDir d;
    // Six different colours in uneven rows, so swapped channels, flipped rows or a wrong row
    // padding would each change the result.
    const uint32_t px[6] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xAA123456, 0x00FFFFFF, 0x00000000};
    std::string path = d / "shot.bmp";
    ASSERT_EQ(plat_save_bmp(px, 3, 2, path.c_str()), 0);
    int w = 0, h = 0;
    std::vector<uint32_t> back;
    ASSERT_TRUE(read_bmp(path, &w, &h, &back));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // The top byte of a word is ignored.
    const std::vector<uint32_t> want = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    EXPECT_EQ(back, want);

    EXPECT_EQ(plat_save_bmp(px, 3, 2, (d / "no/such/folder.bmp").c_str()), -1);
    EXPECT_EQ(plat_save_bmp(px, 0, 2, path.c_str()), -1);
    EXPECT_EQ(plat_save_bmp(nullptr, 3, 2, path.c_str()), -1);
}

TEST(PlatClock, DelayAdvancesTheMillisecondClock) {
    uint64_t before = plat_time_ms();
    plat_delay_ms(20);
    EXPECT_GE(plat_time_ms() - before, 20u);
}
