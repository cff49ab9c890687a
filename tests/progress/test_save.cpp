/*
 * Checks the progress file code through its save_ calls: text goes into a file in a temporary
 * folder, calls are made on it, and the record or the file's exact bytes are compared. The file
 * holds "[pilot name]" sections and a "[global]" section naming the current pilot. save_load fills
 * a Progress with the values and also with the path and pilot name that save_store writes to, so a
 * load comes before a store. Rewrites go through a ".tmp" name beside the file. The helpers give
 * the expected text and defaults, and HookGuard collects the hook's calls in a shared vector.
 */
#include <gtest/gtest.h>


#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "progress/save.h"
#include "support/testutil.h"

namespace {

// Stands at the top of a file after a successful rewrite, whatever comments the old file had. The
// tests compare whole files, so a changed byte here must match the writer exactly.
const std::string kHead =
    "; Brinefall progress (registry equivalent: HighestLevel, SavePoint, ACTNum, DifficultyLevel,\n"
    "; GraphicQuality, UseJoystick, FlipControl, Volume; [global] CurrentPilot = CurrentPlayer)\n";

// Builds a stored pilot section byte for byte. Key order, the lack of spaces around "=" and the
// plain line feeds are part of what is checked; the arguments come in the same order as the keys.
std::string section(const std::string& name, int hl, int sp, int act, int diff, int gq, int joy,
                    int flip, int vol, int hud) {
    return "[pilot " + name + "]\nHighestLevel=" + std::to_string(hl) + "\nSavePoint=" +
           std::to_string(sp) + "\nACTNum=" + std::to_string(act) + "\nDifficultyLevel=" +
           std::to_string(diff) + "\nGraphicQuality=" + std::to_string(gq) + "\nUseJoystick=" +
           std::to_string(joy) + "\nFlipControl=" + std::to_string(flip) + "\nVolume=" +
           std::to_string(vol) + "\nHud=" + std::to_string(hud) + "\n";
}

// What a pilot gets when loaded without a section and stored unchanged. The numbers must agree
// with expect_defaults below.
std::string default_section(const std::string& name) { return section(name, 0, 0, 5, 1, 2, 0, 0, 128, 1); }

Progress load(const std::string& path, const char* pilot) {
    // The fill makes a forgotten field visible: an int that save_load left alone would read
    // 0x5a5a5a5a, or 1515870810, which is no field's default and lies outside the accepted ranges.
    Progress p;
    std::memset(&p, 0x5a, sizeof p);  // load must clear everything itself
    save_load(&p, path.c_str(), pilot);
    return p;
}

// ACTNum, DifficultyLevel, GraphicQuality, Volume and Hud have defaults other than 0, so a load
// that merely zeroed the record would fail here.
void expect_defaults(const Progress& p) {
    EXPECT_EQ(p.HighestLevel, 0);
    EXPECT_EQ(p.SavePoint, 0);
    EXPECT_EQ(p.ACTNum, 5);
    EXPECT_EQ(p.DifficultyLevel, 1);
    EXPECT_EQ(p.GraphicQuality, 2);
    EXPECT_EQ(p.UseJoystick, 0);
    EXPECT_EQ(p.FlipControl, 0);
    EXPECT_EQ(p.Volume, 128);
    EXPECT_EQ(p.Hud, 1);
}

// Lives at namespace scope because the hook is a plain function and can carry no state of its own.
std::vector<std::string> hook_calls;
void record_hook(const char* path) { hook_calls.emplace_back(path); }

// Installs the recording hook for one test. Clearing first drops calls left by an earlier test,
// and the destructor takes the hook out even when an ASSERT leaves the test early, so later tests
// in the same process start without it.
struct HookGuard {
    HookGuard() {
        hook_calls.clear();
        save_set_hook(record_hook);
    }
    ~HookGuard() { save_set_hook(nullptr); }
};

std::vector<std::string> list(const std::string& path, int max) {
    // Room for 16 names, so max must not be above 16; the callers pass 0, 2 and 12. The count
    // returned then selects how many rows become strings.
    char names[16][SAVE_PILOT_MAX];
    int n = save_list_pilots(path.c_str(), names, max);
    return std::vector<std::string>(names, names + n);
}

}  // namespace

TEST(Save, LoadWithoutFileGivesDefaults) {
    bft::TempDir d;
    Progress p = load(d / "missing.ini", "Bob");
    EXPECT_EQ(std::string(p.path), d / "missing.ini");
    EXPECT_STREQ(p.pilot, "Bob");
    expect_defaults(p);

    // A null name and an empty one both fall back to "Player", and a null path is held as an empty
    // string.
    for (const char* pilot : {(const char*)nullptr, ""}) {
        Progress q;
        save_load(&q, nullptr, pilot);
        EXPECT_STREQ(q.path, "");
        EXPECT_STREQ(q.pilot, "Player");
        expect_defaults(q);
    }
    // A long name is cut to 63 bytes.
    std::string longname(100, 'n');
    Progress r = load("", longname.c_str());
    EXPECT_EQ(std::string(r.pilot), std::string(63, 'n'));
}

// Each value set here differs from its default, so a field that is skipped or written under
// another key shows up both in the exact text and in the load that follows.
TEST(Save, StoreIntoMissingFileWritesExactText) {
    bft::TempDir d;
    HookGuard hook;
    Progress p;
    save_load(&p, (d / "bf_save.ini").c_str(), "Bob");
    p.HighestLevel = 3;
    p.SavePoint = 17;
    p.ACTNum = 2;
    p.DifficultyLevel = 0;
    p.GraphicQuality = 1;
    p.UseJoystick = 1;
    p.FlipControl = 1;
    p.Volume = 200;
    p.Hud = 2;
    ASSERT_EQ(save_store(&p), 0);
    EXPECT_EQ(bft::read_text(d / "bf_save.ini"), kHead + section("Bob", 3, 17, 2, 0, 1, 1, 1, 200, 2));
    // The temporary name must be gone once the store succeeds, since the new text is moved onto
    // the final name.
    EXPECT_FALSE(bft::file_exists(d / "bf_save.ini.tmp"));
    // One store means one hook call, and it gets the final path, not the temporary one.
    EXPECT_EQ(hook_calls, std::vector<std::string>{d / "bf_save.ini"});

    // What was stored loads back.
    Progress q = load(d / "bf_save.ini", "bob");
    // The section was written for "Bob" and is loaded as "bob", so these values also show that
    // pilot names match without regard to case.
    EXPECT_EQ(q.HighestLevel, 3);
    EXPECT_EQ(q.SavePoint, 17);
    EXPECT_EQ(q.ACTNum, 2);
    EXPECT_EQ(q.DifficultyLevel, 0);
    EXPECT_EQ(q.GraphicQuality, 1);
    EXPECT_EQ(q.UseJoystick, 1);
    EXPECT_EQ(q.FlipControl, 1);
    EXPECT_EQ(q.Volume, 200);
    EXPECT_EQ(q.Hud, 2);
}

// Bob has two sections that differ in case. The load merges them, HighestLevel=4 from the first
// and SavePoint=9 from the second, and the store drops both and appends one under the spelling
// given to load. Foreign sections keep their unknown keys and their "\r\n" endings, while comment
// lines and blank lines go.
TEST(Save, StoreReplacesEverySectionOfThePilotAndKeepsTheRest) {
    bft::TempDir d;
    std::string path = d / "bf_save.ini";
    bft::write_text(path,
                    "; old comment\n"
                    "\n"
                    "[pilot Bob]\n"
                    "HighestLevel=4\n"
                    "; comment inside\n"
                    "[pilot Alice]\r\n"
                    "HighestLevel=2\r\n"
                    "Colour=blue\r\n"
                    "   \n"
                    "[PILOT BOB]\n"
                    "SavePoint=9\n"
                    "[extra]\n"
                    "whatever line\n"
                    "[global]\n"
                    "CurrentPilot=Alice");  // no final line feed
    Progress p = load(path, "bob");
    EXPECT_EQ(p.HighestLevel, 4);
    EXPECT_EQ(p.SavePoint, 9);
    ASSERT_EQ(save_store(&p), 0);
    // The old text ended without a line feed. One is added after "CurrentPilot=Alice"; without it
    // the appended header would run into that line and the section would be lost.
    EXPECT_EQ(bft::read_text(path), kHead +
                                        "[pilot Alice]\r\n"
                                        "HighestLevel=2\r\n"
                                        "Colour=blue\r\n"
                                        "[extra]\n"
                                        "whatever line\n"
                                        "[global]\n"
                                        "CurrentPilot=Alice\n" +
                                        section("bob", 4, 9, 5, 1, 2, 0, 0, 128, 1));
    // Storing again moves nothing but the section just written.
    Progress a = load(path, "Alice");
    EXPECT_EQ(a.HighestLevel, 2);
    ASSERT_EQ(save_store(&p), 0);
    // The list is sorted, so this shows that both pilots are there once, not the order of their
    // sections in the file.
    EXPECT_EQ(list(path, 12), (std::vector<std::string>{"Alice", "bob"}));
}

TEST(Save, ValueLinesAreCheckedAgainstTheirRanges) {
    struct Case {
        const char* line;
        // A pointer to member lets one table cover every field: p.*c.field below reads whichever
        // field the row names.
        int Progress::*field;
        int expected;
    };
    // A number outside its range is ignored and not clamped: HighestLevel=21 gives the default 0,
    // not 20, and ACTNum=8 gives 5, not 7. An empty value counts as 0, so "ACTNum=" replaces the
    // default 5. 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits. Text after
    // the digits is dropped, as in "12abc".
    const Case cases[] = {
        {"HighestLevel=20", &Progress::HighestLevel, 20},
        {"HighestLevel=21", &Progress::HighestLevel, 0},
        {"highestlevel=5", &Progress::HighestLevel, 0},     // keys are case-sensitive
        {"HighestLevel =5", &Progress::HighestLevel, 0},    // no space around the key
        {"HighestLevel=   7", &Progress::HighestLevel, 7},  // leading spaces before the value
        {"HighestLevel=4294967297", &Progress::HighestLevel, 0},
        {"SavePoint=1000", &Progress::SavePoint, 1000},
        {"SavePoint=1001", &Progress::SavePoint, 0},
        {"ACTNum=0", &Progress::ACTNum, 0},
        {"ACTNum=8", &Progress::ACTNum, 5},
        {"ACTNum=", &Progress::ACTNum, 0},
        {"ACTNum=99999999999999999999999", &Progress::ACTNum, 5},
        {"DifficultyLevel=-1", &Progress::DifficultyLevel, 1},
        {"DifficultyLevel=0 \t\r", &Progress::DifficultyLevel, 0},
        {"GraphicQuality=0", &Progress::GraphicQuality, 0},
        {"GraphicQuality=3", &Progress::GraphicQuality, 2},
        {"UseJoystick=1", &Progress::UseJoystick, 1},
        {"UseJoystick=2", &Progress::UseJoystick, 0},
        {"FlipControl=1", &Progress::FlipControl, 1},
        {"Volume=300", &Progress::Volume, 128},
        {"Volume=12abc", &Progress::Volume, 12},
        {"Volume 0", &Progress::Volume, 128},  // no "=": ignored
        {"Hud=0", &Progress::Hud, 0},
        {"Hud=-2147483648", &Progress::Hud, 1},
    };
    bft::TempDir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bft::write_text(d / "p.ini", std::string("[pilot P]\n") + c.line + "\n");
        Progress p = load(d / "p.ini", "P");
        EXPECT_EQ(p.*c.field, c.expected);
    }
}

TEST(Save, LoadReadsOnlyThePilotsSections) {
    bft::TempDir d;
    std::string path = d / "p.ini";
    bft::write_text(path,
                    "HighestLevel=9\n"  // before any section
                    "[pilot Eve]\n"
                    "HighestLevel=8\n"
                    "[Pilot eve]   \t\r\n"  // headers compare ignoring case and trailing blanks
                    "SavePoint=30\n"
                    "ACTNum=3\n"
                    "[pilot Evelyn]\n"
                    "ACTNum=1\n"
                    "[unrelated]\n"
                    "Volume=10\n"
                    "[pilot EVE]\n"
                    "ACTNum=6\n");  // the later section wins
    // Three sections belong to eve and are applied in file order, so ACTNum goes from 3 to 6.
    // "Evelyn" shows that the whole name must match, and the Volume under "[unrelated]" must not
    // leak in, which leaves 128.
    Progress p = load(path, "eve");
    EXPECT_EQ(p.HighestLevel, 8);
    EXPECT_EQ(p.SavePoint, 30);
    EXPECT_EQ(p.ACTNum, 6);
    EXPECT_EQ(p.Volume, 128);
    // The next store removes both sections and writes one.
    ASSERT_EQ(save_store(&p), 0);
    std::string text = bft::read_text(path);
    // The line before the first header belongs to no pilot. It is ignored by the load but kept by
    // the rewrite, directly after the header comment.
    EXPECT_EQ(text, kHead + "HighestLevel=9\n[pilot Evelyn]\nACTNum=1\n[unrelated]\nVolume=10\n" +
                        section("eve", 8, 30, 6, 1, 2, 0, 0, 128, 1));
}

TEST(Save, DamagedFilesGiveDefaultsWithoutHarm) {
    std::string junk;
    // A fixed sequence, so a failure repeats. 7919 is odd, so the low byte runs through all 256
    // values before it repeats, which puts zero bytes, line feeds and brackets into the text.
    for (int i = 0; i < 5000; i++) junk += char((i * 7919 + 13) & 0xff);
    const std::string long_value(600, 'x');
    // The text with a zero byte needs its length given, because building a string from a bare
    // literal would stop at that byte. The literal is split after "\0" since "\077" would be read
    // as one octal escape, a question mark. The 28 bytes are 27 of text and the literal's closing
    // zero.
    const std::string cases[] = {
        junk,
        "[pilot P]\n" + junk,
        std::string("[pilot P]\nVolume=\0" "77\nHud=0\n", 28),
        "[pilot P]\n" + long_value + "\n",
        "[pilot P]\nVolume=5" + long_value + "\n",
        "[pilot P\n]\nVolume=5\n",
        std::string(300, '['),
        "[pilot P]",
        "",
    };
    bft::TempDir d;
    int i = 0;
    // The values cannot be foretold for junk, so the checks ask only for what must hold for any
    // input: fields within their ranges, no more names than asked for, and a current name that
    // fits its buffer.
    for (const std::string& text : cases) {
        SCOPED_TRACE(i++);
        bft::write_text(d / "p.ini", text);
        Progress p = load(d / "p.ini", "P");
        EXPECT_GE(p.Volume, 0);
        EXPECT_LE(p.Volume, 255);
        EXPECT_GE(p.Hud, 0);
        EXPECT_LE(p.Hud, 2);
        char names[12][SAVE_PILOT_MAX];
        EXPECT_LE(save_list_pilots((d / "p.ini").c_str(), names, 12), 12);
        char cur[64];
        EXPECT_LT(save_get_current((d / "p.ini").c_str(), cur, sizeof cur), 64);
        // A rewrite of a damaged file still gives a file that loads.
        EXPECT_EQ(save_store(&p), 0);
        Progress q = load(d / "p.ini", "P");
        // What was accepted from the damaged text must come through a store and a second load
        // unchanged, even with the leftover junk still in the file.
        EXPECT_EQ(q.Volume, p.Volume);
    }
    // A zero byte ends the value; the next line still counts.
    bft::write_text(d / "p.ini", std::string("[pilot P]\nVolume=\0" "77\nHud=0\n", 28));
    // The value before the zero byte is empty and so reads as 0, not as the default 128 and not as
    // 77.
    Progress p = load(d / "p.ini", "P");
    EXPECT_EQ(p.Volume, 0);
    EXPECT_EQ(p.Hud, 0);
}

TEST(Save, LongLinesAreReadInPiecesButSurviveRewrites) {
    bft::TempDir d;
    std::string path = d / "p.ini";
    // 255 bytes fill one piece; the rest of the line reads as a line of its own.
    std::string filler = "Note=" + std::string(250, 'z');
    // Guards the arithmetic: "Note=" is 5 bytes and 250 more make 255. One byte more or less and
    // "HighestLevel" would no longer begin a piece, so the loads below would miss it.
    ASSERT_EQ(filler.size(), 255u);
    std::string other = "[pilot Other]\n" + filler + "HighestLevel=9\n" + std::string(700, 'q') + "\n";
    bft::write_text(path, "[pilot P]\n" + filler + "HighestLevel=6\n" + other);
    EXPECT_EQ(load(path, "P").HighestLevel, 6);
    EXPECT_EQ(load(path, "Other").HighestLevel, 9);

    Progress p = load(path, "P");
    ASSERT_EQ(save_store(&p), 0);
    // Pieces must be copied without a line feed between them, or the filler line and the 700 byte
    // line of Other would come back broken. The unknown Note line in P's own section is not kept,
    // because that section is written anew.
    EXPECT_EQ(bft::read_text(path), kHead + other + section("P", 6, 0, 5, 1, 2, 0, 0, 128, 1));
}

// A store of 2 followed by a load gives 20, the highest level accepted, for this name in any case.
// The test fixes the outcome of the pair, not which of the two raises the value. "Nautilox2" shows
// that a longer name does not match.
TEST(Save, NautiloxOpensEveryLevel) {
    bft::TempDir d;
    for (const char* name : {"Nautilox", "nAUTILOX", "NAUTILOX"}) {
        SCOPED_TRACE(name);
        Progress p = load(d / "p.ini", name);
        p.HighestLevel = 2;
        ASSERT_EQ(save_store(&p), 0);
        EXPECT_EQ(p.HighestLevel, 2);  // the record keeps its value
        EXPECT_EQ(load(d / "p.ini", name).HighestLevel, 20);
    }
    Progress other = load(d / "p.ini", "Nautilox2");
    other.HighestLevel = 2;
    ASSERT_EQ(save_store(&other), 0);
    EXPECT_EQ(load(d / "p.ini", "Nautilox2").HighestLevel, 2);
}

TEST(Save, EmptyPathKeepsEverythingInMemory) {
    bft::TempDir d;
    HookGuard hook;
    const std::filesystem::path cwd = std::filesystem::current_path();
    // With an empty path a stray file would land in the working folder, for example one named just
    // ".tmp". Moving into an empty folder makes that visible to the is_empty check below.
    std::filesystem::current_path(d.path);
    Progress p = load("", "Bob");
    p.HighestLevel = 7;
    // With no path there is nothing to write, and that counts as success. EXPECT is used
    // throughout because an ASSERT would return before the working folder is put back.
    EXPECT_EQ(save_store(&p), 0);
    EXPECT_EQ(save_delete_pilot("", "Bob"), 0);
    EXPECT_EQ(save_set_current("", "Bob"), 0);
    EXPECT_EQ(save_set_current(nullptr, "Bob"), 0);
    char names[12][SAVE_PILOT_MAX];
    EXPECT_EQ(save_list_pilots("", names, 12), 0);
    char cur[64] = "x";
    EXPECT_EQ(save_get_current("", cur, sizeof cur), 0);
    EXPECT_STREQ(cur, "");
    EXPECT_TRUE(std::filesystem::is_empty(d.path));
    EXPECT_TRUE(hook_calls.empty());
    // Goes back before d is destroyed, so neither its cleanup nor later tests run with the
    // temporary folder as the working folder.
    std::filesystem::current_path(cwd);
}

// Listing is stricter than loading: "[Pilot Carl]" is not listed, though a load accepts a header
// spelled that way. Of names that differ only in case, the first spelling in the file is the one
// shown.
TEST(Save, ListPilots) {
    bft::TempDir d;
    std::string path = d / "p.ini";
    bft::write_text(path,
                    "[pilot Zed]\n"
                    "[pilot alice]\n"
                    "[pilot _x]\r\n"
                    "[pilot ]\n"                                    // too short
                    "[Pilot Carl]\n"                                // prefix is case-sensitive
                    "[pilot " + std::string(64, 'L') + "]\n"        // name too long
                    "[pilot " + std::string(63, 'M') + "]\n"
                    "[pilot ALICE]\n"                               // listed already
                    "[pilot Al]  \n"
                    "[pilot Bob] trailing\n"
                    "[pilot Bob]\n");
    // The order ignores case by comparing lower-case letters: "_" is 95 and "a" is 97, so "_x"
    // comes first. Compared as upper case, "_x" would come last, after "Zed".
    EXPECT_EQ(list(path, 12),
              (std::vector<std::string>{"_x", "Al", "alice", "Bob", std::string(63, 'M'), "Zed"}));
    // The limit applies before the sort. The first two in the file are Zed and alice, and only
    // those are then put in order, although "_x" would sort ahead of both.
    EXPECT_EQ(list(path, 2), (std::vector<std::string>{"alice", "Zed"}));
    EXPECT_TRUE(list(d / "missing.ini", 12).empty());
    EXPECT_TRUE(list(path, 0).empty());

    // Thirteen pilots: the first twelve in file order, then sorted.
    std::string text;
    // Names run from P113 down to P101. The twelve kept are P113 to P102, so P101 is dropped even
    // though it would sort first. Adding 100 gives all the names three digits, so text order
    // equals number order.
    for (int i = 13; i >= 1; i--) text += "[pilot P" + std::to_string(100 + i) + "]\n";
    bft::write_text(path, text);
    std::vector<std::string> want;
    for (int i = 2; i <= 13; i++) want.push_back("P" + std::to_string(100 + i));
    EXPECT_EQ(list(path, 12), want);
}

TEST(Save, CurrentPilot) {
    bft::TempDir d;
    std::string path = d / "p.ini";
    HookGuard hook;
    char buf[64] = "junk";
    // A missing file is not an error here: the length is 0 and the buffer is emptied, so the old
    // "junk" must not remain.
    EXPECT_EQ(save_get_current(path.c_str(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    ASSERT_EQ(save_set_current(path.c_str(), "Bob"), 0);
    EXPECT_EQ(bft::read_text(path), kHead + "[global]\nCurrentPilot=Bob\n");
    EXPECT_EQ(save_get_current(path.c_str(), buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Bob");

    // Storing a pilot keeps the global section; setting again replaces it at the end.
    Progress p = load(path, "Ann");
    ASSERT_EQ(save_store(&p), 0);
    ASSERT_EQ(save_set_current(path.c_str(), "Ann"), 0);
    // The global section stood before Ann's. Setting the current pilot removes it and appends a
    // new one, so it moves behind her section.
    EXPECT_EQ(bft::read_text(path), kHead + default_section("Ann") + "[global]\nCurrentPilot=Ann\n");
    // A null name clears the current pilot: the key stays with an empty value, which reads back as
    // length 0.
    ASSERT_EQ(save_set_current(path.c_str(), nullptr), 0);
    EXPECT_EQ(bft::read_text(path), kHead + default_section("Ann") + "[global]\nCurrentPilot=\n");
    EXPECT_EQ(save_get_current(path.c_str(), buf, sizeof buf), 0);
    // Three calls that set the current pilot and one store make four. Reading calls no hook.
    EXPECT_EQ(hook_calls.size(), 4u);

    struct Case {
        const char* text;
        int size;
        const char* name;
    };
    // Within the section the first matching key wins, Ida and not Jo, unlike pilot values, where
    // the later one wins. The size counts the closing zero: with 4, "Maximilian" is cut to "Max",
    // and with 1 only the empty string fits.
    const Case cases[] = {
        {"[GLOBAL]  \nCurrentPilot=Max  \r\n", 64, "Max"},
        {"[global]\ncurrentpilot=Max\nCurrentPilot=Ida\nCurrentPilot=Jo\n", 64, "Ida"},
        {"[global]\n CurrentPilot=Max\n", 64, ""},
        {"[global]\n[other]\nCurrentPilot=Max\n", 64, ""},
        {"[global]\n[global]\nCurrentPilot=Max\n", 64, ""},  // only the first section counts
        {"CurrentPilot=Max\n[global]\nCurrentPilot=Lee\n", 64, "Lee"},
        {"[global]\nCurrentPilot=Maximilian\n", 4, "Max"},
        {"[global]\nCurrentPilot=Maximilian\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bft::write_text(path, c.text);
        char out[64];
        // Filled with x and no zero byte, so the comparison depends on save_get_current ending the
        // string itself, also when it cuts the name.
        std::memset(out, 'x', sizeof out);
        int n = save_get_current(path.c_str(), out, c.size);
        EXPECT_STREQ(out, c.name);
        // The result is the length of what was copied, so a cut "Maximilian" gives 3, not 10.
        EXPECT_EQ(n, int(std::strlen(c.name)));
    }
}

TEST(Save, DeletePilot) {
    bft::TempDir d;
    std::string path = d / "p.ini";
    bft::write_text(path, "[pilot Bob]\nHighestLevel=3\n[pilot Ann]\nHud=0\n[pilot BOB]\nVolume=1\n[global]\nCurrentPilot=Bob\n");
    ASSERT_EQ(save_delete_pilot(path.c_str(), "bob"), 0);
    // Both spellings of Bob go and the rest stays in order. The global section still names Bob:
    // deleting a pilot does not touch the current one.
    EXPECT_EQ(bft::read_text(path), kHead + "[pilot Ann]\nHud=0\n[global]\nCurrentPilot=Bob\n");
    expect_defaults(load(path, "Bob"));
    // Deleting from a missing file leaves just the header lines.
    ASSERT_EQ(save_delete_pilot((d / "new.ini").c_str(), "Bob"), 0);
    EXPECT_EQ(bft::read_text(d / "new.ini"), kHead);
}

// Every failed rewrite keeps the previous file, says why (save_error, and one
// line on standard error naming the file) and calls no hook. As root a mode
// does not stop reads or writes, so the faults are made of what stands under
// the names: a folder, /dev/full, a symbolic link loop, a regular file where a
// folder should be.
TEST(Save, FailedRewriteLeavesThePreviousFileAndSaysWhy) {
    bft::TempDir d;
    HookGuard hook;
    const std::string before = "[pilot Ann]\nHighestLevel=5\n";
    struct Case {
        const char* what;
        void (*setup)(const std::string& dir, const std::string& path);
        const char* reason;  // "TMP" stands for the temporary file's path
    };
    // The first two rows fail on the temporary file, the other three on reading the old one. The
    // folder and the link to a folder give the same reason because a folder cannot be read as a
    // file.
    const Case cases[] = {
        {"temporary name is a folder",
         [](const std::string&, const std::string& path) { std::filesystem::create_directory(path + ".tmp"); },
         "cannot create TMP: Is a directory"},
        {"temporary file lands on a full disk",
         [](const std::string&, const std::string& path) {
             std::error_code ec;
             std::filesystem::create_symlink("/dev/full", path + ".tmp", ec);
         },
         "cannot write TMP: No space left on device"},
        {"final name is a folder with content",
         [](const std::string&, const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directories(path + "/inner");
         },
         "cannot read it: Is a directory"},
        // The two links below could be replaced by the rename: only the
        // failed read of the old file stops the rewrite.
        {"old file cannot be opened (a link to itself)",
         [](const std::string&, const std::string& path) {
             std::filesystem::remove(path);
             // The relative target is resolved from the link's own folder, so "p.ini" leads back
             // to itself and opening it ends with the loop error.
             std::filesystem::create_symlink("p.ini", path);
         },
         "cannot read it: Too many levels of symbolic links"},
        {"old file cannot be read (a link to a folder)",
         [](const std::string& dir, const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(dir + "/folder");
             std::filesystem::create_symlink("folder", path);
         },
         "cannot read it: Is a directory"},
    };
    // All three ways to rewrite the file must fail alike. The lambdas capture nothing, so they
    // convert to the plain function pointers in this table.
    const std::pair<const char*, int (*)(const char*)> ops[] = {
        {"store",
         [](const char* path) {
             Progress p = load(path, "Bob");
             return save_store(&p);
         }},
        {"set current", [](const char* path) { return save_set_current(path, "Bob"); }},
        {"delete", [](const char* path) { return save_delete_pilot(path, "Ann"); }},
    };
    int i = 0;
    for (const Case& c : cases) {
        for (const auto& [name, op] : ops) {
            SCOPED_TRACE(std::string(c.what) + ": " + name);
            // A new folder for each pair, 15 in all. The setups leave things behind, and a
            // repeated failure on one path is reported only once, so a shared path would leave the
            // later operations without their message.
            std::string dir = d / ("case" + std::to_string(i++));
            std::filesystem::create_directory(dir);
            std::string path = dir + "/p.ini";
            bft::write_text(path, before);
            c.setup(dir, path);
            // symlink_status looks at the link itself and does not follow it. That is needed to
            // tell a link that still stands from one replaced by a regular file, and it works on
            // the looping link too.
            const auto kind = std::filesystem::symlink_status(path).type();
            testing::internal::CaptureStderr();
            EXPECT_EQ(op(path.c_str()), -1);
            std::string err = testing::internal::GetCapturedStderr();
            std::string reason = c.reason;
            if (size_t at = reason.find("TMP"); at != reason.npos) reason.replace(at, 3, path + ".tmp");
            EXPECT_EQ(save_error(), reason);
            EXPECT_EQ(err, "save: cannot write the progress file " + path + " (" + reason + "); it is left as it was\n");
            EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind) << "the old file was replaced";
            // Only the first two rows still have a regular file under the name, so only there is
            // content left to compare.
            if (kind == std::filesystem::file_type::regular) {
                EXPECT_EQ(bft::read_text(path), before);
            }
            // Nothing of ours is left under the temporary name.
            EXPECT_FALSE(std::filesystem::is_regular_file(path + ".tmp"));
        }
    }
    // The parent of the file is a regular file.
    bft::write_text(d / "plain", "x");
    // A missing file is fine and would be created, but a path that runs through a regular file
    // gives a different error and must stop the store.
    Progress p = load(d / "plain/p.ini", "Bob");
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_store(&p), -1);
    EXPECT_EQ(std::string(save_error()), "cannot read it: Not a directory");
    // A path too long for its temporary name.
    std::string deep = "/" + std::string(1096, 'a');
    // The path is 1097 characters before ".tmp" is added. It is refused for its length, and
    // save_error then holds this later reason.
    EXPECT_EQ(save_set_current(deep.c_str(), "Bob"), -1);
    EXPECT_EQ(std::string(save_error()), "its name is too long");
    std::string err = testing::internal::GetCapturedStderr();
    // The capture covers both failures above, so the first message is searched for and not
    // compared with the whole text.
    EXPECT_NE(err.find("save: cannot write the progress file " + (d / "plain/p.ini") + " (cannot read it: Not a directory)"),
              std::string::npos) << err;
    EXPECT_EQ(bft::read_text(d / "plain"), "x");
    EXPECT_TRUE(hook_calls.empty());
    // A file that keeps failing the same way is told once; once it can be
    // written again, the next failure is told again.
    std::string path = d / "again.ini";
    EXPECT_EQ(save_set_current(path.c_str(), "Bob"), 0);
    // A successful rewrite clears the reason left by the failure before it.
    EXPECT_STREQ(save_error(), "");
    std::filesystem::create_directory(path + ".tmp");
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_set_current(path.c_str(), "Ann"), -1);
    EXPECT_EQ(save_set_current(path.c_str(), "Ann"), -1);
    std::filesystem::remove(path + ".tmp");
    EXPECT_EQ(save_set_current(path.c_str(), "Ann"), 0);
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_EQ(save_set_current(path.c_str(), "Bob"), -1);
    err = testing::internal::GetCapturedStderr();
    const std::string told = "save: cannot write the progress file " + path + " (cannot create " + path +
                             ".tmp: Is a directory); it is left as it was\n";
    // Of the three failures the first is reported, the second is silent, and the success between
    // makes the third count as new, hence the same line exactly twice.
    EXPECT_EQ(err, told + told);
}
