// Start-up: finding the data folder (through a scripted stand-in for the
// platform's folders and dialogs), choosing the run mode, the run's limits,
// and the whole program's exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/parse_fixture.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "support/testutil.h"

namespace {

// What the stand-in platform answers and what it was asked.
struct Fake {
    // Both strings end in a slash, since the code under test appends the file name directly:
    // user_dir "/x/missing/" leads to "/x/missing/datadir.txt". The callbacks hand out pointers
    // into these strings, so a test changes them between calls of find, not during one.
    std::string user_dir, base_dir;
    // One entry is taken from the front for each dialog. An empty queue also counts as a cancel,
    // so a test that expects no dialog can leave it empty and an unexpected one still ends the
    // search.
    std::deque<std::optional<std::string>> answers;  // nullopt: the player cancels
    // Holds the folder each dialog was asked to open at. It is filled before the answer is looked
    // at, so its size counts cancelled dialogs and those that could not be shown as well.
    std::vector<std::string> dialog_starts;
    std::vector<std::string> titles;
    int fullscreen = 0;
    int desktop = 1;  // message boxes and dialogs have a display
};
// An answer meaning: the dialog could not be shown at all.
const std::string kNoDialog = "<no dialog>";
// The lambdas in fake_platform capture nothing, so they reach the current test's Fake through this
// pointer. Startup sets it in SetUp and clears it in TearDown; outside that span a call through
// the table would dereference null.
Fake* g_fake = nullptr;

// Builds a fresh table on each call, but all the state lies in *g_fake, so several tables made
// within one test share the same answers and records.
StartupPlatform fake_platform() {
    StartupPlatform p{};
    p.user_dir = [] { return g_fake->user_dir.c_str(); };
    p.base_dir = [] { return g_fake->base_dir.c_str(); };
    // The result has three values: 1 with a folder in out, 0 for a cancel and -1 when no dialog
    // could be shown. In the last two cases out is left untouched.
    p.choose_folder = [](const char* initial, char* out, size_t cap) {
        g_fake->dialog_starts.push_back(initial);
        // The two ways to cancel meet here. Only a queued nullopt may be popped, because pop_front
        // on an empty deque is undefined.
        if (g_fake->answers.empty() || !g_fake->answers.front()) {
            if (!g_fake->answers.empty()) g_fake->answers.pop_front();
            return 0;
        }
        // Copied before the pop, which destroys the queued string; a reference to it would dangle
        // in the lines below.
        std::string answer = *g_fake->answers.front();
        g_fake->answers.pop_front();
        if (answer == kNoDialog) return -1;
        // Cuts an answer longer than cap - 1 characters and always ends it with a zero, so the
        // caller's buffer cannot overflow.
        std::snprintf(out, cap, "%s", answer.c_str());
        return 1;
    };
    // Keeps the title and drops the body text: the order of the titles is enough to tell which
    // messages the player went through.
    p.message = [](const char* title, const char*) { g_fake->titles.push_back(title); };
    p.set_fullscreen = [](int on) { g_fake->fullscreen = on; };
    p.virtual_audio = [](int) { return 1; };
    p.has_desktop = [] { return g_fake->desktop; };
    return p;
}

using afx::parse;

// Writes an empty file, which is enough for discovery, as that goes by names; a run that opens the
// archive fails on it. Parent folders are made first, so rel may be "cd1/LOGOS.L96". The assertion
// leaves this helper only, and the calling test goes on.
void make_data(const std::string& dir, const std::string& rel = "LOGOS.L96") {
    std::string path = dir + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(bft::write_text(path, ""));
}

// Runs each test from an empty current folder, so "." holds no game data
// unless a test puts it there.
class Startup : public testing::Test {
protected:
    // SetUp puts LOGOS.L96 into good and nothing into the others. A test that needs data beside
    // the program, in the current folder or in wrong has to add it itself.
    bft::TempDir user, base, cwd, good, wrong;
    Fake fake;
    std::string old_cwd;
    std::string remembered() const { return user.path + "/datadir.txt"; }

    // The order matters for the current folder: its old path is read before chdir, so that
    // TearDown can go back. A failed assertion here makes the framework skip the test body, but
    // TearDown still runs.
    void SetUp() override {
        fake.user_dir = user.path + "/";
        fake.base_dir = base.path + "/";
        g_fake = &fake;
        char buf[4096];
        // Falls back to the root folder when the path cannot be read, so that TearDown still has a
        // folder to change to.
        old_cwd = getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(chdir(cwd.path.c_str()), 0);
        make_data(good.path);
    }
    // Leaves the temporary current folder while it still exists: the TempDir members are destroyed
    // after TearDown. The pointer is cleared because fake goes away with the fixture too.
    void TearDown() override {
        g_fake = nullptr;
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    }

    // Runs discovery; returns its result and fills dir.
    int find(std::vector<std::string> args, std::string* dir, std::string* err = nullptr) {
        // Parses the arguments as the program would, then runs the search with standard error
        // captured. The text is collected even when the caller passes no err, which ends the
        // capture; a second capture could not start while one is open.
        AppOptions o;
        EXPECT_EQ(parse(std::move(args), &o), 0);
        // Zeroed, so that a search which writes nothing yields an empty string in *dir.
        char out[kDataDirCap] = {};
        testing::internal::CaptureStderr();
        int r = startup_find_data(o, fake_platform(), out, sizeof out);
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        *dir = out;
        return r;
    }
};

}  // namespace

// The rows fix the limits of the search: letter case does not matter, cd1 to cd4 are looked into
// but cd5 and other subfolders are not, and LEVEL02.L96 or BF.EXE alone does not make a data
// folder.
TEST_F(Startup, DirHasDataLooksForTwoArchivesInTheFolderAndCdSubfolders) {
    struct Case {
        std::string rel;
        int has;
    } cases[] = {
        {"LOGOS.L96", 1},      {"LEVEL01.L96", 1},   {"logos.l96", 1},     {"cd1/LOGOS.L96", 1},
        {"cd4/LEVEL01.L96", 1}, {"CD3/level01.L96", 1}, {"cd5/LOGOS.L96", 0}, {"LEVEL02.L96", 0},
        {"sub/LOGOS.L96", 0},  {"BF.EXE", 0},
    };
    // A new folder for each row, as an archive left over from an earlier row would turn an
    // expected 0 into 1.
    for (const auto& c : cases) {
        bft::TempDir d;
        make_data(d.path, c.rel);
        EXPECT_EQ(dir_has_data(d.path.c_str()), c.has) << c.rel;
    }
    EXPECT_EQ(dir_has_data((cwd.path + "/missing").c_str()), 0);
}

// The remembered folder holds valid data and --choose-data is given as well, so both rivals would
// succeed if they were consulted. The named folder does not exist, yet the search returns 0:
// --data is taken without a check.
TEST_F(Startup, DataOptionSkipsDiscoveryAndTheRememberedFile) {
    bft::TempDir other;
    make_data(other.path);
    ASSERT_TRUE(bft::write_text(remembered(), other.path + "\n"));
    std::string dir;
    ASSERT_EQ(find({"--data", "/no/such/place", "--choose-data"}, &dir), 0);
    EXPECT_EQ(dir, "/no/such/place");
    EXPECT_TRUE(fake.dialog_starts.empty());
    EXPECT_TRUE(fake.titles.empty());
    EXPECT_EQ(bft::read_text(remembered()), other.path + "\n");

    // At most 1099 characters are taken.
    std::string longdir(1500, 'a');
    ASSERT_EQ(find({"--data", longdir}, &dir), 0);
    EXPECT_EQ(dir, longdir.substr(0, 1099));
}

// The program folder and the current folder both hold data, so a remembered path that is rejected
// must give base.path and not ".". The program folder comes back with the slash the platform gave
// it, while a remembered path comes back without its trailing blanks and line end.
TEST_F(Startup, SearchOrderIsRememberedThenProgramFolderThenCurrentFolder) {
    make_data(base.path);
    make_data(cwd.path);
    struct Case {
        std::string remembered;  // empty: no file
        std::string want;
    } cases[] = {
        {good.path + "  \r\n", good.path},
        {good.path, good.path},
        {"  \r\n\n ", base.path + "/"},               // blanks only: ignored
        {good.path + "\t\n", base.path + "/"},        // tabs are kept, so the folder is not found
        {wrong.path + "\n", base.path + "/"},         // no game data there
        {"", base.path + "/"},
    };
    for (const auto& c : cases) {
        // Without this the last row, which writes no file, would read the path left by the row
        // before it.
        std::remove(remembered().c_str());
        if (!c.remembered.empty()) {
            ASSERT_TRUE(bft::write_text(remembered(), c.remembered));
        }
        std::string dir;
        ASSERT_EQ(find({}, &dir), 0);
        EXPECT_EQ(dir, c.want) << "remembered: " << c.remembered;
    }
    // With no remembered file and an empty program folder the current folder is the last place
    // left. It is reported as "." and not as a full path.
    std::remove(remembered().c_str());
    fake.base_dir = "";
    std::string dir;
    ASSERT_EQ(find({}, &dir), 0);
    EXPECT_EQ(dir, ".");
    EXPECT_TRUE(fake.dialog_starts.empty());
    EXPECT_FALSE(bft::file_exists(remembered()));  // only a dialog choice is remembered
}

// The first answer has no game data, so the search shows the second title and asks again; the
// second answer is accepted. That makes two titles and two dialogs, and only the accepted path is
// written, with a line end added.
TEST_F(Startup, FirstRunAsksUntilTheRightFolderAndRemembersIt) {
    fake.answers = {wrong.path, good.path};
    std::string dir;
    ASSERT_EQ(find({}, &dir), 0);
    EXPECT_EQ(dir, good.path);
    const std::vector<std::string> titles = {"Brinefall - game files needed", "Brinefall - not the right folder"};
    EXPECT_EQ(fake.titles, titles);
    // Stops the test here on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(fake.dialog_starts.size(), 2u);
    EXPECT_EQ(fake.dialog_starts[0], base.path + "/");
    EXPECT_EQ(bft::read_text(remembered()), good.path + "\n");

    // The next run finds it without asking.
    fake.titles.clear();
    // Both answers are used up by now, so a dialog in the second search would count as a cancel
    // and make find return -1.
    fake.dialog_starts.clear();
    ASSERT_EQ(find({}, &dir), 0);
    EXPECT_EQ(dir, good.path);
    EXPECT_TRUE(fake.titles.empty());
    EXPECT_TRUE(fake.dialog_starts.empty());
}

// The wrong folder comes first to show that a rejected choice is not written to the remembered
// file, even when the player then gives up.
TEST_F(Startup, CancellingTheDialogFails) {
    fake.answers = {wrong.path, std::nullopt};
    std::string dir, err;
    EXPECT_EQ(find({}, &dir, &err), -1);
    EXPECT_EQ(err, "no game data folder chosen; use --data DIR\n");
    EXPECT_FALSE(bft::file_exists(remembered()));
}

// Both failures print the same first line, followed by a reason that depends on whether a display
// exists. Without a display neither a message box nor a dialog may be tried, and --choose-data
// only drops the first-run message.
TEST_F(Startup, WithoutAFolderDialogTheRunSaysWhatToDoInstead) {
    const std::string no_choice = "no game data folder chosen; use --data DIR\n";
    const std::string no_dialog =
        "no folder dialog could be shown (no desktop portal or zenity); "
        "to try the generated demo game: bash scripts/play.sh\n";
    const std::string no_display =
        "no display to pick a folder on: DIR is the folder with the .L96 files and BF.EXE from the 4 CDs "
        "(or their cd1..cd4 subfolders); to try the generated demo game: bash scripts/play.sh\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int desktop;
        std::deque<std::optional<std::string>> answers;
        std::vector<std::string> titles;  // message boxes shown, in order
        size_t dialogs;                   // dialogs asked for
        std::string err;
    } cases[] = {
        {"a desktop without portal or helper program", {}, 1, {kNoDialog},
         {"Brinefall - game files needed", "Brinefall - no folder dialog"}, 1, no_choice + no_dialog},
        {"the dialog stops working after a wrong folder", {}, 1, {wrong.path, kNoDialog},
         {"Brinefall - game files needed", "Brinefall - not the right folder", "Brinefall - no folder dialog"}, 2,
         no_choice + no_dialog},
        {"--choose-data without portal or helper program", {"--choose-data"}, 1, {kNoDialog},
         {"Brinefall - no folder dialog"}, 1, no_choice + no_dialog},
        {"no display: no message box promises a next screen", {}, 0, {good.path}, {}, 0, no_choice + no_display},
        {"--choose-data without a display", {"--choose-data"}, 0, {good.path}, {}, 0, no_choice + no_display},
    };
    // The rows without a display queue good.path on purpose: if a dialog were opened after all,
    // the search would succeed and the expected -1 would fail. The records are cleared for each
    // row because all rows share one Fake.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.desktop = c.desktop;
        fake.answers = c.answers;
        fake.titles.clear();
        fake.dialog_starts.clear();
        std::string dir, err;
        EXPECT_EQ(find(c.args, &dir, &err), -1);
        EXPECT_EQ(fake.titles, c.titles);
        EXPECT_EQ(fake.dialog_starts.size(), c.dialogs);
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(bft::file_exists(remembered()));
    }
}

// Installed from a package (the demo generator beside the program), the
// advice names the programs a player has instead of the source tree's
// script: brinefall-make-demo, or make_demo.exe in the Windows folder.
TEST_F(Startup, PackagedProgramAdvisesItsOwnDemoGenerator) {
    // An empty file with the right name in the program folder is enough to change the advice. Each
    // name has its own wording, with the .exe endings kept for the Windows one.
    const struct {
        const char* beside;
        std::string advice;
    } cases[] = {
        {"brinefall-make-demo",
         "to try the generated demo game: brinefall-make-demo DIR, then brinefall --data DIR\n"},
        {"make_demo.exe", "to try the generated demo game: make_demo.exe DIR, then brinefall.exe --data DIR\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beside);
        bft::TempDir pkg;
        ASSERT_TRUE(bft::write_text(pkg / c.beside, ""));
        fake.base_dir = pkg.path + "/";
        std::string dir, err;
        // The two searches reach the advice by different ways: first a dialog that cannot be
        // shown, then no display at all. Both must end with the same advice text.
        fake.desktop = 1;
        fake.answers = {kNoDialog};
        EXPECT_EQ(find({}, &dir, &err), -1);
        EXPECT_EQ(err, "no game data folder chosen; use --data DIR\n"
                       "no folder dialog could be shown (no desktop portal or zenity); " + c.advice);
        fake.desktop = 0;
        EXPECT_EQ(find({}, &dir, &err), -1);
        EXPECT_EQ(err, "no game data folder chosen; use --data DIR\n"
                       "no display to pick a folder on: DIR is the folder with the .L96 files and BF.EXE from the 4 "
                       "CDs (or their cd1..cd4 subfolders); " + c.advice);
    }
}

// A folder given with --data that starts the game from its beginning is
// remembered as a dialog's choice is, made absolute, so that a start
// without --data (the menu entry) finds it; runs of a named level, headless
// and attract runs, and folders without game data leave the file alone.
TEST_F(Startup, DataFolderThatStartsTheGameIsRemembered) {
    // With BF.EXE present, a plain --data run of this folder selects the launcher. The second
    // folder has none and starts at LOGOS instead; both count as starting the game from its
    // beginning.
    make_data(good.path, "BF.EXE");
    bft::TempDir nogame;
    make_data(nogame.path, "cd1/LEVEL01.L96");  // data, but no launcher: the chain from LOGOS
    const struct {
        std::vector<std::string> args;
        std::string remembered;  // "" none
    } cases[] = {
        {{"--data", good.path}, good.path},
        {{"--data", nogame.path}, nogame.path},
        {{"--data", good.path, "--level", "LEVEL01"}, ""},
        {{"--data", good.path, "--file", "LEVEL01.L96"}, ""},
        {{"--data", good.path, "--demo"}, ""},
        {{"--data", good.path, "--demo", "--headless"}, ""},
        {{"--data", wrong.path}, ""},
        {{"--data", "relative"}, cwd.path + "/relative"},
    };
    // Lies in the current folder, so "relative" resolves to a folder with data. The file must then
    // hold cwd.path + "/relative", which still works when a later start has another current
    // folder.
    make_data(cwd.path + "/relative");
    for (const auto& c : cases) {
        std::string line;
        for (auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // Each row starts without the file, so finding one afterwards proves that this row wrote
        // it.
        std::remove(remembered().c_str());
        AppOptions o;
        ASSERT_EQ(parse(c.args, &o), 0);
        RunChoice choice;
        testing::internal::CaptureStderr();
        // The mode must be chosen first, as startup_remember_data decides from the filled choice.
        // The status is asserted only after the capture has ended; returning earlier would leave
        // standard error captured for the tests that follow.
        const int st = startup_choose_mode(o, o.data, fake_platform(), &choice);
        startup_remember_data(o, choice, fake_platform());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(st, 0);
        if (c.remembered.empty()) {
            EXPECT_FALSE(bft::file_exists(remembered()));
        } else {
            EXPECT_EQ(bft::read_text(remembered()), c.remembered + "\n");
        }
    }
    // The next start without --data finds it.
    std::remove(remembered().c_str());
    AppOptions o;
    ASSERT_EQ(parse({"--data", good.path}, &o), 0);
    RunChoice choice;
    ASSERT_EQ(startup_choose_mode(o, o.data, fake_platform(), &choice), 0);
    startup_remember_data(o, choice, fake_platform());
    std::string dir;
    // Neither the program folder nor the current folder itself holds an archive here, so good.path
    // can come only from the file just written.
    ASSERT_EQ(find({}, &dir), 0);
    EXPECT_EQ(dir, good.path);
    EXPECT_TRUE(fake.dialog_starts.empty());
}

TEST_F(Startup, ChooseDataGoesStraightToTheDialogOnlyWhenInteractive) {
    ASSERT_TRUE(bft::write_text(remembered(), wrong.path + "\n"));
    // Makes the remembered folder a valid one. Otherwise the dialog could also be explained by a
    // rejected folder, and the test would not show that --choose-data passes over a good one.
    make_data(wrong.path, "cd2/LOGOS.L96");
    fake.answers = {good.path};
    std::string dir;
    ASSERT_EQ(find({"--choose-data"}, &dir), 0);
    EXPECT_EQ(dir, good.path);
    EXPECT_TRUE(fake.titles.empty());  // no first-run message
    EXPECT_EQ(bft::read_text(remembered()), good.path + "\n");

    // The dialog above replaced the remembered path with good.path, so it is put back before the
    // runs that must not ask.
    ASSERT_TRUE(bft::write_text(remembered(), wrong.path + "\n"));
    fake.dialog_starts.clear();
    // Either option makes the run non-interactive. --choose-data is then ignored and the search
    // falls back to its usual order, which finds the remembered folder first.
    for (auto args : {std::vector<std::string>{"--choose-data", "--headless"}, {"--choose-data", "--dump-frames", "f"}}) {
        ASSERT_EQ(find(args, &dir), 0);
        EXPECT_EQ(dir, wrong.path);
    }
    EXPECT_TRUE(fake.dialog_starts.empty());
}

// The search returns 0 although "." holds no game data: a run that cannot ask leaves the missing
// archive to be reported when the run tries to open it.
TEST_F(Startup, HeadlessRunWithoutDataUsesTheCurrentFolderWithoutAsking) {
    std::string dir;
    ASSERT_EQ(find({"--headless"}, &dir), 0);
    EXPECT_EQ(dir, ".");
    EXPECT_TRUE(fake.titles.empty());
    EXPECT_TRUE(fake.dialog_starts.empty());
}

// The folder for datadir.txt does not exist, so the write fails. The choice still holds for this
// run, and the warning names the full path that could not be written.
TEST_F(Startup, UnwritableRememberedFileOnlyWarns) {
    fake.user_dir = user.path + "/missing/";
    fake.answers = {good.path};
    std::string dir, err;
    ASSERT_EQ(find({}, &dir, &err), 0);
    EXPECT_EQ(dir, good.path);
    EXPECT_EQ(err, "warning: cannot remember the data folder in " + user.path + "/missing/datadir.txt\n");
}

namespace {

// One row of the ModeChoice table. When status is not 0, kind, attract, name and single are
// fillers that the loop never compares. An empty name skips the name check, and an empty err
// demands that nothing was printed.
struct ModeCase {
    std::vector<std::string> args;
    std::string exe;  // where BF.EXE lies under the data folder, "" none
    int status;
    RunKind kind;
    int attract;
    std::string name;
    int single;
    std::string err;  // expected start of standard error
};

}  // namespace

// The rows also fix which option wins. BF.EXE counts in the data folder or in cd1, not in cd2.
// --level beats --file. --file alone sets single, and --chain clears it again. --make-packs goes
// ahead of --menu and of the scale check, so "--scale 0" passes there but is a usage error with
// --level.
TEST_F(Startup, ModeChoice) {
    const std::string D = good.path;
    const std::string note = "note: BF.EXE not found in " + D + " (no launcher screen); starting at LOGOS\n";
    const ModeCase cases[] = {
        {{}, "BF.EXE", 0, RUN_LAUNCHER, 0, "LOGOS", 0, ""},
        {{}, "bf.exe", 0, RUN_LAUNCHER, 0, "LOGOS", 0, ""},
        {{"--menu"}, "cd1/BF.EXE", 0, RUN_LAUNCHER, 0, "LOGOS", 0, ""},
        {{}, "CD1/Bf.Exe", 0, RUN_LAUNCHER, 0, "LOGOS", 0, ""},
        {{}, "cd2/BF.EXE", 0, RUN_WINDOWED, 0, "LOGOS", 0, note},
        {{}, "", 0, RUN_WINDOWED, 0, "LOGOS", 0, note},
        {{"--menu"}, "", 1, RUN_WINDOWED, 0, "", 0, "--menu: BF.EXE not found in " + D + " or " + D + "/cd1\n"},
        {{"--menu", "--level", "LEVEL01"}, "BF.EXE", 2, RUN_WINDOWED, 0, "", 0,
         "--menu cannot be combined with --level/--file/--demo/--headless/--dump-frames\n"},
        {{"--menu", "--demo"}, "BF.EXE", 2, RUN_WINDOWED, 0, "", 0, "--menu cannot"},
        {{"--menu", "--dump-frames", "x"}, "BF.EXE", 2, RUN_WINDOWED, 0, "", 0, "--menu cannot"},
        {{"--headless"}, "BF.EXE", 2, RUN_WINDOWED, 0, "", 0, "usage: "},
        {{"--no-menu"}, "BF.EXE", 2, RUN_WINDOWED, 0, "", 0, "usage: "},
        {{"--demo"}, "BF.EXE", 0, RUN_WINDOWED, 1, "LOGOS", 0, ""},
        {{"--demo", "--headless"}, "", 0, RUN_HEADLESS, 1, "LOGOS", 0, ""},
        {{"--demo", "--level", "LEVEL03"}, "", 0, RUN_WINDOWED, 1, "LEVEL03", 0, ""},
        {{"--level", "LEVEL01", "--no-menu"}, "BF.EXE", 0, RUN_WINDOWED, 0, "LEVEL01", 0, ""},
        {{"--level", "LEVEL01", "--headless"}, "", 0, RUN_HEADLESS, 0, "LEVEL01", 0, ""},
        {{"--file", "LEVEL03.L96", "--dump-frames", "out"}, "", 0, RUN_HEADLESS, 0, "LEVEL03.L96", 1, ""},
        {{"--file", "LEVEL03.L96", "--chain"}, "", 0, RUN_WINDOWED, 0, "LEVEL03.L96", 0, ""},
        {{"--level", "LEVEL02", "--file", "LEVEL03.L96"}, "", 0, RUN_WINDOWED, 0, "LEVEL02", 0, ""},
        {{"--make-packs", "all", "--menu", "--headless", "--scale", "0"}, "", 0, RUN_PACKS, 0, "", 0, ""},
        {{"--level", "L", "--scale", "0"}, "", 2, RUN_WINDOWED, 0, "", 0, "usage: "},
        {{"--level", "L", "--every", "0"}, "", 2, RUN_WINDOWED, 0, "", 0, "usage: "},
        {{"--level", "L", "--difficulty", "3"}, "", 2, RUN_WINDOWED, 0, "", 0, "usage: "},
        {{"--level", "L", "--difficulty", "-1"}, "", 2, RUN_WINDOWED, 0, "", 0, "usage: "},
        {{"--level", "L", "--difficulty", "0", "--scale", "1"}, "", 0, RUN_WINDOWED, 0, "L", 0, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line + "[" + c.exe + "]");
        // Empties the folder so that the BF.EXE of an earlier row cannot select the launcher.
        // make_data then creates the folder again along with LOGOS.L96.
        std::filesystem::remove_all(D);
        make_data(D);
        if (!c.exe.empty()) make_data(D, c.exe);
        AppOptions o;
        ASSERT_EQ(parse(c.args, &o), 0);
        RunChoice choice;
        testing::internal::CaptureStderr();
        int st = startup_choose_mode(o, D.c_str(), fake_platform(), &choice);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(st, c.status);
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        } else {
            // Compares only as much as the row gives: "usage: " checks the first seven characters.
            // A shorter output gives a shorter substring and fails the comparison.
            EXPECT_EQ(err.substr(0, c.err.size()), c.err);
        }
        if (st != 0) continue;
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.attract, c.attract);
        if (!c.name.empty()) {
            EXPECT_STREQ(choice.chain.name, c.name.c_str());
        }
        EXPECT_EQ(choice.chain.single, c.single);
        EXPECT_EQ(choice.chain.data_dir, D.c_str());
        if (c.kind == RUN_LAUNCHER) {
            // The path keeps the spelling found on disk, so "CD1/Bf.Exe" comes back as written and
            // not as "cd1/BF.EXE".
            EXPECT_EQ(std::string(choice.exe_path), D + "/" + c.exe);
        }
    }
}

// Gives the options together and reads them back from the chain. The seed is accepted in
// hexadecimal, and --demo still allows a named level with a start segment.
TEST_F(Startup, ChainOptionsCarryTheCommandLine) {
    AppOptions o;
    ASSERT_EQ(parse({"--level", "LEVEL04", "--from-seg", "6", "--seed", "0x20", "--one-level", "--verbose",
                     "--auto-look", "--hub-between-levels", "--demo", "--fullscreen"},
                    &o),
              0);
    RunChoice c;
    ASSERT_EQ(startup_choose_mode(o, good.path.c_str(), fake_platform(), &c), 0);
    EXPECT_EQ(c.chain.segment, 6);
    EXPECT_EQ(c.chain.seed, 0x20u);
    // The sum reaches 5 when each of the five switches was stored as 1.
    EXPECT_EQ(c.chain.one_level + c.chain.verbose + c.chain.auto_look + c.chain.hub_between_levels + c.chain.demo, 5);
    EXPECT_EQ(c.chain.pilot, nullptr);
    EXPECT_EQ(c.chain.game, nullptr);
    EXPECT_EQ(fake.fullscreen, 1);

    // Pack building decides before anything else, fullscreen included.
    fake.fullscreen = 0;
    ASSERT_EQ(parse({"--make-packs", "LEVEL01", "--fullscreen"}, &o), 0);
    ASSERT_EQ(startup_choose_mode(o, good.path.c_str(), fake_platform(), &c), 0);
    EXPECT_EQ(c.kind, RUN_PACKS);
    EXPECT_EQ(fake.fullscreen, 0);
}

// Headless and frame-dumping runs default to 3 deaths, and with --demo to 1 loop; windowed runs
// default to 0 for both. An explicit 0 is kept, while -2 loops fall back to the default of 1.
// --demo-loops has no effect without --demo, so 5 loops with --level give 0.
TEST_F(Startup, RunLimits) {
    // Needed by the last row: "--max-deaths 5" alone names no level, so it is accepted only
    // because the launcher can start, and the limit then comes out as 0.
    make_data(good.path, "BF.EXE");
    struct Case {
        std::vector<std::string> args;
        int max_deaths;
        int64_t demo_loops;
    } cases[] = {
        {{"--level", "L"}, 0, 0},
        {{"--level", "L", "--headless"}, 3, 0},
        {{"--level", "L", "--dump-frames", "f"}, 3, 0},
        {{"--level", "L", "--headless", "--max-deaths", "0"}, 0, 0},
        {{"--level", "L", "--max-deaths", "2"}, 2, 0},
        {{"--level", "L", "--headless", "--demo-loops", "5"}, 3, 0},
        {{"--demo"}, 0, 0},
        {{"--demo", "--demo-loops", "2"}, 0, 2},
        {{"--demo", "--headless"}, 3, 1},
        {{"--demo", "--dump-frames", "f"}, 3, 1},
        {{"--demo", "--headless", "--demo-loops", "4"}, 3, 4},
        {{"--demo", "--headless", "--demo-loops", "0"}, 3, 0},
        {{"--demo", "--headless", "--demo-loops", "-2"}, 3, 1},
        {{"--max-deaths", "5"}, 0, 0},  // launcher mode
    };
    for (const auto& c : cases) {
        AppOptions o;
        ASSERT_EQ(parse(c.args, &o), 0);
        RunChoice choice;
        ASSERT_EQ(startup_choose_mode(o, good.path.c_str(), fake_platform(), &choice), 0);
        RunLimits l = startup_limits(o, choice);
        std::string line;
        for (auto& a : c.args) line += a + " ";
        EXPECT_EQ(l.max_deaths, c.max_deaths) << line;
        EXPECT_EQ(l.demo_loops, c.demo_loops) << line;
    }
}

// The whole program: statuses and messages on standard error.
class Program : public testing::Test {
protected:
    // data holds an empty LOGOS.L96 and an empty BF.EXE, so both are found but neither can be
    // used. bare passes as a data folder through cd1/LEVEL01.L96, yet has neither LOGOS nor a
    // launcher.
    bft::TempDir home, data, bare;
    void SetUp() override {
        make_data(data.path);
        make_data(data.path, "BF.EXE");
        make_data(bare.path, "cd1/LEVEL01.L96");
    }
    // Starts the real program as a child process, so the scripted Fake plays no part. The
    // environment moves the user folder under home and takes away displays and the file dialog,
    // which keeps the player's own remembered folder out of the test and lets no window wait for
    // input.
    bft::RunResult run(std::vector<std::string> args) {
        return bft::run(bft::program_path(), args,
                        {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path + "/share", "SDL_FILE_DIALOG_DRIVER=none",
                         "DISPLAY=", "WAYLAND_DISPLAY="},
                        home.path);
    }
};

TEST_F(Program, UsageTextIsExact) {
    auto r = run({"--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsageText);
    // The comparison above would hold for whatever text kUsageText contains; this one fixes how
    // the text ends, with a blank line after the last option.
    EXPECT_EQ(r.err.substr(r.err.size() - 4), "g)\n\n");
}

// --version answers on standard output before anything looks for game data,
// whatever else is on the line; a wrong line is still the usage error.
TEST_F(Program, VersionNamesTheReleaseAndTheRevision) {
    // The text is checked by its shape, as release and revision change: it starts with the program
    // name, ends with ")" and a line end, and has something between "(revision " and the bracket.
    const std::string text = kVersionText;
    ASSERT_TRUE(text.starts_with("brinefall ")) << text;
    ASSERT_TRUE(text.ends_with(")\n")) << text;
    EXPECT_NE(text.find(" (revision "), std::string::npos) << text;
    EXPECT_EQ(text.find("(revision )"), std::string::npos) << text;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"--version"}, 0, text},
        {{"--data", bare.path, "--level", "LEVEL01", "--headless", "--version"}, 0, text},
        {{"--version", "--bogus"}, 2, ""},
    };
    // Standard error is compared only for the successful rows. In the failing row the empty
    // standard output shows that a bad option beats --version.
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.size();
        EXPECT_EQ(r.out, c.out) << c.args.size();
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.args.size();
        }
    }
}

// --help answers with the usage text on standard output, before anything
// looks for game data; an unknown option keeps it on standard error.
TEST_F(Program, HelpPrintsTheUsageTextOnStandardOutput) {
    // The last row shows that -h is no short form of --help: it is treated like any unknown
    // option, with status 2 and the text on standard error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--help"}, 0, kUsageText, ""},
        {{"--data", bare.path, "--level", "LEVEL01", "--help"}, 0, kUsageText, ""},
        {{"--help", "--bogus"}, 2, "", kUsageText},
        {{"-h"}, 2, "", kUsageText},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST_F(Program, ExitStatusesAndMessages) {
    const std::string D = data.path, B = bare.path;
    // After each failure's own line, the advice: what to do about a
    // launcher executable, a missing archive or a damaged one.
    const std::string exe_advice = "launcher: in " + D +
                                   "/BF.EXE: copy BF.EXE again from the first disc, or start without the launcher "
                                   "with --level LOGOS\n";
    const std::string missing_advice =
        "The game folder should hold the .L96 files and BF.EXE from the 4 CDs (or the CDs as cd1, cd2,\n"
        "cd3 and cd4 subfolders): start Brinefall with --data DIR naming that folder.\n";
    const std::string damaged_advice = "Copy that file again from its disc.\n";
    // Advice follows the failure line in interactive runs only. "--demo" on the empty LOGOS.L96
    // adds the damaged-file advice, while "--demo --headless" prints the l96 line alone; a missing
    // archive behaves the same way. Status 1 marks files that are missing or unusable, and 2 a
    // command line that cannot be carried out.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // expected standard error, or its start when it ends with "..."
    } cases[] = {
        {{"--data", D}, 1, "cannot read " + D + "/BF.EXE\n" + exe_advice},  // an empty launcher executable
        {{"--data", B}, 1,
         "note: BF.EXE not found in " + B + " (no launcher screen); starting at LOGOS\n"
         "chain: LOGOS.L96 not found under " + B + " (or its cd*/ dirs)\n" + missing_advice},
        {{"--data", B, "--menu"}, 1, "--menu: BF.EXE not found in " + B + " or " + B + "/cd1\n"},
        {{"--data", D, "--menu", "--level", "LEVEL01"}, 2,
         "--menu cannot be combined with --level/--file/--demo/--headless/--dump-frames\n"},
        {{"--data", D, "--headless"}, 2, "usage: ..."},
        {{"--data", D, "--no-menu"}, 2, "usage: ..."},
        {{"--data", D, "--level"}, 2, "usage: ..."},
        {{"--data", D, "--filter", "blurry"}, 2, "usage: ..."},
        {{"--data", D, "--hud", "neon"}, 2, "usage: ..."},
        {{"--data", D, "--packs-on", "fast"}, 2, "usage: ..."},
        {{"--data", D, "--level", "L", "--difficulty", "3"}, 2, "usage: ..."},
        {{"--data", D, "--level", "L", "--scale", "0"}, 2, "usage: ..."},
        {{"--data", D, "--level", "L", "--every", "0"}, 2, "usage: ..."},
        {{"--data", D, "--keys", "F3@10"}, 2, "usage: ..."},
        {{"--data", D, "--av-check", "--level", "L"}, 2, "--av-check needs the headless (BF_HEADLESS) build\n"},
        {{"--data", D, "--level", "LEVEL01", "--headless"}, 1,
         "chain: LEVEL01.L96 not found under " + D + " (or its cd*/ dirs)\n"},
        {{"--data", D, "--demo", "--headless"}, 1, "l96: " + D + "/LOGOS.L96: not an L96 file\n"},
        {{"--data", D, "--demo"}, 1, "l96: " + D + "/LOGOS.L96: not an L96 file\n" + damaged_advice},
        {{"--data", D, "--file", "LEVEL03.L96"}, 1,
         "chain: LEVEL03.L96 not found under " + D + " (or its cd*/ dirs)\n" + missing_advice},
        {{"--data", D, "--make-packs", "LEVEL09"}, 2,
         "--make-packs: no matching .L96 files in " + D + " (LIST: all, missing, or e.g. LEVEL01,LEVEL02)\n"},
        // Interactive, no data anywhere, no display for a message box or a
        // dialog: no promise of a next screen, but what to do instead.
        {{}, 1,
         "no game data folder chosen; use --data DIR\n"
         "no display to pick a folder on: DIR is the folder with the .L96 files and BF.EXE from the 4 CDs "
         "(or their cd1..cd4 subfolders); to try the generated demo game: bash scripts/play.sh\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (auto& a : c.args) line += a + " ";
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        // The dots are cut off before comparing, so "usage: ..." needs only the prefix "usage: ".
        // Rows without them must match the whole output, which also proves that nothing more was
        // printed.
        if (c.err.ends_with("...")) {
            std::string head = c.err.substr(0, c.err.size() - 3);
            EXPECT_EQ(r.err.substr(0, head.size()), head) << line;
        } else {
            EXPECT_EQ(r.err, c.err) << line;
        }
    }
}

// The remembered line ends in a blank, and the note must print the path without it. The run then
// fails with status 1 because bare has no LOGOS.L96, but the note already shows which folder was
// picked.
TEST_F(Program, RemembersTheFolderInTheUserFolderUnlessDataIsGiven) {
    std::string user = home.path + "/share/Brinefall/brinefall";
    std::filesystem::create_directories(user);
    ASSERT_TRUE(bft::write_text(user + "/datadir.txt", bare.path + " \n"));
    auto r = run({});
    EXPECT_EQ(r.status, 1);
    // 28 is the fixed text around the path: 26 characters of "note: BF.EXE not found in " and 2 of
    // " (".
    EXPECT_EQ(r.err.substr(0, 28 + bare.path.size()), "note: BF.EXE not found in " + bare.path + " (");

    r = run({"--data", data.path});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the advice after the first line is left unchecked.
    EXPECT_EQ(r.err.rfind("cannot read " + data.path + "/BF.EXE\n", 0), 0u) << r.err;
    // Compared with its trailing blank, so even rewriting the same folder in a tidied form would
    // show up. This run ended at the unreadable BF.EXE.
    EXPECT_EQ(bft::read_text(user + "/datadir.txt"), bare.path + " \n");
}
