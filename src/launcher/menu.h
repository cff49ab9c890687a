// The launcher screen: a 640 x 480 picture assembled from the bitmaps inside
// BF.EXE on which the player picks, adds or deletes a pilot, sets graphic
// quality, difficulty, controls and volume, reads the help page or the
// credits, and starts the game or leaves. The shell steps the model 60 times
// a second with menu_update and draws it with menu_draw.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/peres.h"
#include "progress/save.h"

constexpr int MENU_W = 640;
constexpr int MENU_H = 480;
constexpr int MENU_IMAGES = 216;   // image slots, indexed by resource ID
constexpr int MENU_MAX_PILOTS = 12;
constexpr int MENU_NAME_MAX = 25;  // characters of a typed pilot name
constexpr int MENU_MESSAGE_MAX = 63;

// Menu keys of MenuInput::keys (the same bits as the platform's menu keys).
constexpr int MENU_KEY_ENTER = 0x1;
constexpr int MENU_KEY_BACKSPACE = 0x2;
constexpr int MENU_KEY_ESCAPE = 0x4;
constexpr int MENU_KEY_UP = 0x8;
constexpr int MENU_KEY_DOWN = 0x10;

enum MenuDialog {
    MENU_DLG_NONE = 0,
    MENU_DLG_NEW_PILOT = 1,    // name entry
    MENU_DLG_DELETE = 2,       // delete confirmation
    MENU_DLG_FIRST_PILOT = 3,  // "enter a pilot name now?"
    MENU_DLG_MESSAGE = 4,
    MENU_DLG_CREDITS = 5,
    MENU_DLG_HELP = 6,
};

// Hit regions of the screen (which ones apply depends on the state).
enum MenuRegion {
    MENU_RG_NONE = 0,
    MENU_RG_PILOT_BOX = 1,
    MENU_RG_LIST_ROW = 2,
    MENU_RG_ADD = 3,
    MENU_RG_DELETE = 4,
    MENU_RG_HELP = 5,
    MENU_RG_CREDITS = 6,
    MENU_RG_MOUSE = 7,
    MENU_RG_JOYSTICK = 8,
    MENU_RG_JOY_BUTTON = 9,
    MENU_RG_FLIP = 10,
    MENU_RG_QUALITY = 11,     // 11, 12, 13: GRAPHIC QUALITY I, II, III
    MENU_RG_DIFFICULTY = 14,  // 14, 15, 16: DIFFICULTY I, II, III
    MENU_RG_VOLUME = 17,
    MENU_RG_EXIT = 18,
    MENU_RG_START = 19,
    MENU_RG_OK = 20,      // OK / YES of dialogs 1-4
    MENU_RG_CANCEL = 21,  // CANCEL / NO of dialogs 1-4
    MENU_RG_LEAVE = 22,   // exit confirmation: leave
    MENU_RG_STAY = 23,    // exit confirmation: stay
    MENU_RG_CLOSE_PAGE = 24,
};

enum MenuExitPhase { MENU_EXIT_CLOSED = 0, MENU_EXIT_OPENING = 1, MENU_EXIT_OPEN = 2, MENU_EXIT_CLOSING = 3 };

struct Menu {
    PeImage images[MENU_IMAGES];  // empty slot: pixels null
    char path[SAVE_PATH_MAX];     // progress file; empty: nothing listed or saved
    char names[MENU_MAX_PILOTS][SAVE_PILOT_MAX];
    int count;
    int current;  // index into names, -1 = none
    Progress progress;
    int joystick_available;
    int updates;  // drives the blinking cursor
    int x, y, down;
    int armed, armed_row;  // region (and list row) under the press
    int list_open;
    int dialog;  // MenuDialog
    char message[MENU_MESSAGE_MAX + 1];
    int return_dialog;
    char entry[MENU_NAME_MAX + 1];
    int exit_phase, exit_counter;
    int radio[6];  // drawn states 0..2 of GRAPHIC QUALITY I-III, DIFFICULTY I-III
    int radio_divider;
    int credits;  // updates since the credits page opened
};

// One update's input; coordinates in 640 x 480 pixels.
struct MenuInput {
    int x, y;
    int down;      // left button held
    int pressed;   // it went down since the last update
    int released;  // it went up since the last update
    const char* text;  // typed text, null when none
    int keys;      // MENU_KEY_* bits
};

enum MenuAction { MENU_NOTHING = 0, MENU_START = 1, MENU_LEAVE = 2 };

struct MenuResult {
    int action;  // MenuAction
    char pilot[SAVE_PILOT_MAX];  // the current pilot when action != 0
    int difficulty, graphic_quality, use_joystick, flip_control;
    int volume;
};

// Loads the launcher bitmaps from the executable's bytes (borrowed for the
// call) and the pilots of the progress file (null or "" for none). Null when
// memory runs out or the 640 x 480 background (bitmap 105) is missing.
Menu* menu_create(const uint8_t* exe, size_t len, const char* save_path);
// Frees every image and the menu; null is allowed.
void menu_free(Menu* m);
// Whether a joystick exists; without one a stored UseJoystick reads as 0.
void menu_set_joystick_available(Menu* m, int available);
// One update (1/60 s): keys, typed text and pointer. Fills and returns out.
MenuResult* menu_update(MenuResult* out, Menu* m, const MenuInput* in);

// The region under (x, y) in the menu's present state; *row receives the
// pilot list row for MENU_RG_LIST_ROW (else -1).
int menu_region_at(const Menu* m, int x, int y, int* row);

// Paints the whole screen into a 640 x 480 picture of 0xAARRGGBB words.
void menu_draw(const Menu* m, uint32_t* frame);
