// The launcher's model: loading and preparing the bitmaps, the pilot list,
// the dialogs and one update of keys, typed text and pointer.
#include "launcher/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The bitmaps the launcher uses, in the order they are loaded.
constexpr int kNeeded[] = {104, 105, 110, 111, 112, 117, 118, 119, 120, 121, 122, 123, 124, 125, 129,
                           130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
                           145, 146, 147, 148, 149, 150, 151, 152, 153, 126, 127, 128, 154, 155, 157,
                           158, 159, 166, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 182};
// Bitmaps drawn whole, without the colour key.
constexpr int kNoKey[] = {104, 105, 172, 179};
// Radio-button bitmaps whose anti-aliased dark rim is cut away.
constexpr int kRadio[] = {121, 122, 123, 126, 127, 128, 142, 143, 144, 147, 148, 149};
constexpr uint32_t kKeyColour = 0x000080;  // red 0, green 0, blue 128
constexpr int kRimWidth = 4;
constexpr int kRimBrightness = 590;  // 3 red + 6 green + blue below this is cut
constexpr int kBackground = 105;
constexpr int kRadioStep = 12;    // updates between radio animation steps
constexpr int kExitFrames = 35;   // updates of the exit animation

constexpr const char* kListFull = "The Pilot name list is full";
constexpr const char* kNameInUse = "Name already in use";

// Members run x0, x1, y0, y1, so both x limits come before the y limits in the tables below. All
// four edges belong to the box: {133, 166, 246, 281} is 34 wide and 36 high.
struct Rect {
    int x0, x1, y0, y1;
    bool in(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
struct Hit {
    int region;
    Rect r;
};

constexpr Hit kDialogHits[] = {{MENU_RG_OK, {207, 308, 257, 278}}, {MENU_RG_CANCEL, {332, 433, 257, 278}}};
constexpr Hit kExitHits[] = {{MENU_RG_LEAVE, {151, 240, 343, 412}}, {MENU_RG_STAY, {155, 228, 261, 283}}};
constexpr Rect kPilotBox = {126, 370, 65, 86};
// hit() returns the first match, so order would matter if boxes overlapped. The quality and
// difficulty boxes use consecutive region numbers, from which region_action gets the value by
// subtraction.
constexpr Hit kScreenHits[] = {
    {MENU_RG_PILOT_BOX, kPilotBox},
    {MENU_RG_ADD, {185, 277, 41, 63}},
    {MENU_RG_DELETE, {279, 372, 41, 63}},
    {MENU_RG_HELP, {412, 514, 41, 63}},
    {MENU_RG_CREDITS, {412, 514, 65, 87}},
    {MENU_RG_MOUSE, {133, 255, 138, 176}},
    {MENU_RG_JOYSTICK, {133, 255, 177, 213}},
    {MENU_RG_JOY_BUTTON, {139, 251, 214, 245}},
    {MENU_RG_FLIP, {133, 166, 246, 281}},
    {MENU_RG_QUALITY, {290, 359, 138, 207}},
    {MENU_RG_QUALITY + 1, {362, 431, 138, 207}},
    {MENU_RG_QUALITY + 2, {434, 503, 138, 207}},
    {MENU_RG_DIFFICULTY, {290, 359, 227, 296}},
    {MENU_RG_DIFFICULTY + 1, {362, 431, 227, 296}},
    {MENU_RG_DIFFICULTY + 2, {434, 503, 227, 296}},
    {MENU_RG_VOLUME, {318, 361, 340, 421}},
    {MENU_RG_EXIT, {121, 273, 293, 451}},
    {MENU_RG_START, {369, 519, 303, 444}},
};

template <size_t N>
int hit(const Hit (&table)[N], int x, int y) {
    for (const Hit& h : table)
        if (h.r.in(x, y)) return h.region;
    return MENU_RG_NONE;
}

// Cuts src to fit cap and always terminates dst; a null src gives an empty string. The two buffers
// must not overlap.
void copy_text(char* dst, size_t cap, const char* src) { std::snprintf(dst, cap, "%s", src ? src : ""); }

// current is -1 while there is no pilot, so every use of names[current] has to pass this test
// first.
bool has_pilot(const Menu* m) { return m->current >= 0 && m->current < m->count; }
// The result points into names, so it refers to another pilot once rows are moved or current
// changes.
const char* current_name(const Menu* m) { return has_pilot(m) ? m->names[m->current] : ""; }

// The radio state this button shows when at rest: 2 for the selected value.
int radio_rest(const Menu* m, int i) {
    // Buttons 0-2 stand for quality 0-2 and 3-5 for difficulty 0-2: i = 4 compares DifficultyLevel
    // with 4 % 3 = 1.
    int value = i < 3 ? m->progress.GraphicQuality : m->progress.DifficultyLevel;
    return value == i % 3 ? 2 : 0;
}

// The state radio button i (0-2 quality, 3-5 difficulty) moves toward: its
// resting state, or the opposite while the left button is held on it.
int radio_target(const Menu* m, int i) {
    int target = radio_rest(m, i);
    // Subtracting 3 makes up for the offset of the second group: i = 4 gives MENU_RG_DIFFICULTY +
    // 1.
    int region = (i < 3 ? MENU_RG_QUALITY : MENU_RG_DIFFICULTY - 3) + i;
    int row;
    // 2 - target swaps the end states 0 and 2. The pointer must still be over the armed button, so
    // sliding off it sends the animation back to rest.
    if (m->down && m->armed == region && menu_region_at(m, m->x, m->y, &row) == region) target = 2 - target;
    return target;
}

// Loads the current pilot's record (the empty name gives "Player" with the
// defaults) and sets the radio buttons straight to their look.
void load_current(Menu* m) {
    save_load(&m->progress, m->path, current_name(m));
    // Assigning the resting state skips the stepwise animation of menu_update when another pilot's
    // record comes in.
    for (int i = 0; i < 6; ++i) m->radio[i] = radio_rest(m, i);
}

// Stores the loaded record and notes its pilot as the current one. It does nothing without a pilot
// or a save path, so callers need not check. It relies on current still naming the owner of
// progress, so call it before changing either.
void persist(Menu* m) {
    if (!has_pilot(m) || !m->path[0]) return;
    save_store(&m->progress);
    save_set_current(m->path, current_name(m));
}

// back is the dialog that takes over once the message is dismissed; MENU_DLG_NONE returns to the
// main screen.
void show_message(Menu* m, const char* text, int back) {
    copy_text(m->message, sizeof m->message, text);
    m->return_dialog = back;
    m->dialog = MENU_DLG_MESSAGE;
}

void select_pilot(Menu* m, int i) {
    // This range check lets the arrow keys pass current - 1 or current + 1 unchecked: at either
    // end of the list, or with no pilots, nothing happens.
    if (i == m->current || i < 0 || i >= m->count) return;
    // The old pilot's settings are stored first, because load_current overwrites progress.
    persist(m);
    m->current = i;
    load_current(m);
    // persist has just noted the old pilot as current, so the new name has to be written after the
    // switch.
    if (m->path[0]) save_set_current(m->path, current_name(m));
}

void fill_result(MenuResult* out, const Menu* m, int action) {
    out->action = action;
    // Without a pilot the name stays as menu_update cleared it, while the settings below are still
    // filled in.
    if (has_pilot(m)) copy_text(out->pilot, sizeof out->pilot, current_name(m));
    out->difficulty = m->progress.DifficultyLevel;
    out->graphic_quality = m->progress.GraphicQuality;
    out->use_joystick = m->progress.UseJoystick;
    out->flip_control = m->progress.FlipControl;
    out->volume = m->progress.Volume;
}

void start_game(MenuResult* out, Menu* m) {
    // No action is reported in this case: out keeps MENU_NOTHING and the launcher goes on with the
    // dialog.
    if (!has_pilot(m)) {
        m->dialog = MENU_DLG_FIRST_PILOT;
        return;
    }
    persist(m);
    fill_result(out, m, MENU_START);
}

void leave(MenuResult* out, Menu* m) {
    persist(m);
    fill_result(out, m, MENU_LEAVE);
}

// Dialog 1, OK: the typed name becomes a new pilot.
void add_pilot(Menu* m) {
    char name[MENU_NAME_MAX + 1];
    const char* s = m->entry;
    while (*s == ' ') ++s;
    copy_text(name, sizeof name, s);
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ') name[--n] = 0;
    // A name that is empty or only spaces closes the dialog like CANCEL.
    if (n == 0) {
        m->entry[0] = 0;
        m->dialog = MENU_DLG_NONE;
        return;
    }
    // Duplicates are looked for before the list size is checked. The typed text stays in entry, so
    // the user finds it again when the message returns to the name dialog.
    for (int i = 0; i < m->count; ++i)
        if (save_name_equal(m->names[i], name)) {
            show_message(m, kNameInUse, MENU_DLG_NEW_PILOT);
            return;
        }
    if (m->count >= MENU_MAX_PILOTS) {
        show_message(m, kListFull, MENU_DLG_NONE);
        return;
    }
    persist(m);
    // Finds the first pilot that sorts after the new name, which keeps a sorted list sorted; with
    // none, at ends up equal to count and the name is appended.
    int at = 0;
    while (at < m->count && !save_name_less(name, m->names[at])) ++at;
    // Opens a gap at row at: with 5 pilots and at = 2, rows 2..4 move to 3..5. The ranges overlap,
    // hence memmove, and the full-list check above guarantees the extra row.
    std::memmove(m->names[at + 1], m->names[at], size_t(m->count - at) * SAVE_PILOT_MAX);
    copy_text(m->names[at], SAVE_PILOT_MAX, name);
    m->count++;
    m->current = at;
    load_current(m);
    persist(m);
    m->entry[0] = 0;
    m->dialog = MENU_DLG_NONE;
}

// Dialog 2, YES: the current pilot's section leaves the file.
void delete_pilot(Menu* m) {
    if (has_pilot(m)) {
        // The file entry goes first, while current_name still points at the pilot being deleted;
        // the move below overwrites that row. There is no persist here, since the loaded record
        // belongs to that same pilot.
        if (m->path[0]) save_delete_pilot(m->path, current_name(m));
        // Closes the gap: with 5 pilots and current 1, rows 2..4 move to 1..3. Deleting the last
        // row moves nothing.
        std::memmove(m->names[m->current], m->names[m->current + 1],
                     size_t(m->count - m->current - 1) * SAVE_PILOT_MAX);
        m->count--;
        // The first remaining pilot takes over. With none left, current becomes -1 and
        // load_current loads the defaults through the empty name.
        m->current = m->count > 0 ? 0 : -1;
        load_current(m);
        if (m->path[0]) save_set_current(m->path, current_name(m));
    }
    m->dialog = MENU_DLG_NONE;
}

// OK / YES (button 0) or CANCEL / NO (button 1) of the open dialog.
void dialog_button(Menu* m, int button) {
    switch (m->dialog) {
    case MENU_DLG_NEW_PILOT:
        if (button == 0) {
            add_pilot(m);
        } else {
            m->entry[0] = 0;
            m->dialog = MENU_DLG_NONE;
        }
        break;
    case MENU_DLG_DELETE:
        if (button == 0)
            delete_pilot(m);
        else
            m->dialog = MENU_DLG_NONE;
        break;
    case MENU_DLG_FIRST_PILOT:
        if (button == 0) m->entry[0] = 0;
        m->dialog = button == 0 ? MENU_DLG_NEW_PILOT : MENU_DLG_NONE;
        break;
    // Both buttons dismiss a message in the same way.
    case MENU_DLG_MESSAGE: m->dialog = m->return_dialog; break;
    default: break;
    }
}

void type_text(Menu* m, const char* text) {
    for (const char* c = text; c && *c; ++c) {
        size_t n = std::strlen(m->entry);
        // Bytes above 127 are dropped whether char is signed or not: they are either negative, so
        // below the space, or above '~'.
        if (*c < ' ' || *c > '~' || *c == '[' || *c == '\\' || *c == ']' || *c == '/') continue;
        // Characters past MENU_NAME_MAX are ignored, which leaves room for the terminator.
        if (n < MENU_NAME_MAX) {
            m->entry[n] = *c;
            m->entry[n + 1] = 0;
        }
    }
}

// An open dialog takes the keys and returns, so the screen behind it never sees them. After that
// the exit phase decides; while the exit animation runs, keys do nothing.
void keyboard(MenuResult* out, Menu* m, const MenuInput* in) {
    const int k = in->keys;
    switch (m->dialog) {
    case MENU_DLG_NEW_PILOT:
        type_text(m, in->text);
        // Text is added before Backspace is handled, so when both arrive in one update the
        // character just typed is the one removed.
        if ((k & MENU_KEY_BACKSPACE) && m->entry[0]) m->entry[std::strlen(m->entry) - 1] = 0;
        if (k & MENU_KEY_ENTER) {
            dialog_button(m, 0);
        } else if (k & MENU_KEY_ESCAPE) {
            m->entry[0] = 0;
            m->dialog = MENU_DLG_NONE;
        }
        return;
    case MENU_DLG_CREDITS:
    case MENU_DLG_HELP:
        if (k & (MENU_KEY_ENTER | MENU_KEY_ESCAPE)) m->dialog = MENU_DLG_NONE;
        return;
    case MENU_DLG_DELETE:
    case MENU_DLG_FIRST_PILOT:
    case MENU_DLG_MESSAGE:
        if (k & MENU_KEY_ENTER)
            dialog_button(m, 0);
        else if (k & MENU_KEY_ESCAPE)
            m->dialog = m->dialog == MENU_DLG_MESSAGE ? m->return_dialog : MENU_DLG_NONE;
        return;
    default: break;
    }
    if (m->exit_phase == MENU_EXIT_OPEN) {
        if (k & MENU_KEY_ENTER) {
            leave(out, m);
        } else if (k & MENU_KEY_ESCAPE) {
            m->exit_phase = MENU_EXIT_CLOSING;
            m->exit_counter = 0;
        }
    } else if (m->exit_phase == MENU_EXIT_CLOSED) {
        if (k & MENU_KEY_ESCAPE) {
            // Escape first closes an open pilot list; only another Escape starts the exit
            // animation.
            if (m->list_open) {
                m->list_open = 0;
            } else {
                m->exit_phase = MENU_EXIT_OPENING;
                m->exit_counter = 0;
            }
        } else if (k & MENU_KEY_ENTER) {
            start_game(out, m);
        } else if (k & MENU_KEY_UP) {
            select_pilot(m, m->current - 1);
        } else if (k & MENU_KEY_DOWN) {
            select_pilot(m, m->current + 1);
        }
    }
}

// Maps 60 pixels of travel to 255..0, top to bottom: y = 351 gives 15359 / 60 = 255, y = 381 gives
// 7709 / 60 = 128 and y = 411 gives 59 / 60 = 0. Clamping lets the control's box reach past both
// ends.
int volume_at(int y) { return (15359 - 255 * std::min(60, std::max(0, y - 351))) / 60; }

void region_action(MenuResult* out, Menu* m, int region, int row) {
    Progress& p = m->progress;
    switch (region) {
    case MENU_RG_PILOT_BOX: m->list_open = !m->list_open; break;
    case MENU_RG_LIST_ROW:
        m->list_open = 0;
        select_pilot(m, row);
        break;
    case MENU_RG_ADD:
        m->entry[0] = 0;
        if (m->count >= MENU_MAX_PILOTS)
            show_message(m, kListFull, MENU_DLG_NONE);
        else
            m->dialog = MENU_DLG_NEW_PILOT;
        break;
    case MENU_RG_DELETE:
        if (has_pilot(m)) m->dialog = MENU_DLG_DELETE;
        break;
    case MENU_RG_HELP: m->dialog = MENU_DLG_HELP; break;
    case MENU_RG_CREDITS:
        m->dialog = MENU_DLG_CREDITS;
        // menu_update counts this up while the page is open, so each opening starts again from 0.
        m->credits = 0;
        break;
    case MENU_RG_MOUSE:
        p.UseJoystick = 0;
        persist(m);
        break;
    case MENU_RG_JOYSTICK:
        // Without a joystick the click leaves the setting as it was.
        if (m->joystick_available) p.UseJoystick = 1;
        persist(m);
        break;
    case MENU_RG_JOY_BUTTON: persist(m); break;
    case MENU_RG_FLIP:
        p.FlipControl = !p.FlipControl;
        persist(m);
        break;
    case MENU_RG_QUALITY:
    case MENU_RG_QUALITY + 1:
    case MENU_RG_QUALITY + 2:
        p.GraphicQuality = region - MENU_RG_QUALITY;
        persist(m);
        break;
    case MENU_RG_DIFFICULTY:
    case MENU_RG_DIFFICULTY + 1:
    case MENU_RG_DIFFICULTY + 2:
        p.DifficultyLevel = region - MENU_RG_DIFFICULTY;
        persist(m);
        break;
    case MENU_RG_EXIT:
        m->exit_phase = MENU_EXIT_OPENING;
        m->exit_counter = 0;
        break;
    case MENU_RG_START: start_game(out, m); break;
    case MENU_RG_OK: dialog_button(m, 0); break;
    case MENU_RG_CANCEL: dialog_button(m, 1); break;
    case MENU_RG_LEAVE: leave(out, m); break;
    case MENU_RG_STAY:
        m->exit_phase = MENU_EXIT_CLOSING;
        m->exit_counter = 0;
        break;
    case MENU_RG_CLOSE_PAGE: m->dialog = MENU_DLG_NONE; break;
    default: break;
    }
}

// A press arms the region under the pointer, and a release acts only if it lands on that same
// region. The volume control is the exception and follows the pointer directly. Press and release
// in one update also work, as they are handled in that order.
void pointer(MenuResult* out, Menu* m, const MenuInput* in, bool key_acted) {
    if (in->pressed) {
        int row = -1;
        m->armed = menu_region_at(m, in->x, in->y, &row);
        m->armed_row = row;
        // A press outside the open list and the pilot box closes the list and arms nothing, so its
        // release has no effect.
        if (m->list_open && m->armed == MENU_RG_NONE) m->list_open = 0;
        if (m->armed == MENU_RG_VOLUME) m->progress.Volume = volume_at(in->y);
    }
    // Only the armed region is tested, so a drag goes on even when the pointer leaves the control.
    if (in->down && m->armed == MENU_RG_VOLUME) m->progress.Volume = volume_at(in->y);
    if (in->released) {
        if (m->armed == MENU_RG_VOLUME) {
            m->progress.Volume = volume_at(in->y);
            // The volume is stored once at the release, not on every update of the drag.
            persist(m);
        } else {
            int row = -1;
            int under = menu_region_at(m, in->x, in->y, &row);
            // key_acted means out already carries a start or leave result from the keyboard; a
            // click in the same update must not replace it.
            if (under == m->armed && under != MENU_RG_NONE && !key_acted)
                region_action(out, m, m->armed, m->armed_row);
        }
        m->armed = MENU_RG_NONE;
        m->armed_row = -1;
    }
}

}  // namespace

// Checks the layers from front to back: dialogs, full pages, exit prompt, pilot list, main screen.
// The first active layer answers alone, so whatever lies behind it cannot be hit. row is written
// on every call and must not be null.
int menu_region_at(const Menu* m, int x, int y, int* row) {
    *row = -1;
    // This range test relies on the button dialogs having consecutive numbers from
    // MENU_DLG_NEW_PILOT to MENU_DLG_MESSAGE.
    if (m->dialog >= MENU_DLG_NEW_PILOT && m->dialog <= MENU_DLG_MESSAGE) return hit(kDialogHits, x, y);
    if (m->dialog == MENU_DLG_CREDITS || m->dialog == MENU_DLG_HELP) return MENU_RG_CLOSE_PAGE;
    if (m->exit_phase == MENU_EXIT_OPEN) return hit(kExitHits, x, y);
    if (m->exit_phase != MENU_EXIT_CLOSED) return MENU_RG_NONE;
    if (m->list_open) {
        if (kPilotBox.in(x, y)) return MENU_RG_PILOT_BOX;
        // Rows are 14 pixels high from y = 89, with a small margin above and below. With 3 pilots
        // the box covers y 87..132: y = 87 gives -2 / 14 = 0, y = 103 gives row 1, and y = 132
        // gives 3, limited to row 2. With no pilots the row is -1, which select_pilot ignores.
        if (Rect{126, 370, 87, 90 + 14 * m->count}.in(x, y)) {
            *row = std::min((y - 89) / 14, m->count - 1);
            return MENU_RG_LIST_ROW;
        }
        return MENU_RG_NONE;
    }
    return hit(kScreenHits, x, y);
}

// Returns null when memory runs out or the background is missing or not MENU_W x MENU_H. Other
// bitmaps may be missing; their pixels are then null and the loops below skip them. The caller
// releases the result with menu_free.
Menu* menu_create(const uint8_t* exe, size_t len, const char* save_path) {
    Menu* m = new (std::nothrow) Menu{};
    if (!m) return nullptr;
    for (int id : kNeeded) pe_load_bitmap(exe, len, id, &m->images[id]);
    for (int id : kNeeded) {
        PeImage& im = m->images[id];
        if (!im.pixels || std::find(std::begin(kNoKey), std::end(kNoKey), id) != std::end(kNoKey)) continue;
        // The top byte is ignored in the comparison, but the whole pixel is cleared, top byte
        // included.
        for (size_t i = 0; i < size_t(im.w) * im.h; ++i)
            if ((im.pixels[i] & 0xFFFFFF) == kKeyColour) im.pixels[i] = 0;
    }
    for (int id : kRadio) {
        PeImage& im = m->images[id];
        for (int y = 0; im.pixels && y < im.h; ++y)
            for (int x = 0; x < im.w; ++x) {
                // Only a frame 4 pixels wide is examined, so dark pixels further inside the button
                // survive. In an image 70 wide that means columns 0..3 and 66..69, plus the top
                // and bottom four rows.
                if (x >= kRimWidth && y >= kRimWidth && x < im.w - kRimWidth && y < im.h - kRimWidth) continue;
                uint32_t& c = im.pixels[size_t(y) * im.w + x];
                int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
                // The weights add up to 10, so for greys the limit is 59: level 58 gives 580 and
                // is cut, level 59 gives 590 and stays.
                if (3 * r + 6 * g + b < kRimBrightness) c = 0;
            }
    }
    const PeImage& bg = m->images[kBackground];
    if (!bg.pixels || bg.w != MENU_W || bg.h != MENU_H) {
        menu_free(m);
        return nullptr;
    }
    copy_text(m->path, sizeof m->path, save_path);
    m->current = -1;
    if (m->path[0]) {
        m->count = save_list_pilots(m->path, m->names, MENU_MAX_PILOTS);
        char cur[SAVE_PILOT_MAX];
        save_get_current(m->path, cur, sizeof cur);
        for (int i = 0; i < m->count && m->current < 0; ++i)
            if (save_name_equal(m->names[i], cur)) m->current = i;
        // When the stored name matches no pilot in the list, the first one is taken.
        if (m->current < 0 && m->count > 0) m->current = 0;
    }
    m->armed_row = -1;
    // Runs even without pilots or a path, so that progress and the radio buttons hold the
    // defaults.
    load_current(m);
    return m;
}

void menu_free(Menu* m) {
    if (!m) return;
    for (PeImage& im : m->images) pe_image_free(&im);
    delete m;
}

void menu_set_joystick_available(Menu* m, int available) {
    if (!m) return;
    m->joystick_available = available ? 1 : 0;
    // Changes only the loaded record; the file follows at the next persist.
    if (!available && m->progress.UseJoystick) m->progress.UseJoystick = 0;
}

// Runs one step: animations first, then keys, then the pointer. Results are reported only through
// out, which is cleared at the start, so an action shows up in a single update. The pointer state
// is copied into m first because radio_target reads it there.
MenuResult* menu_update(MenuResult* out, Menu* m, const MenuInput* in) {
    *out = MenuResult{};
    m->updates++;
    m->x = in->x;
    m->y = in->y;
    m->down = in->down;
    if (m->dialog == MENU_DLG_CREDITS) m->credits++;

    if (m->exit_phase == MENU_EXIT_OPENING || m->exit_phase == MENU_EXIT_CLOSING) {
        // The handlers set the counter to 0, so the phase changes on the 36th update after that,
        // when the counter exceeds 35.
        if (++m->exit_counter > kExitFrames)
            m->exit_phase = m->exit_phase == MENU_EXIT_OPENING ? MENU_EXIT_OPEN : MENU_EXIT_CLOSED;
    }
    // The divider runs all the time, so the first step comes 1 to 12 updates after a change. Going
    // from 0 to 2 passes through 1 and takes a second step 12 updates later.
    if (++m->radio_divider >= kRadioStep) {
        m->radio_divider = 0;
        for (int i = 0; i < 6; ++i) {
            int t = radio_target(m, i);
            if (m->radio[i] < t) m->radio[i]++;
            if (m->radio[i] > t) m->radio[i]--;
        }
    }
    keyboard(out, m, in);
    // The keyboard has to run first, because its result in out decides whether a click may still
    // act.
    pointer(out, m, in, out->action != MENU_NOTHING);
    return out;
}
