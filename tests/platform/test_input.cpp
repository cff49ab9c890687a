// Input through pushed SDL events: play and menu bits, latches, the menu
// read with its quick click, focus loss, fullscreen keys and the test pad.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

using K = PlatTestKey;

// Gives each test a freshly started platform with its latches emptied. A test pushes events with
// the plat_debug calls, lets plat_quit_requested take them in, and then reads the result; the
// reads clear what they return, so a test that reads twice is checking exactly that.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_init(320, 200, 2, 22050, "Brinefall test"), 0);
        drain();
    }
    void TearDown() override { plat_shutdown(); }
    // Takes in waiting events first and empties the latches after. The other way round, events
    // still queued from start-up could set a latch again once it had been cleared.
    static void drain() {
        plat_quit_requested();
        plat_take_keys();
        plat_skip_requested();
        plat_act_requested();
        plat_any_input();
        plat_take_presses(0);
        menu();
    }
    struct Menu {
        std::string text;
        int keys = 0, pressed = 0, released = 0, down = 0;
    };
    // One menu read as a value. The cap must not exceed the 64 bytes of buf; a smaller one tests
    // how text is cut for a short buffer.
    static Menu menu(size_t cap = 64) {
        char buf[64] = "";
        Menu m;
        plat_take_menu_input(buf, cap, &m.keys, &m.pressed, &m.released, &m.down);
        m.text = buf;
        return m;
    }
};

TEST_F(Input, KeysSetTheirPlayAndMenuBitsOncePerPress) {
    // Apart from the key and its repeat flag, the fields are the expected answers of the five
    // reads made for each case.
    struct Case { K key; bool repeat; int play, menu, skip, act, any; };
    const Case cases[] = {
        {K::f2, false, PLAT_KEY_HUB, 0, 0, 0, 1},
        {K::f5, false, PLAT_KEY_RESTART, 0, 0, 0, 1},
        {K::f1, false, PLAT_KEY_HELP, 0, 0, 0, 1},
        {K::f3, false, PLAT_KEY_PAUSE, 0, 0, 0, 1},
        {K::pause, false, PLAT_KEY_PAUSE, 0, 0, 0, 1},
        {K::f4, false, PLAT_KEY_MUTE, 0, 0, 0, 1},
        {K::f12, false, PLAT_KEY_SCREENSHOT, 0, 0, 0, 1},
        {K::f6, false, PLAT_KEY_HUD, 0, 0, 0, 1},
        {K::f7, false, PLAT_KEY_SOURCE, 0, 0, 0, 1},
        {K::f9, false, PLAT_KEY_RECORD, 0, 0, 0, 1},
        {K::f8, false, 0, PLAT_MKEY_F8, 0, 0, 1},
        {K::enter, false, PLAT_KEY_SKIP, PLAT_MKEY_ENTER, 0, 0, 1},
        {K::kp_enter, false, PLAT_KEY_SKIP, PLAT_MKEY_ENTER, 0, 0, 1},
        {K::enter, true, 0, 0, 0, 0, 0},  // holding Enter adds nothing
        {K::escape, false, 0, PLAT_MKEY_ESCAPE, 1, 0, 1},
        {K::escape, true, 0, 0, 0, 0, 0},
        {K::up, false, 0, PLAT_MKEY_UP, 0, 0, 1},
        {K::down, false, 0, PLAT_MKEY_DOWN, 0, 0, 1},
        {K::up, true, 0, 0, 0, 0, 0},
        {K::backspace, false, 0, PLAT_MKEY_BACKSPACE, 0, 0, 1},
        {K::backspace, true, 0, PLAT_MKEY_BACKSPACE, 0, 0, 0},  // keeps deleting
        {K::space, false, 0, 0, 0, 1, 1},
        {K::a, false, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        plat_debug_key(c.key, false, c.repeat);
        // Takes in the pushed key and at the same time shows that none of these keys quits.
        EXPECT_EQ(plat_quit_requested(), 0);
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " repeat " << c.repeat);
        EXPECT_EQ(plat_take_keys(), c.play);
        // All five reads are made in each case, even where 0 is expected, because a latch left
        // unread would show up in the next case.
        EXPECT_EQ(menu().keys, c.menu);
        EXPECT_EQ(plat_skip_requested(), c.skip);
        EXPECT_EQ(plat_act_requested(), c.act);
        EXPECT_EQ(plat_any_input(), c.any);
    }
    // Read-and-clear: a second read is empty.
    plat_debug_key(K::f2, false, false);
    plat_quit_requested();
    EXPECT_EQ(plat_take_keys(), PLAT_KEY_HUB);
    EXPECT_EQ(plat_take_keys(), 0);
}

TEST_F(Input, AltEnterAndF11ToggleFullscreenAndAreNotInput) {
    ASSERT_EQ(plat_debug_window_fullscreen(), 0);
    struct Case { K key; bool alt; int fullscreen_after; };
    // The rows depend on their order: each toggles the state left by the row before, giving 1, 0,
    // 1, 0 from a windowed start.
    const Case cases[] = {{K::enter, true, 1}, {K::kp_enter, true, 0}, {K::f11, false, 1},
                          {K::f11, false, 0}};
    for (const Case& c : cases) {
        plat_debug_key(c.key, c.alt, false);
        EXPECT_EQ(plat_quit_requested(), 0);
        EXPECT_EQ(plat_debug_fullscreen(), c.fullscreen_after);
        EXPECT_EQ(plat_debug_window_fullscreen(), c.fullscreen_after);
        // A plain Enter would leave PLAT_KEY_SKIP here and PLAT_MKEY_ENTER in the menu read; with
        // Alt held, neither may be set.
        EXPECT_EQ(plat_take_keys(), 0);
        EXPECT_EQ(menu().keys, 0);
        EXPECT_EQ(plat_any_input(), 0);
    }
}

TEST_F(Input, QQuitsInPlayAndTypesInTheMenu) {
    plat_debug_key(K::q, false, false);
    EXPECT_EQ(plat_quit_requested(), 1);
    EXPECT_EQ(plat_close_requested(), 0);  // Q is not the window's close
    // Text input is the switch between the two meanings of Q: while it is on, the key itself does
    // not quit.
    plat_text_input(1);
    plat_debug_key(K::q, false, false);
    // The letter comes from a separate text event, not from the key press, so typing a Q takes
    // both.
    plat_debug_text("q");
    EXPECT_EQ(plat_quit_requested(), 0);
    EXPECT_EQ(menu().text, "q");
    plat_text_input(0);
    // Unlike Enter and Escape, whose repeats add nothing.
    plat_debug_key(K::q, false, true);  // even a repeat quits in play
    EXPECT_EQ(plat_quit_requested(), 1);
    plat_debug_quit_event();
    EXPECT_EQ(plat_quit_requested(), 1);
    EXPECT_EQ(plat_close_requested(), 1);
    EXPECT_EQ(plat_quit_requested(), 0);  // the close stays latched, the drain result does not
    EXPECT_EQ(plat_close_requested(), 1);
}

TEST_F(Input, TypedTextIsKeptUpTo63BytesWithoutSplittingCharacters) {
    plat_text_input(1);
    plat_debug_text("Pilot ");
    plat_debug_text("Ærø");
    plat_quit_requested();
    EXPECT_EQ(menu().text, "Pilot Ærø");
    EXPECT_EQ(menu().text, "");  // cleared by the read
    const std::string longer(62, 'x');
    plat_debug_text(longer.c_str());
    // With 62 of 63 bytes used, the two-byte letter would need 64. The piece is dropped from there
    // on: the exclamation mark would fit in the last byte, yet it is not kept either.
    plat_debug_text("é!");  // a two-byte letter does not fit after 62 bytes
    plat_quit_requested();
    EXPECT_EQ(menu().text, longer);
    plat_debug_text("abcdef");
    plat_quit_requested();
    // Four bytes hold three characters and the terminator.
    EXPECT_EQ(menu(4).text, "abc");  // the caller's buffer size
}

TEST_F(Input, QuickClickIsAPressThenAReleaseAndHeldClicksReportDown) {
    plat_text_input(1);
    // Both events arrive before a single read. That read reports the press with the button down
    // and holds the release back for the next one, so a menu that reads once per frame still sees
    // both edges.
    plat_debug_mouse_button(1, true);
    plat_debug_mouse_button(1, false);
    plat_quit_requested();
    Menu m = menu();
    EXPECT_EQ(m.pressed, 1);
    EXPECT_EQ(m.released, 0);
    EXPECT_EQ(m.down, 1);
    // No new event was pushed: the release seen here is the one held back by the first read.
    m = menu();
    EXPECT_EQ(m.pressed, 0);
    EXPECT_EQ(m.released, 1);
    EXPECT_EQ(m.down, 0);
    m = menu();
    EXPECT_EQ(m.released, 0);
    // A slow click: press in one read, release in a later one.
    plat_debug_mouse_button(1, true);
    plat_quit_requested();
    m = menu();
    EXPECT_EQ(m.pressed, 1);
    EXPECT_EQ(m.down, 1);
    // The press is reported once, while the down state lasts until the button is let go.
    m = menu();
    EXPECT_EQ(m.pressed, 0);
    EXPECT_EQ(m.down, 1);
    plat_debug_mouse_button(1, false);
    plat_quit_requested();
    m = menu();
    EXPECT_EQ(m.released, 1);
    EXPECT_EQ(m.down, 0);
}

TEST_F(Input, PressesAreTakenWithinTheirWindow) {
    plat_debug_mouse_button(1, true);  // SDL numbering: 1 left, 2 middle, 3 right
    plat_debug_mouse_button(3, true);
    plat_quit_requested();
    EXPECT_EQ(plat_any_input(), 1);
    // Two presses within the window come back as one set of bits, and the read forgets them.
    EXPECT_EQ(plat_take_presses(100), PLAT_BTN_LEFT | PLAT_BTN_RIGHT);
    EXPECT_EQ(plat_take_presses(100), 0);  // all forgotten
    plat_debug_mouse_button(2, true);
    plat_quit_requested();
    // 150 ms is well past the window of 100 ms, so the press has expired although nothing has read
    // it.
    plat_delay_ms(150);
    EXPECT_EQ(plat_take_presses(100), 0);  // older than 100 ms
}

TEST_F(Input, FocusLossPauses) {
    plat_debug_focus_lost();
    plat_quit_requested();
    // The same bit as F3 and the Pause key, so a reader of the play keys cannot tell focus loss
    // from a key press.
    EXPECT_EQ(plat_take_keys(), PLAT_KEY_PAUSE);
}

TEST(InputStick, ScalingHasADeadZoneAndFullDeflection) {
    // The values fit (v - 6500) * 32767 / 26267, cut towards zero, where 26267 is the travel left
    // outside the dead zone. For 19633 that is 13133 * 32767 / 26267 = 16382.9, so 16382. The
    // lowest input, -32768, is held to -32767 to keep both directions alike.
    const int cases[][2] = {{0, 0},         {6499, 0},       {-6499, 0},     {6500, 0},
                            {6501, 1},      {19633, 16382},  {32767, 32767}, {-32767, -32767},
                            {-32768, -32767}, {-19633, -16382}};
    for (auto [in, want] : cases) EXPECT_EQ(plat_scale_stick(in), want) << in;
}

// The scripted pad of BF_TEST_VPAD: it appears as the gamepad, its moves make
// it the active device, its cursor warps do not hand control back to the
// mouse, and a real mouse move does.
TEST(InputTestPad, DrivesGamepadReadsAndTheMenuCursor) {
    // Needed only while plat_init runs; it is removed straight after so that a later start in this
    // process gets no test pad.
    setenv("BF_TEST_VPAD", "1", 1);
    ASSERT_EQ(plat_init(320, 200, 2, 22050, "Brinefall test"), 0);
    unsetenv("BF_TEST_VPAD");
    plat_quit_requested();
    EXPECT_EQ(plat_debug_has_gamepad(), 0) << "controllers are looked for once a picture is up";
    const std::vector<uint32_t> picture(320 * 200, 0);
    // The first picture allows the search for controllers, and the next plat_quit_requested
    // carries it out.
    plat_present(picture.data(), 320, 200);
    plat_quit_requested();
    ASSERT_EQ(plat_debug_has_gamepad(), 1);
    int x = 0, y = 0, b = 0;
    EXPECT_EQ(plat_gamepad(&x, &y, &b), 0);  // not used yet
    // The argument is a number of steps to add, not a step to jump to: the calls in this test
    // reach steps 2, 5, 6, 8 and 11.
    plat_debug_advance_test_pad(2);          // stick right
    plat_quit_requested();
    ASSERT_EQ(plat_gamepad(&x, &y, &b), 1);
    EXPECT_EQ(x, 32767);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(b, 0);

    plat_text_input(1);
    int mx0 = 0, my0 = 0, mb = 0;
    // The cursor may start anywhere, so its position is noted here and the move is checked
    // relative to it.
    plat_mouse(&mx0, &my0, &mb);
    int keys, pressed, released, down;
    // A null buffer of size 0 is accepted when the text is not wanted. In the menu this read also
    // moves the cursor by the stick, hence the one warp counted below.
    plat_take_menu_input(nullptr, 0, &keys, &pressed, &released, &down);
    EXPECT_EQ(plat_debug_warps(), 1);
    plat_quit_requested();  // the warp's own motion event
    int mx1 = 0, my1 = 0;
    ASSERT_EQ(plat_mouse(&mx1, &my1, &mb), 1);
    // One read with the stick fully right moves 10 pixels, held to column 319, the last of a
    // picture 320 wide; one pixel of slack is allowed.
    EXPECT_NEAR(mx1, std::min(mx0 + 10, 319), 1);
    ASSERT_EQ(plat_gamepad(&x, &y, &b), 1) << "a cursor warp is not a mouse move";

    plat_debug_advance_test_pad(3);  // s = 5: south held, stick up-left
    plat_quit_requested();
    plat_take_menu_input(nullptr, 0, &keys, &pressed, &released, &down);
    // The south button works as the left mouse button in the menu read, with the same press, down
    // and release.
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(down, 1);
    // The stick is held here too, so the menu read may have warped the cursor again; its motion
    // event is taken in before the pad is read.
    plat_quit_requested();
    ASSERT_EQ(plat_gamepad(&x, &y, &b), 1);
    EXPECT_EQ(x, -32767);
    EXPECT_EQ(b, PLAT_BTN_LEFT);
    plat_debug_advance_test_pad(1);  // s = 6: south up, right trigger
    plat_quit_requested();
    plat_take_menu_input(nullptr, 0, &keys, &pressed, &released, &down);
    EXPECT_EQ(released, 1);
    // The right trigger is pulled at this step, yet the menu reports the button as up: only the
    // pad read below counts the trigger as the left button.
    EXPECT_EQ(down, 0);
    plat_quit_requested();
    ASSERT_EQ(plat_gamepad(&x, &y, &b), 1);
    EXPECT_EQ(b, PLAT_BTN_LEFT);
    plat_debug_advance_test_pad(2);  // s = 8: east
    plat_quit_requested();
    ASSERT_EQ(plat_gamepad(&x, &y, &b), 1);
    EXPECT_EQ(b, PLAT_BTN_MIDDLE);
    plat_debug_advance_test_pad(3);  // s = 11: start
    plat_quit_requested();
    // Start sets the same latch as Escape.
    EXPECT_EQ(plat_skip_requested(), 1);

    plat_debug_mouse_motion(5, 5);  // the real mouse takes over
    plat_quit_requested();
    // Back to 0, the answer given before the pad was first used: the call reports whether the pad
    // is the active device, not whether one is connected.
    EXPECT_EQ(plat_gamepad(&x, &y, &b), 0);
    plat_shutdown();
}

}  // namespace
