// The launcher's model driven as a player would: tables of clicks, keys and
// typed text, each checked against the menu's state, its answer and the
// progress file it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/menu.h"
#include "launcher/menu_fixture.h"
#include "progress/save.h"
#include "support/testutil.h"

namespace {

// Screen points inside each control.
struct Pt {
    int x, y;
};
constexpr Pt kAdd{200, 50}, kDelete{300, 50}, kHelp{450, 50}, kCredits{450, 75}, kPilotBox{200, 75};
constexpr Pt kMouse{150, 150}, kJoystick{150, 190}, kFlip{150, 260}, kExit{200, 400}, kStart{440, 370};
// The dialogs share button places, so kOk hits OK in the name entry and the message but YES in the
// questions, and kCancel hits CANCEL or NO. kNowhere lies on no control, so idle and key updates
// can use it.
constexpr Pt kOk{250, 265}, kCancel{380, 265}, kLeave{190, 380}, kStay{190, 270}, kNowhere{600, 20};
constexpr Pt row(int i) { return {200, 94 + 14 * i}; }
// Quality and difficulty buttons stand in the same columns, 72 pixels apart: index 2 is x 320 +
// 144 = 464.
constexpr Pt quality(int i) { return {320 + 72 * i, 170}; }
constexpr Pt difficulty(int i) { return {320 + 72 * i, 260}; }

// One player action: a click (press and release on the same point, in two
// updates), a drag (press at one point, release at another), keys, text or
// idle updates.
struct Op {
    // The kind decides which fields run() reads: a and b for CLICK and DRAG, keys for KEYS, text
    // for TEXT, n for WAIT. The helpers below fill them by position, so the order of the fields
    // matters.
    enum Kind { CLICK, DRAG, KEYS, TEXT, WAIT } kind;
    Pt a{}, b{};
    int keys = 0;
    const char* text = nullptr;
    int n = 0;
};
Op click(Pt p) { return {Op::CLICK, p, p}; }
Op drag(Pt a, Pt b) { return {Op::DRAG, a, b}; }
Op key(int k) { return {Op::KEYS, {}, {}, k}; }
Op type(const char* t) { return {Op::TEXT, {}, {}, 0, t}; }
Op wait(int n) { return {Op::WAIT, {}, {}, 0, nullptr, n}; }
const Op kEnter = key(MENU_KEY_ENTER), kEsc = key(MENU_KEY_ESCAPE), kUp = key(MENU_KEY_UP),
         kDown = key(MENU_KEY_DOWN), kBack = key(MENU_KEY_BACKSPACE);

const std::string kHead =
    "; Brinefall progress (registry equivalent: HighestLevel, SavePoint, ACTNum, DifficultyLevel,\n"
    "; GraphicQuality, UseJoystick, FlipControl, Volume; [global] CurrentPilot = CurrentPlayer)\n";
// The order of the keys matters, since some cases compare several neighbouring lines of the saved
// file as one string.
std::string section(const char* name, int quality = 2, int volume = 128) {
    return std::string("[pilot ") + name + "]\nHighestLevel=0\nSavePoint=0\nACTNum=5\nDifficultyLevel=1\n" +
           "GraphicQuality=" + std::to_string(quality) + "\nUseJoystick=0\nFlipControl=0\nVolume=" +
           std::to_string(volume) + "\nHud=1\n";
}

// Drives one Menu without a window. open() writes the progress file and creates the menu, run()
// turns an Op into updates, and step() performs each update and keeps its answer. GoogleTest
// builds a new fixture object for each test, so dir, path and the counters start fresh, while exe
// is shared by the suite.
class MenuModel : public ::testing::Test {
protected:
    static inline std::vector<uint8_t> exe;
    static void SetUpTestSuite() { exe = menu_fixture_exe(); }

    bft::TempDir dir;
    std::string path = dir / "bf_save.ini";
    // Owned by the fixture and freed in TearDown. A test that frees it early must set it to null
    // or to a new menu, or it would be freed twice.
    Menu* m = nullptr;
    MenuResult last{};
    int actions = 0;  // updates that answered with an action
    // Keeps the latest nonzero action, which `last` loses at the next idle update.
    int last_action = 0;

    void TearDown() override { menu_free(m); }
    // An empty file_text writes no file, so the menu starts with no pilots. With with_file false
    // the menu gets an empty path and nothing reaches the disk.
    void open(const std::string& file_text, bool with_file = true) {
        if (!file_text.empty()) {
            ASSERT_TRUE(bft::write_text(path, file_text));
        }
        m = menu_create(exe.data(), exe.size(), with_file ? path.c_str() : "");
        ASSERT_NE(m, nullptr);
        menu_set_joystick_available(m, 0);
    }
    // One call is one update of the menu. The inputs are built by position: x, y, button held,
    // button just pressed, button just released, typed text, keys.
    void step(MenuInput in) {
        menu_update(&last, m, &in);
        if (last.action) {
            actions++;
            last_action = last.action;
        }
    }
    void run(const Op& op) {
        switch (op.kind) {
        case Op::CLICK:
        case Op::DRAG:
            // A press and its release take two updates, because START answers when the button
            // comes up, and only if it also went down there. Dragging off START or onto it does
            // nothing.
            step({op.a.x, op.a.y, 1, 1, 0, nullptr, 0});
            step({op.b.x, op.b.y, 0, 0, 1, nullptr, 0});
            break;
        case Op::KEYS: step({kNowhere.x, kNowhere.y, 0, 0, 0, nullptr, op.keys}); break;
        case Op::TEXT: step({kNowhere.x, kNowhere.y, 0, 0, 0, op.text, 0}); break;
        case Op::WAIT:
            // Animations advance by updates and not by clock time; the cases give the exit 40 idle
            // ones to finish opening or closing.
            for (int i = 0; i < op.n; ++i) step({kNowhere.x, kNowhere.y, 0, 0, 0, nullptr, 0});
            break;
        }
    }
    std::string current() const { return m->current >= 0 ? m->names[m->current] : "-"; }
    std::string names() const {
        std::string s;
        for (int i = 0; i < m->count; ++i) s += (i ? "," : "") + std::string(m->names[i]);
        return s;
    }
    // A missing file reads as empty, so in_file checks fail on it and not_in_file checks pass.
    std::string file() const { return bft::file_exists(path) ? bft::read_text(path) : ""; }
};

struct Case {
    const char* what;
    std::string file;  // progress file before ("" = none)
    std::vector<Op> ops;
    // Expected dialog number: 0 none, 1 name entry, 3 the question for a first pilot, 4 a message.
    int dialog;
    std::string current;  // "-" = none
    // Names in list order, joined by commas; an empty string skips the check, as in the cases with
    // twelve pilots.
    std::string names;
    int action;           // the last action answered, 0 = none ever
    std::vector<std::string> in_file, not_in_file;
    // A case that leaves this out still checks that the field is empty, for example after CANCEL
    // or Escape.
    std::string entry = "";
};

TEST_F(MenuModel, KeySequencesGiveStateAndProgressFile) {
    const std::string two = kHead + section("Ann", 0) + section("bob") + "[global]\nCurrentPilot=BOB\n";
    std::string twelve = kHead;
    // Starting at 10 keeps the numbers at two digits, so P10 to P21 sort alike as text and as
    // numbers. No [global] section follows, and the cases expect the first pilot, P10, to be
    // current.
    for (int i = 0; i < 12; ++i) twelve += section(("P" + std::to_string(10 + i)).c_str());
    const Case cases[] = {
        {"the current pilot is the file's, found ignoring case", two, {}, 0, "bob", "Ann,bob", 0, {}, {}},
        {"a new pilot is added in its sorted place and saved as current", two,
         {click(kAdd), type("Carl"), kEnter}, 0, "Carl", "Ann,bob,Carl", 0,
         {"[pilot Carl]\nHighestLevel=0", "CurrentPilot=Carl\n"}, {}},
        {"typed characters skip / [ \\ ] and control bytes", "", {click(kAdd), type("B"), type("o"), type("b/[x]\\\t")},
         1, "-", "", 0, {}, {}, "Bobx"},
        {"a 26th character is ignored", "", {click(kAdd), type("abcdefghijklmnopqrstuvwxyz0")}, 1, "-", "", 0, {}, {},
         "abcdefghijklmnopqrstuvwxy"},
        {"backspace removes the last character", "", {click(kAdd), type("Zed"), kBack}, 1, "-", "", 0, {}, {}, "Ze"},
        {"spaces around a name are dropped", "", {click(kAdd), type("  Al Bo  "), click(kOk)}, 0, "Al Bo", "Al Bo", 0,
         {"[pilot Al Bo]\n"}, {}},
        {"an empty name closes the dialog", "", {click(kAdd), type("   "), kEnter}, 0, "-", "", 0, {}, {}},
        {"CANCEL and Escape drop the typed name", "",
         {click(kAdd), type("Xy"), click(kCancel), click(kAdd), type("Zz"), kEsc}, 0, "-", "", 0, {}, {"Xy", "Zz"}},
        {"a name in use shows the message, then the entry again", two, {click(kAdd), type("BOB"), kEnter}, 4, "bob",
         "Ann,bob", 0, {}, {"[pilot BOB]"}, "BOB"},
        {"the message returns to the name entry", two, {click(kAdd), type("BOB"), kEnter, click(kOk)}, 1, "bob",
         "Ann,bob", 0, {}, {}, "BOB"},
        {"a full list refuses ADD with a message", twelve, {click(kAdd)}, 4, "P10", "", 0, {}, {}},
        {"the full-list message closes to no dialog", twelve, {click(kAdd), kEnter}, 0, "P10", "", 0, {}, {}},
        {"Down and Up pick the next and previous pilot and save the choice", two, {kUp}, 0, "Ann", "Ann,bob", 0,
         {"CurrentPilot=Ann\n"}, {}},
        {"Down past the end does nothing", two, {kDown, kDown}, 0, "bob", "Ann,bob", 0, {}, {}},
        {"a list row picks its pilot", two, {click(kPilotBox), click(row(0))}, 0, "Ann", "Ann,bob", 0,
         {"CurrentPilot=Ann\n"}, {}},
        {"with the list open a click elsewhere only closes it", two, {click(kPilotBox), click(kStart)}, 0, "bob",
         "Ann,bob", 0, {}, {}},
        {"quality I is saved for the pilot", two, {click(quality(0))}, 0, "bob", "Ann,bob", 0,
         {"[pilot bob]\nHighestLevel=0\nSavePoint=0\nACTNum=5\nDifficultyLevel=1\nGraphicQuality=0\n"}, {}},
        {"difficulty III and FLIP are saved", two, {click(difficulty(2)), click(kFlip)}, 0, "bob", "Ann,bob", 0,
         {"DifficultyLevel=2\nGraphicQuality=2\nUseJoystick=0\nFlipControl=1\n"}, {}},
        {"JOYSTICK without a joystick stays on the mouse", two, {click(kJoystick)}, 0, "bob", "Ann,bob", 0,
         {"[pilot bob]\nHighestLevel=0\nSavePoint=0\nACTNum=5\nDifficultyLevel=1\nGraphicQuality=2\nUseJoystick=0\n"},
         {}},
        {"START with a pilot answers start", two, {click(kStart)}, 0, "bob", "Ann,bob", 1, {"CurrentPilot=bob\n"}, {}},
        {"Enter starts too", two, {kEnter}, 0, "bob", "Ann,bob", 1, {}, {}},
        {"START dragged off does nothing", two, {drag(kStart, kNowhere)}, 0, "bob", "Ann,bob", 0, {}, {}},
        {"a press outside released on START does nothing", two, {drag(kNowhere, kStart)}, 0, "bob", "Ann,bob", 0, {},
         {}},
        {"START without pilots asks for one", "", {click(kStart)}, 3, "-", "", 0, {}, {}},
        {"YES to the question opens the name entry", "", {click(kStart), click(kOk)}, 1, "-", "", 0, {}, {}},
        {"NO to the question closes it", "", {kEnter, kEsc}, 0, "-", "", 0, {}, {}},
        {"DELETE YES removes the pilot and picks the first left", two, {click(kDelete), click(kOk)}, 0, "Ann", "Ann",
         0, {"[pilot Ann]", "CurrentPilot=Ann\n"}, {"[pilot bob]"}},
        {"DELETE NO keeps it", two, {click(kDelete), click(kCancel)}, 0, "bob", "Ann,bob", 0, {"[pilot bob]"}, {}},
        {"deleting the last pilot leaves none; START then asks", kHead + section("Solo"),
         {click(kDelete), kEnter, click(kStart)}, 3, "-", "", 0, {"CurrentPilot=\n"}, {"[pilot Solo]"}},
        {"DELETE without a pilot does nothing", "", {click(kDelete)}, 0, "-", "", 0, {}, {}},
        {"Escape closes the list, then opens the exit; Enter there leaves", two,
         {click(kPilotBox), kEsc, kEsc, wait(40), kEnter}, 0, "bob", "Ann,bob", 2, {}, {}},
        {"one Escape with the list open does not open the exit", two, {click(kPilotBox), kEsc, wait(40), kEnter}, 0,
         "bob", "Ann,bob", 1, {}, {}},
        {"keys do nothing while the exit opens", two, {click(kExit), wait(3), kEnter, kEsc}, 0, "bob", "Ann,bob", 0, {},
         {}},
        {"STAY closes the exit and the screen works again", two,
         {click(kExit), wait(40), click(kStay), wait(40), click(quality(1))}, 0, "bob", "Ann,bob", 0,
         {"GraphicQuality=1\n"}, {}},
        {"LEAVE answers leave", two, {click(kExit), wait(40), click(kLeave)}, 0, "bob", "Ann,bob", 2, {}, {}},
        {"help and credits pages close on a click, Enter or Escape", two,
         {click(kHelp), click(kStart), click(kCredits), kEnter, click(kHelp), kEsc}, 0, "bob", "Ann,bob", 0, {}, {}},
        {"a click that closes a page does not reach the control below", two, {click(kHelp), click(kStart)}, 0, "bob",
         "Ann,bob", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps one case's saved file from becoming the next one's input.
        // path has to change before open(), which writes to it and hands it to the menu.
        bft::TempDir d;
        path = d / "bf_save.ini";
        open(c.file);
        actions = last_action = 0;
        for (const Op& op : c.ops) run(op);
        EXPECT_EQ(m->dialog, c.dialog);
        EXPECT_EQ(current(), c.current);
        if (!c.names.empty()) {
            EXPECT_EQ(names(), c.names);
        }
        EXPECT_EQ(last_action, c.action);
        EXPECT_EQ(std::string(m->entry), c.entry);
        // Read while the menu still exists, so a change must have been saved by the updates
        // themselves and not by menu_free.
        std::string f = file();
        for (const auto& s : c.in_file) EXPECT_NE(f.find(s), std::string::npos) << s << " not in\n" << f;
        for (const auto& s : c.not_in_file) EXPECT_EQ(f.find(s), std::string::npos) << s << " in\n" << f;
        menu_free(m);
        // Null keeps TearDown from freeing this menu a second time after the last case.
        m = nullptr;
    }
}

TEST_F(MenuModel, StartAnswersWithThePilotAndItsSettings) {
    // Quality 0 and volume 77 come from the file, difficulty 2 and flip 1 from the clicks, so the
    // answer has to combine loaded and changed settings.
    open(kHead + section("Ann", 0, 77) + "[global]\nCurrentPilot=Ann\n");
    run(click(difficulty(2)));
    run(click(kFlip));
    run(click(kStart));
    EXPECT_EQ(last.action, MENU_START);
    EXPECT_STREQ(last.pilot, "Ann");
    EXPECT_EQ(last.difficulty, 2);
    EXPECT_EQ(last.graphic_quality, 0);
    EXPECT_EQ(last.use_joystick, 0);
    EXPECT_EQ(last.flip_control, 1);
    EXPECT_EQ(last.volume, 77);
    // The answer lasts a single update: one idle update later both the action and the pilot name
    // are cleared, so a caller has to read them at once.
    run(wait(1));
    EXPECT_EQ(last.action, MENU_NOTHING);
    EXPECT_STREQ(last.pilot, "");
}

TEST_F(MenuModel, VolumeFollowsTheSliderAndIsSavedOnRelease) {
    open(kHead + section("Ann") + "[global]\nCurrentPilot=Ann\n");
    // y 345 is above 351, where the volume already reaches 255, so the value is capped.
    step({340, 345, 1, 1, 0, nullptr, 0});
    EXPECT_EQ(m->progress.Volume, 255);
    step({340, 381, 1, 0, 0, nullptr, 0});
    // Integer division: 381 is 30 pixels below 351, so (15359 - 7650) / 60 = 7709 / 60 = 128.
    EXPECT_EQ(m->progress.Volume, (15359 - 255 * 30) / 60);
    step({600, 470, 1, 0, 0, nullptr, 0});  // dragged off the slider: it still follows
    EXPECT_EQ(m->progress.Volume, 0);
    EXPECT_NE(file().find("Volume=128\n"), std::string::npos);  // not saved while held
    step({600, 420, 0, 0, 1, nullptr, 0});
    EXPECT_EQ(m->progress.Volume, 0);
    EXPECT_NE(file().find("Volume=0\n"), std::string::npos);
    step({340, 351, 1, 1, 0, nullptr, 0});
    step({340, 351, 0, 0, 1, nullptr, 0});
    EXPECT_NE(file().find("Volume=255\n"), std::string::npos);
}

TEST_F(MenuModel, WithoutAProgressFileEverythingStaysInMemory) {
    open("", false);
    run(click(kStart));
    EXPECT_EQ(m->dialog, MENU_DLG_FIRST_PILOT);
    run(click(kOk));
    run(type("Mem"));
    run(kEnter);
    EXPECT_EQ(names(), "Mem");
    EXPECT_EQ(current(), "Mem");
    run(click(quality(1)));
    EXPECT_EQ(m->progress.GraphicQuality, 1);
    run(kEnter);
    EXPECT_EQ(last_action, MENU_START);
    // The menu was never given this path, so adding a pilot and changing a setting must not have
    // created the file.
    EXPECT_FALSE(bft::file_exists(path));
    // A new menu lists nothing again.
    menu_free(m);
    m = menu_create(exe.data(), exe.size(), "");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count, 0);
    EXPECT_EQ(m->current, -1);
}

TEST_F(MenuModel, RadioButtonsMoveEveryTwelfthUpdateAndFollowAPress) {
    open(kHead + section("Ann", 2) + "[global]\nCurrentPilot=Ann\n");
    // Entries 0 to 2 are the quality buttons and 3 to 5 the difficulty ones; 0 is out, 1 half in,
    // 2 fully in. Quality 2 and difficulty 1 from the file give these states before any update.
    EXPECT_EQ(std::vector<int>(m->radio, m->radio + 6), (std::vector<int>{0, 0, 2, 0, 2, 0}));
    // Held on quality I: it goes in half a step at the twelfth update.
    step({320, 170, 1, 1, 0, nullptr, 0});
    // The press was update 1 and these are 2 to 11, so the button has yet to move. The next step
    // is the twelfth, and twelve more bring it to 2.
    for (int i = 0; i < 10; ++i) step({320, 170, 1, 0, 0, nullptr, 0});
    EXPECT_EQ(m->radio[0], 0);
    step({320, 170, 1, 0, 0, nullptr, 0});
    EXPECT_EQ(m->radio[0], 1);
    for (int i = 0; i < 12; ++i) step({320, 170, 1, 0, 0, nullptr, 0});
    EXPECT_EQ(m->radio[0], 2);
    EXPECT_EQ(m->radio[2], 2);  // III stays in until the value changes
    step({320, 170, 0, 0, 1, nullptr, 0});
    EXPECT_EQ(m->progress.GraphicQuality, 0);
    // Button III comes out in two half steps of twelve updates each, 2 to 1 to 0, so it needs all
    // 24.
    for (int i = 0; i < 24; ++i) step({600, 20, 0, 0, 0, nullptr, 0});
    EXPECT_EQ(std::vector<int>(m->radio, m->radio + 3), (std::vector<int>{2, 0, 0}));
    // Picking another pilot sets the states at once.
    menu_free(m);
    open(kHead + section("Ann", 2) + section("Bea", 0) + "[global]\nCurrentPilot=Ann\n");
    // One key is one update, too few for the buttons to move step by step, so the states must be
    // set directly from Bea's quality 0.
    run(kDown);
    EXPECT_EQ(std::vector<int>(m->radio, m->radio + 3), (std::vector<int>{2, 0, 0}));
}

TEST_F(MenuModel, CreationNeedsTheBackgroundAndAppliesTheColourKey) {
    auto no_bg = menu_fixture_exe(false);
    EXPECT_EQ(menu_create(no_bg.data(), no_bg.size(), ""), nullptr);
    EXPECT_EQ(menu_create(nullptr, 0, ""), nullptr);
    // The key colour turns transparent in keyed bitmaps, not in the panels;
    // dark pixels at a radio button's rim are cut away.
    std::vector<uint32_t> bg(MENU_W * MENU_H, 0x000080);
    std::vector<uint32_t> small(10 * 10, 0x000080), radio(10 * 10, 0x101010);
    radio[55] = 0x101010;
    // Resource type 2 is a bitmap. 105 is the background, the one bitmap menu_create insists on;
    // 172 is a dialog panel, 118 a keyed control and 121 a radio button, one for each treatment.
    auto f = pe_write({{2, 105, "", dib_24(MENU_W, MENU_H, bg.data())},
                       {2, 172, "", dib_24(10, 10, small.data())},
                       {2, 118, "", dib_24(10, 10, small.data())},
                       {2, 121, "", dib_24(10, 10, radio.data())}});
    Menu* k = menu_create(f.data(), f.size(), "");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->images[105].pixels[0], 0xFF000080u);
    EXPECT_EQ(k->images[172].pixels[0], 0xFF000080u);
    EXPECT_EQ(k->images[118].pixels[0], 0u);
    EXPECT_EQ(k->images[121].pixels[0], 0u);          // rim
    EXPECT_EQ(k->images[121].pixels[3 * 10 + 3], 0u);  // within 4 pixels
    // Index 55 is x 5, y 5. It has the same dark colour as the rim and still survives, so position
    // decides as well as colour.
    EXPECT_EQ(k->images[121].pixels[55], 0xFF101010u); // the middle stays
    EXPECT_EQ(k->images[122].pixels, nullptr);         // absent
    menu_free(k);
    // Freeing null is allowed, and TearDown depends on it here, since this test never sets m.
    menu_free(nullptr);
}

}  // namespace
