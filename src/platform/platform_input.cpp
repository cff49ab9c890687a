// Keyboard, mouse, joystick and gamepad. One event drain per loop pass turns
// SDL's events into latched flags and bit sets; callers take them with
// read-and-clear operations or read live device state.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/platform_sdl.h"
#include "platform/platform_test.h"

namespace {

// Everything the event drain leaves for later readers. Most flags are latches: they stay set until
// their reader clears them, so two presses between reads count as one. The whole struct is
// replaced on close.
struct Input {
    int keys = 0, mkeys = 0;
    char text[64] = "";
    int skip = 0, act = 0, any = 0;
    int closed = 0;
    // press and release are latched edges for the menu; down is the current state and is not
    // cleared by reading.
    int press = 0, release = 0, down = 0;
    uint64_t press_ms[3] = {0, 0, 0};  // left, right, middle; lowest bit set, 0 = none
    SDL_Joystick* joystick = nullptr;
    SDL_Gamepad* gamepad = nullptr;
    // Set by use of the open pad and cleared by real mouse motion; plat_gamepad reports nothing
    // while it is 0.
    int pad_active = 0;
    // The south button as gamepad_cursor last saw it, kept to tell a new press from a held one.
    int pad_south_before = 0;
    // Pointer moves made by gamepad_cursor since the last drain, which must not be taken for the
    // player's mouse.
    int warps = 0;
    int menu_mode = 0;
    SDL_Joystick* test_pad = nullptr;
    uint64_t test_pad_t0 = 0;  // ms of the first drain with the test pad, 0 = not yet
    uint64_t test_pad_shift = 0;  // ms added by tests to jump along the timetable
};

Input g_in;

// Overwrites the handle, so a pad that is already open has to be closed first. With no pad
// attached the handle stays as it was.
void open_first_gamepad() {
    int n = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&n);
    if (ids && n > 0) g_in.gamepad = SDL_OpenGamepad(ids[0]);
    SDL_free(ids);
}

bool is_open_pad(SDL_JoystickID which) {
    return g_in.gamepad && SDL_GetGamepadID(g_in.gamepad) == which;
}

// Appends UTF-8 text, keeping at most 63 bytes and never half a character.
void append_text(const char* s) {
    size_t have = std::strlen(g_in.text);
    size_t add = std::strlen(s);
    if (have + add > sizeof g_in.text - 1) {
        // s[add] is the first byte left out; if it is a continuation byte the cut falls inside a
        // character. With 62 bytes held, a two-byte character leaves add = 1, and the loop takes
        // it to 0.
        add = sizeof g_in.text - 1 - have;
        while (add > 0 && (uint8_t(s[add]) & 0xC0) == 0x80) add--;
    }
    std::memcpy(g_in.text + have, s, add);
    g_in.text[have + add] = 0;
}

// The scripted pad of BF_TEST_VPAD, by whole seconds since the first drain.
void drive_test_pad() {
    const uint64_t now = SDL_GetTicks();
    // The forced low bit keeps the start time from being 0, which means not started. It can lie
    // one millisecond ahead of now, so the subtraction below is guarded against wrapping.
    if (!g_in.test_pad_t0) g_in.test_pad_t0 = now | 1;
    const uint64_t s =
        ((now > g_in.test_pad_t0 ? now - g_in.test_pad_t0 : 0) + g_in.test_pad_shift) / 1000;
    constexpr int16_t lo = -32768, hi = 32767;
    // On a raw joystick axis a released trigger sits at the minimum; 0 would be half pressed.
    int16_t lx = 0, ly = 0, rt = lo, lt = lo;
    bool south = false, east = false;
    // The stick goes right in seconds 2 and 3, then up and left in 4 and 5 with south added in 5.
    // Seconds 6 and 7 push it down and right with the right trigger, 8 and 9 hold east, 10
    // releases everything, and start is held from 11 on.
    if (s == 2 || s == 3) lx = hi;
    else if (s == 4 || s == 5) lx = ly = lo, south = s == 5;
    else if (s == 6 || s == 7) lx = ly = rt = hi;
    else if (s == 8 || s == 9) east = true;
    SDL_Joystick* p = g_in.test_pad;
    SDL_SetJoystickVirtualAxis(p, SDL_GAMEPAD_AXIS_LEFTX, lx);
    SDL_SetJoystickVirtualAxis(p, SDL_GAMEPAD_AXIS_LEFTY, ly);
    SDL_SetJoystickVirtualAxis(p, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, lt);
    SDL_SetJoystickVirtualAxis(p, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, rt);
    SDL_SetJoystickVirtualButton(p, SDL_GAMEPAD_BUTTON_SOUTH, south);
    SDL_SetJoystickVirtualButton(p, SDL_GAMEPAD_BUTTON_EAST, east);
    SDL_SetJoystickVirtualButton(p, SDL_GAMEPAD_BUTTON_START, s >= 11);
}

bool is_enter(SDL_Keycode k) { return k == SDLK_RETURN || k == SDLK_KP_ENTER; }

int play_key_bit(SDL_Keycode k, SDL_Keymod mod) {
    // Tested before the switch, which looks at the key alone and would take Shift+F12 for the
    // plain screenshot.
    if (k == SDLK_F12 && (mod & SDL_KMOD_SHIFT)) return PLAT_KEY_WINDOW_SHOT;
    switch (k) {
    case SDLK_F2: return PLAT_KEY_HUB;
    case SDLK_F5: return PLAT_KEY_RESTART;
    case SDLK_F1: return PLAT_KEY_HELP;
    case SDLK_F3:
    case SDLK_PAUSE: return PLAT_KEY_PAUSE;
    case SDLK_F4: return PLAT_KEY_MUTE;
    case SDLK_F12: return PLAT_KEY_SCREENSHOT;
    case SDLK_F6: return PLAT_KEY_HUD;
    case SDLK_F7: return PLAT_KEY_SOURCE;
    case SDLK_F9: return PLAT_KEY_RECORD;
    default: return is_enter(k) ? PLAT_KEY_SKIP : 0;
    }
}

// Returns 1 when the key asks to quit.
int on_key_down(const SDL_KeyboardEvent& e) {
    const SDL_Keycode k = e.key;
    const bool rep = e.repeat;
    // Returns early so that Alt+Enter does not also latch Enter for the menu, a skip or any input.
    // Repeats are excluded, or a held key would keep flipping the mode.
    if (!rep && (k == SDLK_F11 || (is_enter(k) && (e.mod & SDL_KMOD_ALT)))) {
        plat_toggle_fullscreen();
        return 0;
    }
    int quit = 0;
    if (k == SDLK_Q) {
        // While text input is active Q is a letter being typed, so it quits only outside of it, or
        // when there is no window.
        SDL_Window* w = plat_sdl_window();
        quit = (!w || !SDL_TextInputActive(w)) ? 1 : 0;
    }
    // The menu set and the play set are filled from the same press: Enter sets a bit in both, and
    // taking one leaves the other waiting.
    if (!rep) {
        if (is_enter(k)) g_in.mkeys |= PLAT_MKEY_ENTER;
        else if (k == SDLK_ESCAPE) g_in.mkeys |= PLAT_MKEY_ESCAPE;
        else if (k == SDLK_UP) g_in.mkeys |= PLAT_MKEY_UP;
        else if (k == SDLK_DOWN) g_in.mkeys |= PLAT_MKEY_DOWN;
        else if (k == SDLK_F8) g_in.mkeys |= PLAT_MKEY_F8;
    }
    // Placed outside the repeat test so that holding Backspace goes on deleting.
    if (k == SDLK_BACKSPACE) g_in.mkeys |= PLAT_MKEY_BACKSPACE;
    if (!rep) {
        g_in.any = 1;
        if (k == SDLK_ESCAPE) g_in.skip = 1;
        if (k == SDLK_SPACE) g_in.act = 1;
        g_in.keys |= play_key_bit(k, e.mod);
    }
    return quit;
}

void on_pad_button(const SDL_GamepadButtonEvent& e) {
    if (!is_open_pad(e.which)) return;
    g_in.pad_active = 1;
    g_in.any = 1;
    // Start sets the same latch as Escape, while north sets the key bit that Enter sets. South is
    // missing here because gamepad_cursor and plat_gamepad read its live state.
    switch (e.button) {
    case SDL_GAMEPAD_BUTTON_START: g_in.skip = 1; break;
    case SDL_GAMEPAD_BUTTON_BACK: g_in.keys |= PLAT_KEY_HUB; break;
    case SDL_GAMEPAD_BUTTON_NORTH: g_in.keys |= PLAT_KEY_SKIP; break;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: g_in.mkeys |= PLAT_MKEY_UP; break;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: g_in.mkeys |= PLAT_MKEY_DOWN; break;
    default: break;
    }
}

// The inner max keeps the bounds in order when the frame has no size: n = 320 allows 0 to 319, and
// n = 0 gives 0.
int clamp_to(int v, int n) { return std::clamp(v, 0, std::max(n - 1, 0)); }

// Moves the pointer with the left stick and turns the south button into the
// left mouse button (menu mode with a gamepad only).
void gamepad_cursor() {
    SDL_Renderer* r = plat_sdl_renderer();
    SDL_Window* w = plat_sdl_window();
    if (!g_in.menu_mode || !g_in.gamepad || !r || !w) return;
    const int sx = plat_scale_stick(SDL_GetGamepadAxis(g_in.gamepad, SDL_GAMEPAD_AXIS_LEFTX));
    const int sy = plat_scale_stick(SDL_GetGamepadAxis(g_in.gamepad, SDL_GAMEPAD_AXIS_LEFTY));
    // Inside the dead zone the pointer is left alone, so the mouse can still move it.
    if (sx || sy) {
        float wx = 0, wy = 0, lx = 0, ly = 0;
        SDL_GetMouseState(&wx, &wy);
        // The step is taken in frame coordinates, so its size does not depend on the window's
        // scale. A fully pushed stick moves 10 frame pixels per call, which ties the speed to how
        // often the menu reads its input.
        if (!SDL_RenderCoordinatesFromWindow(r, wx, wy, &lx, &ly)) lx = ly = 0;
        int fw = 0, fh = 0;
        plat_frame_size(&fw, &fh);
        lx = std::clamp(lx + sx / 32767.0f * 10.0f, 0.0f, float(std::max(fw - 1, 0)));
        ly = std::clamp(ly + sy / 32767.0f * 10.0f, 0.0f, float(std::max(fh - 1, 0)));
        float ox = 0, oy = 0;
        SDL_RenderCoordinatesToWindow(r, lx, ly, &ox, &oy);
        SDL_WarpMouseInWindow(w, ox, oy);
        // The warp comes back as a mouse motion event; the next drain uses this count to ignore
        // it.
        g_in.warps++;
    }
    const int south = SDL_GetGamepadButton(g_in.gamepad, SDL_GAMEPAD_BUTTON_SOUTH) ? 1 : 0;
    // Only changes are latched, so a held button gives a single press. press_ms is not touched, so
    // plat_take_presses does not see these clicks.
    if (south && !g_in.pad_south_before) {
        g_in.press = 1;
        g_in.down = 1;
    } else if (!south && g_in.pad_south_before) {
        g_in.release = 1;
        g_in.down = 0;
    }
    g_in.pad_south_before = south;
}

// BF_TEST_REC: "a,b" in seconds; each due time gives one F9.
int scripted_record_key() {
    static int state = 0;  // 0 unread, 1 running, 2 off
    static double times[2];
    static int next = 0;
    static uint64_t t0 = 0;
    if (state == 0) {
        // Read once, on the first call, which also starts the clock. "2,5" gives one press after 2
        // seconds and another after 5; "2,2" gives them on two successive calls. Unless both
        // numbers parse, the script stays off.
        const char* s = std::getenv("BF_TEST_REC");
        state = (s && std::sscanf(s, "%lf,%lf", &times[0], &times[1]) == 2) ? 1 : 2;
        t0 = SDL_GetTicks();
    }
    if (state != 1 || next >= 2) return 0;
    // One scripted press per call, so a stop due at the same moment as the
    // start is not merged into it.
    if (double(SDL_GetTicks() - t0) >= 1000.0 * times[next]) {
        next++;
        return PLAT_KEY_RECORD;
    }
    return 0;
}

}  // namespace

// ---- Devices (called by plat_init / plat_shutdown) ----

void plat_input_open(bool test_pad) {
    // Only the first device that is not a gamepad is opened here; gamepads go through SDL's
    // gamepad interface, so that no device is read both ways.
    int n = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&n);
    for (int i = 0; ids && i < n; i++)
        if (!SDL_IsGamepad(ids[i])) {
            g_in.joystick = SDL_OpenJoystick(ids[i]);
            break;
        }
    SDL_free(ids);
    open_first_gamepad();
    if (test_pad) {
        SDL_VirtualJoystickDesc d;
        // Clears the description and fills in its size, which SDL checks before it accepts the
        // rest.
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        // drive_test_pad addresses axes and buttons by SDL's gamepad numbering, so these counts
        // must cover the highest index it uses.
        d.naxes = 6;
        d.nbuttons = 26;
        d.name = "BF test pad";
        // Attached after the search for a gamepad, so it becomes the open pad only through the
        // added event in the drain, and only if no other pad is open by then.
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
        if (id) g_in.test_pad = SDL_OpenJoystick(id);
        g_in.test_pad_t0 = 0;
    }
}

void plat_input_close() {
    if (g_in.joystick) SDL_CloseJoystick(g_in.joystick);
    if (g_in.gamepad) SDL_CloseGamepad(g_in.gamepad);
    if (g_in.test_pad) {
        // The id is read first because the handle is gone after the close, and detaching needs the
        // id.
        const SDL_JoystickID id = SDL_GetJoystickID(g_in.test_pad);
        SDL_CloseJoystick(g_in.test_pad);
        SDL_DetachVirtualJoystick(id);
    }
    // Clears the handles along with all latches, so a second close finds nothing to do.
    g_in = Input{};
}

// ---- Event drain ----

int plat_quit_requested() {
    video_start_deferred();
    // The first motion events, as many as there were warps, are put down to the gamepad cursor.
    // After two warps, a third motion is the player's and hands control back to the mouse. The
    // count restarts at each drain, so an unused remainder is not carried over.
    int budget = g_in.warps;
    g_in.warps = 0;
    if (g_in.test_pad) drive_test_pad();
    int result = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_EVENT_QUIT:
            // Records a real quit event for plat_close_requested; the Q key only affects the
            // return value.
            g_in.closed = 1;
            result = 1;
            break;
        case SDL_EVENT_KEY_DOWN:
            if (on_key_down(e.key)) result = 1;
            break;
        case SDL_EVENT_TEXT_INPUT:
            if (e.text.text) append_text(e.text.text);
            break;
        case SDL_EVENT_MOUSE_MOTION:
            if (budget > 0) budget--;  // made by the gamepad cursor
            else g_in.pad_active = 0;
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN: {
            // The low bit is forced so that a press time is never 0, which stands for no press.
            const uint64_t now = SDL_GetTicks() | 1;
            if (e.button.button == SDL_BUTTON_LEFT) {
                g_in.press = 1;
                g_in.down = 1;
                g_in.press_ms[0] = now;
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                g_in.press_ms[1] = now;
            } else if (e.button.button == SDL_BUTTON_MIDDLE) {
                g_in.press_ms[2] = now;
            }
            g_in.any = 1;
            break;
        }
        case SDL_EVENT_MOUSE_BUTTON_UP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                g_in.release = 1;
                g_in.down = 0;
            }
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
            // A pad that is already open is kept when another one is plugged in.
            if (!g_in.gamepad) open_first_gamepad();
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:
            if (is_open_pad(e.gdevice.which)) {
                SDL_CloseGamepad(g_in.gamepad);
                g_in.gamepad = nullptr;
                // The mouse takes over until the replacement pad, if there is one, is used.
                g_in.pad_active = 0;
                open_first_gamepad();
            }
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            on_pad_button(e.gbutton);
            break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // The limit matches the dead zone of plat_scale_stick, so a drifting stick does not
            // take control from the mouse. Triggers and the right stick do not count.
            if (is_open_pad(e.gaxis.which) &&
                (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTX || e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFTY) &&
                std::abs(int(e.gaxis.value)) > 6500)
                g_in.pad_active = 1;
            break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            // Losing the focus latches the same bit as F3 or the Pause key.
            g_in.keys |= PLAT_KEY_PAUSE;
            break;
        default:
            break;
        }
    }
    return result;
}

// Unlike the latches below, this is not cleared by reading; it holds until plat_input_close.
int plat_close_requested() { return g_in.closed; }

int plat_take_keys() {
    const int k = g_in.keys | scripted_record_key();
    g_in.keys = 0;
    return k;
}

// Each of these three reads and clears its own latch, so a second call gives 0 until new input
// arrives.
int plat_skip_requested() { return std::exchange(g_in.skip, 0); }
int plat_act_requested() { return std::exchange(g_in.act, 0); }
int plat_any_input() { return std::exchange(g_in.any, 0); }

// Returns bit 0 for left, bit 1 for right and bit 2 for middle. At time 1000 with a window of 300,
// a press at 701 counts and one at 651 does not. Presses that are too old are cleared as well.
int plat_take_presses(unsigned window_ms) {
    const uint64_t now = SDL_GetTicks();
    int bits = 0;
    for (int i = 0; i < 3; i++) {
        const uint64_t t = g_in.press_ms[i];
        // A press in the current millisecond may carry a time one above now
        // (its lowest bit is forced to 1): that is no time ago, not the past.
        if (t && (t > now || now - t <= window_ms)) bits |= 1 << i;
        g_in.press_ms[i] = 0;
    }
    return bits;
}

int plat_mouse(int* x, int* y, int* buttons) {
    SDL_Renderer* r = plat_sdl_renderer();
    if (!r) return 0;
    float wx = 0, wy = 0, lx = 0, ly = 0;
    const SDL_MouseButtonFlags held = SDL_GetMouseState(&wx, &wy);
    // On failure the outputs are left unwritten, so callers must check the result. On success a
    // pointer outside the picture is clamped to its nearest edge.
    if (!SDL_RenderCoordinatesFromWindow(r, wx, wy, &lx, &ly)) return 0;
    int fw = 0, fh = 0;
    plat_frame_size(&fw, &fh);
    *x = clamp_to(int(lx), fw);
    *y = clamp_to(int(ly), fh);
    *buttons = ((held & SDL_BUTTON_LMASK) ? PLAT_BTN_LEFT : 0) |
               ((held & SDL_BUTTON_RMASK) ? PLAT_BTN_RIGHT : 0) |
               ((held & SDL_BUTTON_MMASK) ? PLAT_BTN_MIDDLE : 0);
    return 1;
}

int plat_ctrl_held() { return (SDL_GetModState() & SDL_KMOD_CTRL) ? 1 : 0; }

// Gives raw axis values with no dead zone, unlike plat_gamepad.
int plat_joystick(int* x, int* y, int* buttons) {
    if (!g_in.joystick) return 0;
    *x = SDL_GetJoystickAxis(g_in.joystick, 0);
    *y = SDL_GetJoystickAxis(g_in.joystick, 1);
    *buttons = (SDL_GetJoystickButton(g_in.joystick, 0) ? PLAT_BTN_LEFT : 0) |
               (SDL_GetJoystickButton(g_in.joystick, 1) ? PLAT_BTN_RIGHT : 0) |
               (SDL_GetJoystickButton(g_in.joystick, 2) ? PLAT_BTN_MIDDLE : 0);
    return 1;
}

int plat_scale_stick(int v) {
    const int a = std::abs(v);
    // Rescales what lies beyond the dead zone so that movement starts from 0 instead of jumping:
    // 6500 gives 0, 20000 gives 16840 and 32767 gives 32767. The cap matters for -32768, which
    // would otherwise scale to -32768 and not -32767.
    if (a <= 6499) return 0;
    const int m = std::min(32767, (a - 6500) * 32767 / 26267);
    return v < 0 ? -m : m;
}

int plat_gamepad(int* x, int* y, int* buttons) {
    SDL_Gamepad* g = g_in.gamepad;
    // Returns 0 with the outputs unwritten until the pad has been used since the last real mouse
    // motion.
    if (!g || !g_in.pad_active) return 0;
    *x = plat_scale_stick(SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX));
    *y = plat_scale_stick(SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTY));
    int b = 0;
    // Triggers are analogue and count as pressed from about half way.
    if (SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_SOUTH) ||
        SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > 16000)
        b |= PLAT_BTN_LEFT;
    if (SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_EAST) ||
        SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_WEST) ||
        SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 16000)
        b |= PLAT_BTN_MIDDLE;
    *buttons = b;
    return 1;
}

void plat_text_input(int on) {
    if (SDL_Window* w = plat_sdl_window()) {
        if (on) SDL_StartTextInput(w);
        else SDL_StopTextInput(w);
    }
    // Switching either way drops pending text, menu keys and clicks, so that input meant for one
    // screen does not act on the next. down is kept because it reflects a button that may still be
    // held.
    g_in.menu_mode = on ? 1 : 0;
    g_in.text[0] = 0;
    g_in.mkeys = 0;
    g_in.press = 0;
    g_in.release = 0;
}

void plat_take_menu_input(char* text, size_t cap, int* keys, int* pressed, int* released,
                          int* down) {
    // Runs before the latches are read, so a press of the south button reaches the menu in this
    // same call.
    gamepad_cursor();
    if (text && cap) {
        // Cuts at cap - 1 bytes and then backs up to a whole character, as append_text does. Text
        // that does not fit is lost, because the buffer is emptied below.
        size_t n = std::min(std::strlen(g_in.text), cap - 1);
        while (n > 0 && n < std::strlen(g_in.text) && (uint8_t(g_in.text[n]) & 0xC0) == 0x80) n--;
        std::memcpy(text, g_in.text, n);
        text[n] = 0;
    }
    *keys = g_in.mkeys;
    g_in.mkeys = 0;
    g_in.text[0] = 0;
    *pressed = g_in.press;
    g_in.press = 0;
    *released = g_in.release;
    *down = g_in.down;
    if (*pressed && *released) {
        // A click that began and ended since the last read: a press now, the
        // release in the next read.
        *released = 0;
        *down = 1;
        // For a quick click the first read gives pressed 1, released 0, down 1, and the next gives
        // pressed 0, released 1, down 0.
        g_in.release = 1;
    } else {
        g_in.release = 0;
    }
}

// Counts only the warps since the last drain, so a test has to read it before calling
// plat_quit_requested again.
int plat_debug_warps() { return g_in.warps; }

namespace {
SDL_Keycode test_keycode(PlatTestKey k) {
    // Indexed by the enum's value without a bounds check, so the order must follow PlatTestKey
    // exactly.
    static constexpr SDL_Keycode codes[] = {
        SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE, SDLK_UP, SDLK_DOWN, SDLK_BACKSPACE, SDLK_SPACE,
        SDLK_Q,      SDLK_A,        SDLK_PAUSE,  SDLK_F1, SDLK_F2,  SDLK_F3,  SDLK_F4,  SDLK_F5,
        SDLK_F6,     SDLK_F7,       SDLK_F8,     SDLK_F9, SDLK_F11, SDLK_F12};
    return codes[int(k)];
}

SDL_WindowID test_window_id() {
    SDL_Window* w = plat_sdl_window();
    return w ? SDL_GetWindowID(w) : 0;
}
}  // namespace

void plat_debug_key(PlatTestKey k, bool alt, bool repeat) { plat_debug_key_with(k, alt ? SDL_KMOD_LALT : 0, repeat); }

// Queues an event rather than setting latches, so it takes effect in the next plat_quit_requested
// by the same path as a real key.
void plat_debug_key_with(PlatTestKey k, unsigned mods, bool repeat) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = test_window_id();
    e.key.key = test_keycode(k);
    e.key.mod = SDL_Keymod(mods);
    e.key.down = true;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
}

void plat_debug_text(const char* utf8) {
    // The event keeps a pointer; SDL copies pushed event text into its own memory.
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = test_window_id();
    e.text.text = utf8;
    SDL_PushEvent(&e);
}

// button uses SDL's own numbering. A pushed event does not change SDL's mouse state, so plat_mouse
// will not report the button as held.
void plat_debug_mouse_button(int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = test_window_id();
    e.button.button = uint8_t(button);
    e.button.down = down;
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}

// Does not move the pointer either; the drain only notes that a motion happened, which uses up a
// warp or makes the mouse the active device.
void plat_debug_mouse_motion(float x, float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = test_window_id();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void plat_debug_focus_lost() {
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    e.window.windowID = test_window_id();
    SDL_PushEvent(&e);
}

void plat_debug_quit_event() {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
}

void plat_debug_advance_test_pad(int seconds) {
    // Adds up over calls and is reset by plat_input_close. Advancing 4 seconds at the start jumps
    // straight to the first push up and left.
    g_in.test_pad_shift += uint64_t(seconds) * 1000;
}

int plat_debug_has_gamepad() { return g_in.gamepad ? 1 : 0; }

int plat_debug_window_fullscreen() {
    SDL_Window* w = plat_sdl_window();
    // Asks the window for its actual state, not for the setting that was requested.
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
}
