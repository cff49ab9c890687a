// The launcher's picture: which bitmap lands where for each state, the pilot
// list, dialogs, pages and the volume slider, drawn from a fixture whose
// bitmaps are solid colours of their own; and the picture shown in a real
// (offscreen) window at 640 x 480.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/menu.h"
#include "launcher/menu_fixture.h"
#include "launcher/menu_text.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace {

constexpr uint32_t kBlue = 0xFF0080C0u, kBlack = 0xFF000000u, kWhite = 0xFFF7F7F7u, kCyan = 0xFF52FFCEu;
// With these colours one pixel is enough to tell which bitmap was drawn at a place.
uint32_t C(int id) { return menu_fixture_colour(id); }
uint32_t BG(int x, int y) { return menu_fixture_background(x, y); }

// Tests here set the model's fields by hand and call menu_draw with no menu_update in between, so
// each picture depends on the state alone.
class MenuDraw : public ::testing::Test {
protected:
    static inline std::vector<uint8_t> exe;
    static void SetUpTestSuite() { exe = menu_fixture_exe(); }
    Menu* m = nullptr;
    // Braces would make a vector holding that one number, and bare parentheses are not allowed in
    // a member initialiser, hence the assignment form.
    std::vector<uint32_t> px = std::vector<uint32_t>(MENU_W * MENU_H);

    void SetUp() override {
        m = menu_create(exe.data(), exe.size(), "");
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override { menu_free(m); }
    // Appends without sorting or looking for duplicates and makes the new pilot current. The
    // caller must stay within the room of names[]; a longer name is cut to SAVE_PILOT_MAX - 1
    // characters.
    void add(const char* name) {
        std::snprintf(m->names[m->count], SAVE_PILOT_MAX, "%s", name);
        m->current = m->count++;
    }
    // armed is the control on which the button went down. START, for one, looks pressed only while
    // the button is held, START is armed and the pointer is on it.
    void point(int x, int y, int down = 0, int armed = MENU_RG_NONE) {
        m->x = x, m->y = y, m->down = down, m->armed = armed;
    }
    // Draws first and then reads, while got() reads the picture as it was last drawn. After a
    // change to the model, got() needs a menu_draw before it.
    uint32_t at(int x, int y) {
        menu_draw(m, px.data());
        return px[size_t(y) * MENU_W + x];
    }
    uint32_t got(int x, int y) const { return px[size_t(y) * MENU_W + x]; }
};

// A case whose setter changes nothing shows a new menu: no pilot, mouse control, no joystick,
// quality III, difficulty II. The hatch cases measure up from y 452, the bottom edge that frames
// of different heights share. Frame 134 shows at exit_counter 0 and frame 137, three later, at 24,
// which fits 8 counts a frame.
TEST_F(MenuDraw, ControlsShowTheLookOfTheirState) {
    struct Case {
        const char* what;
        void (*set)(Menu*);
        int x, y;       // where to look
        uint32_t want;  // colour there (0: the background)
    };
    auto none = [](Menu*) {};
    const Case cases[] = {
        {"background", none, 5, 5, 0},
        {"pilot arrow", none, 352, 65, C(155)},
        {"arrow pressed", [](Menu* m) { m->x = 200, m->y = 75, m->down = 1, m->armed = MENU_RG_PILOT_BOX; }, 352, 65,
         C(124)},
        {"DELETE disabled without a pilot", none, 279, 41, C(154)},
        {"ADD hovered", [](Menu* m) { m->x = 200, m->y = 50; }, 185, 41, C(118)},
        {"no hover while a dialog is open", [](Menu* m) { m->x = 200, m->y = 50, m->dialog = MENU_DLG_NEW_PILOT; }, 185,
         41, 0},
        {"ADD disabled with 12 pilots", [](Menu* m) { m->count = 12, m->x = 200, m->y = 50; }, 185, 41, C(152)},
        {"help hovered", [](Menu* m) { m->x = 450, m->y = 50; }, 412, 41, C(129)},
        {"credits hovered", [](Menu* m) { m->x = 450, m->y = 75; }, 412, 65, C(117)},
        {"MOUSE selected", none, 133, 138, C(131)},
        {"MOUSE not selected", [](Menu* m) { m->progress.UseJoystick = 1; }, 133, 138, C(157)},
        {"MOUSE hovered", [](Menu* m) { m->x = 150, m->y = 150; }, 133, 138, C(151)},
        {"JOYSTICK unavailable", none, 133, 177, C(182)},
        {"JOYSTICK selected", [](Menu* m) { m->joystick_available = 1, m->progress.UseJoystick = 1; }, 133, 177,
         C(130)},
        {"JOYSTICK hovered", [](Menu* m) { m->joystick_available = 1, m->x = 150, m->y = 190; }, 133, 177, C(150)},
        {"joystick button", [](Menu* m) { m->joystick_available = 1, m->progress.UseJoystick = 1; }, 139, 214, C(119)},
        {"joystick button hovered",
         [](Menu* m) { m->joystick_available = 1, m->progress.UseJoystick = 1, m->x = 150, m->y = 230; }, 139, 215,
         C(141)},
        {"no joystick button on the mouse", [](Menu* m) { m->joystick_available = 1; }, 139, 214 + 10, 0},
        {"FLIP off", none, 133, 246, C(145)},
        {"FLIP on", [](Menu* m) { m->progress.FlipControl = 1; }, 133, 246, C(146)},
        {"FLIP pressed", [](Menu* m) { m->x = 150, m->y = 260, m->down = 1, m->armed = MENU_RG_FLIP; }, 133, 246,
         C(125)},
        {"quality III in", none, 291 + 144, 138, C(149)},
        {"quality I half in", [](Menu* m) { m->radio[0] = 1; }, 291, 138, C(126)},
        {"difficulty II in", none, 291 + 72, 227, C(143)},
        {"difficulty I half in", [](Menu* m) { m->radio[3] = 1; }, 291, 227, C(121)},
        {"START pressed", [](Menu* m) { m->x = 440, m->y = 370, m->down = 1, m->armed = MENU_RG_START; }, 369, 303,
         C(166)},
        {"START pressed but dragged off", [](Menu* m) { m->x = 600, m->y = 10, m->down = 1, m->armed = MENU_RG_START; },
         369, 303, 0},
        {"over START while another control is pressed",
         [](Menu* m) { m->x = 440, m->y = 370, m->down = 1, m->armed = MENU_RG_FLIP; }, 369, 303, 0},
        {"EXIT hovered", [](Menu* m) { m->x = 200, m->y = 400; }, 121, 293, C(132)},
        {"EXIT pressed", [](Menu* m) { m->x = 200, m->y = 400, m->down = 1, m->armed = MENU_RG_EXIT; }, 121, 293,
         C(133)},
        {"exit open, bottom at 452", [](Menu* m) { m->exit_phase = MENU_EXIT_OPEN; }, 121, 452 - 197, C(138)},
        {"exit open, nothing below 452", [](Menu* m) { m->exit_phase = MENU_EXIT_OPEN; }, 121, 452, 0},
        {"exit opening, first frame", [](Menu* m) { m->exit_phase = MENU_EXIT_OPENING; }, 121, 452 - 40, C(134)},
        {"exit opening, frame 4 is 137", [](Menu* m) { m->exit_phase = MENU_EXIT_OPENING, m->exit_counter = 24; },
         121, 452 - 185, C(137)},
        {"exit closing, last frame 132 bottom-aligned",
         [](Menu* m) { m->exit_phase = MENU_EXIT_CLOSING, m->exit_counter = 35; }, 121, 452 - 10, C(132)},
        {"stay hovered", [](Menu* m) { m->exit_phase = MENU_EXIT_OPEN, m->x = 190, m->y = 270; }, 155, 261, C(139)},
        {"leave hovered", [](Menu* m) { m->exit_phase = MENU_EXIT_OPEN, m->x = 190, m->y = 380; }, 121, 328, C(140)},
        {"dialog 1 panel and OK", [](Menu* m) { m->dialog = MENU_DLG_NEW_PILOT; }, 207, 257, C(173)},
        {"OK hovered", [](Menu* m) { m->dialog = MENU_DLG_MESSAGE, m->x = 250, m->y = 265; }, 207, 257, C(174)},
        {"CANCEL", [](Menu* m) { m->dialog = MENU_DLG_NEW_PILOT; }, 332, 257, C(170)},
        {"CANCEL hovered", [](Menu* m) { m->dialog = MENU_DLG_NEW_PILOT, m->x = 400, m->y = 270; }, 332, 257, C(171)},
        {"dialog 1 panel", [](Menu* m) { m->dialog = MENU_DLG_NEW_PILOT; }, 183, 182, C(172)},
        {"dialog 2 panel", [](Menu* m) { m->dialog = MENU_DLG_DELETE; }, 183, 182, C(179)},
        {"YES", [](Menu* m) { m->dialog = MENU_DLG_FIRST_PILOT; }, 207, 257, C(177)},
        {"YES hovered", [](Menu* m) { m->dialog = MENU_DLG_FIRST_PILOT, m->x = 210, m->y = 260; }, 207, 257, C(178)},
        {"NO hovered", [](Menu* m) { m->dialog = MENU_DLG_DELETE, m->x = 340, m->y = 260; }, 332, 257, C(176)},
        {"credits panel", [](Menu* m) { m->dialog = MENU_DLG_CREDITS; }, 127, 67, C(104)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole model is copied before set() changes it and written back after the check, so
        // cases do not build on each other. EXPECT_EQ does not leave the loop when it fails, so
        // the restore still runs.
        Menu saved = *m;
        c.set(m);
        EXPECT_EQ(at(c.x, c.y), c.want ? c.want : BG(c.x, c.y));
        std::memcpy(static_cast<void*>(m), &saved, sizeof saved);
    }
}

TEST_F(MenuDraw, VolumeBarAndKnob) {
    // rows is volume * 60 / 255 rounded down, and the knob stands at 404 - rows: 128 gives 7680 /
    // 255 = 30 rows and y 374, 5 gives 300 / 255 = 1 row and y 403.
    const struct { int volume, rows, knob; } cases[] = {{255, 60, 344}, {0, 0, 404}, {128, 30, 374}, {5, 1, 403}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        m->progress.Volume = c.volume;
        menu_draw(m, px.data());
        // The bar's bottom `rows` rows, above them the background.
        EXPECT_EQ(got(287, 410), c.rows ? C(158) : BG(287, 410));
        // The bar grows up from y 410, so its top row is 411 - rows, or 381 for 30 rows. With no
        // rows this looks just below the bar, at the background.
        EXPECT_EQ(got(287, 411 - c.rows), c.rows ? C(158) : BG(287, 411));
        EXPECT_EQ(got(287, 410 - c.rows), BG(287, 410 - c.rows));
        EXPECT_EQ(got(322, c.knob), C(159));
        EXPECT_EQ(got(322, c.knob - 1), BG(322, c.knob - 1));
        // The knob is 14 rows high, so this is the first row below it.
        EXPECT_EQ(got(322, c.knob + 14), BG(322, c.knob + 14));
    }
}

TEST_F(MenuDraw, PilotListAndName) {
    for (int i = 0; i < 12; ++i) add(i == 5 ? "Bob" : "P");
    m->current = 5;
    point(600, 20);
    menu_draw(m, px.data());
    m->list_open = 1;
    menu_draw(m, px.data());
    // Twelve rows of 14 pixels put the frame's bottom line at 91 + 168 = 259; y 260 is already
    // outside and y 258 inside.
    EXPECT_EQ(got(125, 259), kBlue);  // 91 + 14 * 12
    EXPECT_EQ(got(125, 260), BG(125, 260));
    EXPECT_EQ(got(126, 258), kBlack);
    EXPECT_EQ(got(371, 86), kBlue);
    // The current pilot's row is highlighted when the pointer is on no row.
    EXPECT_EQ(got(128, 89 + 14 * 5), kBlue);
    EXPECT_EQ(got(128, 89 + 14 * 4), kBlack);
    // The highlight follows the pointer.
    point(200, 94 + 14 * 2);
    // y 122 is in row 2, whose highlight shows at 89 + 28 = 117. Row 5 loses it although its pilot
    // is still current.
    menu_draw(m, px.data());
    EXPECT_EQ(got(128, 89 + 14 * 2), kBlue);
    EXPECT_EQ(got(128, 89 + 14 * 5), kBlack);
    // Names: the list's text equals the font drawn at the row's place.
    std::vector<uint32_t> ref(MENU_W * MENU_H, 0);
    // This works because the highlight has moved to row 2, leaving Bob in blue on black. Three
    // letters of 6 pixels give the 18 columns, and the font is 8 rows high. Only pixels the font
    // inks are compared.
    menu_draw_text(ref.data(), MENU_W, MENU_H, 131, 92 + 14 * 5, "Bob", kBlue, 1);
    for (int y = 92 + 14 * 5; y < 100 + 14 * 5; ++y)
        for (int x = 131; x < 131 + 18; ++x)
            if (ref[y * MENU_W + x]) {
                EXPECT_EQ(got(x, y), kBlue) << x << "," << y;
            }
    // Not drawn while a dialog or the exit is shown.
    m->dialog = MENU_DLG_HELP;
    // list_open is still 1, so it is the dialog that hides the list.
    menu_draw(m, px.data());
    EXPECT_NE(got(125, 259), kBlue);
}

TEST_F(MenuDraw, DialogTextAndBlinkingCursor) {
    m->dialog = MENU_DLG_NEW_PILOT;
    std::strcpy(m->entry, "Ann");
    m->updates = 0;
    menu_draw(m, px.data());
    // Letters advance 6 pixels, so after "Ann" the cursor starts at 212 + 18 = 230. The second
    // point, 4 columns right and 9 rows down, shows that it is a block and not a thin line.
    EXPECT_EQ(got(212 + 18, 225), kBlue);  // cursor after three characters
    EXPECT_EQ(got(212 + 22, 234), kBlue);
    // The blink counts updates: the cursor shows at 0 and is hidden at 30, where the panel's
    // colour returns.
    m->updates = 30;
    menu_draw(m, px.data());
    EXPECT_EQ(got(212 + 18, 225), C(172));  // blinked off
    // Dialog 2: white text centred in the band.
    add("Zed");
    m->dialog = MENU_DLG_DELETE;
    menu_draw(m, px.data());
    // Counting white pixels in the band checks that text was drawn without fixing its exact
    // wording.
    int white = 0;
    for (int y = 196; y < 220; ++y)
        for (int x = 183; x < 456; ++x) white += got(x, y) == kWhite;
    EXPECT_GT(white, 100);
}

TEST_F(MenuDraw, HelpPageIsFixedWhateverThePointerDoes) {
    m->dialog = MENU_DLG_HELP;
    point(10, 10);
    menu_draw(m, px.data());
    std::vector<uint32_t> first = px;
    // The button is held with the page armed and the pointer over START's place, yet the picture
    // must equal the first one pixel for pixel.
    point(440, 370, 1, MENU_RG_CLOSE_PAGE);
    menu_draw(m, px.data());
    EXPECT_TRUE(first == px);
    EXPECT_EQ(got(20, 60), kCyan);
    EXPECT_EQ(got(619, 419), kCyan);
    EXPECT_EQ(got(22, 62), 0xFF081820u);
    // Shifting the whole word halves the three channels at once; the mask drops the bit each would
    // pass to its neighbour, and alpha is set back to FF. For example 0x204060 becomes 0x102030,
    // and 0x000100 becomes 0 and not 0x80.
    EXPECT_EQ(got(5, 5), 0xFF000000u | ((BG(5, 5) >> 1) & 0x7F7F7F));  // the screen behind is halved
}

// The window covers y 293 to 408, 116 rows, and strip row r stands at y 409 - p + r. At p = 1 row
// 0 enters at 408; at p = 315 row 199 is at 409 - 315 + 199 = 293. The cycle is therefore 200 +
// 116 = 316 steps of p.
TEST_F(MenuDraw, CreditsStripRisesThroughItsWindow) {
    m->dialog = MENU_DLG_CREDITS;
    // Strip of 200 rows: p = credits / 2.
    const struct { int credits; int y_top, y_bottom; } cases[] = {
        {0, -1, -1},             // nothing yet
        {2, 408, 408},           // one row at the window's bottom
        {232, 293, 408},         // p = 116: rows 0..115 fill the window
        {2 * 316 - 2, 293, 293}, // p = 315: the last row at the top
        {2 * 316, -1, -1},       // p wraps to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits);
        m->credits = c.credits;
        menu_draw(m, px.data());
        int top = -1, bottom = -1;
        // The full height is scanned, so a strip drawn outside its window is caught too; -1 stays
        // when no row has its colour.
        for (int y = 0; y < MENU_H; ++y)
            if (got(127, y) == C(110)) {
                if (top < 0) top = y;
                bottom = y;
            }
        EXPECT_EQ(top, c.y_top);
        EXPECT_EQ(bottom, c.y_bottom);
    }
}

TEST_F(MenuDraw, AMissingBitmapLeavesTheBackground) {
    std::vector<uint32_t> bg(MENU_W * MENU_H, 0x204060);
    auto f = pe_write({{2, 105, "", dib_24(MENU_W, MENU_H, bg.data())}});
    Menu* bare = menu_create(f.data(), f.size(), "");
    ASSERT_NE(bare, nullptr);
    bare->x = 200, bare->y = 50;
    // A moving hatch and the credits page both need bitmaps that this executable does not have.
    // They must be skipped, leaving the background colour with alpha FF everywhere.
    bare->exit_phase = MENU_EXIT_OPENING;
    bare->dialog = MENU_DLG_CREDITS;
    menu_draw(bare, px.data());
    for (uint32_t c : px) ASSERT_EQ(c, 0xFF204060u);
    menu_free(bare);
}

// The launcher picture presented in a window of 640 x 480 and read back.
TEST_F(MenuDraw, PresentedAt640x480) {
    // SDL reads this variable when it creates a renderer, so it has to be set before plat_init. It
    // is reset right after, so that it does not steer later tests.
    bft::set_env("SDL_RENDER_DRIVER", "software");
    ASSERT_EQ(plat_init(320, 200, 2, 22050, "Brinefall test"), 0);
    bft::set_env("SDL_RENDER_DRIVER", nullptr);
    plat_debug_capture(1);
    // At the picture's own size one picture pixel meets one window pixel, so no scaling can change
    // a colour in the comparison.
    plat_debug_resize_window(640, 480);
    add("Ann");
    const struct { const char* what; void (*set)(Menu*); } screens[] = {
        {"idle", [](Menu*) {}},
        {"list open", [](Menu* m) { m->list_open = 1; }},
        {"name entry", [](Menu* m) { m->dialog = MENU_DLG_NEW_PILOT; }},
        {"exit open", [](Menu* m) { m->exit_phase = MENU_EXIT_OPEN; }},
        {"help", [](Menu* m) { m->dialog = MENU_DLG_HELP; }},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.what);
        Menu saved = *m;
        s.set(m);
        menu_draw(m, px.data());
        plat_present(px.data(), MENU_W, MENU_H);
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_EQ(plat_debug_read_window(&shown, &w, &h), 1);
        // The sizes are asserted first because the loop below indexes px by the size of shown.
        ASSERT_EQ(w, MENU_W);
        ASSERT_EQ(h, MENU_H);
        int differ = 0;
        // Alpha is masked off, as only the colours count. Summing the differences gives one
        // failure with a number in place of up to 307200 messages.
        for (size_t i = 0; i < shown.size(); ++i) differ += (shown[i] & 0xFFFFFF) != (px[i] & 0xFFFFFF);
        EXPECT_EQ(differ, 0);
        std::memcpy(static_cast<void*>(m), &saved, sizeof saved);
    }
    plat_debug_capture(0);
    plat_shutdown();
}

}  // namespace
