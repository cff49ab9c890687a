// Drawing the launcher: the background bitmap, the state-dependent looks of
// the controls pasted over it, the pilot list, the dialogs and the pages.
#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/menu.h"
#include "launcher/menu_text.h"

namespace {

// Composes one launcher picture from the menu's state, back to front, without changing that state.
// The background is copied whole, then bitmaps are pasted over it for each control whose look
// differs, then come the exit animation, the open pilot list and finally the dialog or page, so
// whatever is drawn later covers what came before. Drawing goes through a Canvas that wraps the
// caller's frame and clips at its edges. Hover looks come from menu_region_at, the same hit test
// other code can call, so highlights follow its regions.
constexpr uint32_t kBlue = 0xFF0080C0u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFF7F7F7u;
constexpr uint32_t kPanel = 0xFF081820u;
constexpr uint32_t kCyan = 0xFF52FFCEu;

// Bitmap IDs of the opening and closing animation, indexed by exit_counter / 6 in menu_draw. Each
// must keep six entries, because the index there is clamped to 0..5.
constexpr int kExitOpenSeq[] = {134, 135, 136, 138, 137, 138};
constexpr int kExitCloseSeq[] = {136, 135, 134, 133, 133, 132};
// The exit pictures are aligned by their bottom edge: menu_draw puts the top at this value minus
// the bitmap's height, so pictures of different heights share one base line.
constexpr int kExitBottom = 452;

// At scale 2 a character advances 12 pixels from x 40, so lines of up to 48 characters end inside
// the right border at 618. draw_help reads exactly 16 entries, blank ones included; change both
// together.
constexpr const char* kHelpLines[] = {
    "PILOT: pick a pilot in the list, ADD a new one",
    "(up to 12) or DELETE the selected one.",
    "CONTROLS: MOUSE or JOYSTICK; FLIP DIRECTION",
    "inverts the vertical aim.",
    "GRAPHIC QUALITY and DIFFICULTY: I, II or III.",
    "VOLUME: drag the slider.",
    "START begins the game with the chosen pilot.",
    "EXIT asks for confirmation (Esc also exits).",
    "",
    "In game: mouse aims, left button fires,",
    "right button picks the path, middle or",
    "Space uses the ACT weapon.",
    "",
    "Keys here: Enter = START, Esc = EXIT,",
    "Up / Down = previous / next pilot.",
    "Settings are saved per pilot.",
};

// Borrows the frame, which must hold MENU_W x MENU_H words. The methods are const because they
// change the pixels pointed to, not the pointer.
struct Canvas {
    uint32_t* px;

    // Rows first_row .. first_row + rows - 1 of bitmap id with their top at
    // (x, y + first_row); pixels of alpha 0 are skipped.
    void paste_rows(const Menu* m, int id, int x, int y, int first_row, int rows) const {
        const PeImage& im = m->images[id];
        // An empty slot draws nothing, so callers can paste optional bitmaps without checking them
        // first.
        if (!im.pixels) return;
        int end = std::min(im.h, first_row + rows);
        for (int r = std::max(0, first_row); r < end; ++r) {
            int ty = y + r;
            if (ty < 0 || ty >= MENU_H) continue;
            const uint32_t* src = im.pixels + size_t(r) * im.w;
            for (int c = 0; c < im.w; ++c) {
                int tx = x + c;
                // Alpha works as a switch here: any non-zero value copies the word unchanged, with
                // no blending.
                if (tx >= 0 && tx < MENU_W && (src[c] >> 24) != 0) px[size_t(ty) * MENU_W + tx] = src[c];
            }
        }
    }
    void paste(const Menu* m, int id, int x, int y) const { paste_rows(m, id, x, y, 0, MENU_H); }
    // Fills x0..x1, y0..y1 (inclusive), clipped to the picture.
    void fill(int x0, int y0, int x1, int y1, uint32_t c) const {
        x0 = std::max(0, x0), y0 = std::max(0, y0);
        x1 = std::min(MENU_W - 1, x1), y1 = std::min(MENU_H - 1, y1);
        for (int y = y0; y <= y1; ++y) std::fill(px + size_t(y) * MENU_W + x0, px + size_t(y) * MENU_W + x1 + 1, c);
    }
    void text(int x, int y, const char* s, uint32_t c, int scale = 1) const {
        menu_draw_text(px, MENU_W, MENU_H, x, y, s, c, scale);
    }
    // Text centred in the dialog band x 183..455.
    void centred(int y, const std::string& s, uint32_t c) const {
        // A character is 6 pixels wide, so 24 characters take 144 pixels and start at 183 + (273 -
        // 144) / 2 = 247.
        text(183 + (273 - 6 * int(s.size())) / 2, y, s.c_str(), c);
    }
};

bool inside(const Menu* m, int x0, int x1, int y0, int y1) {
    return m->x >= x0 && m->x <= x1 && m->y >= y0 && m->y <= y1;
}

// Rows are 14 pixels high and the box grows with the count: with 12 pilots the last row fills y
// 243..256, inside the border at 259. The blue fill followed by a black one inset by a pixel
// leaves the outline.
void draw_list(const Canvas& cv, const Menu* m, int hovered, int hovered_row) {
    const int n = m->count;
    cv.fill(125, 86, 371, 91 + 14 * n, kBlue);
    cv.fill(126, 87, 370, 90 + 14 * n, kBlack);
    // The row under the pointer takes the highlight from the current pilot, so one row at most is
    // lit; with no hover and current -1 none is.
    int bright = hovered == MENU_RG_LIST_ROW && hovered_row >= 0 ? hovered_row : m->current;
    for (int i = 0; i < n; ++i) {
        if (i == bright) cv.fill(128, 89 + 14 * i, 368, 102 + 14 * i, kBlue);
        cv.text(131, 92 + 14 * i, m->names[i], i == bright ? kBlack : kBlue);
    }
}

// Hover is tested against fixed rectangles because menu_draw reports no hovered region while a
// dialog is up.
void draw_ok_cancel(const Canvas& cv, const Menu* m, int ok, int ok_hover, int cancel, int cancel_hover) {
    cv.paste(m, inside(m, 207, 308, 257, 278) ? ok_hover : ok, 207, 257);
    cv.paste(m, inside(m, 332, 433, 257, 278) ? cancel_hover : cancel, 332, 257);
}

void draw_credits(const Canvas& cv, const Menu* m) {
    cv.paste(m, 104, 127, 67);
    const PeImage& strip = m->images[110];
    if (!strip.pixels) return;
    const int h = strip.h;
    // The strip climbs one row every two updates through a window 116 pixels high, y 293..408.
    // Here p counts the rows that have entered at the bottom, t is the first row still visible and
    // n the number shown. For h = 300 and p = 150, t is 34 and n is 116, and row 34 lands at 409 -
    // 150 + 34 = 293. The extra 116 in the cycle lets the last rows leave before it restarts.
    const int p = (m->credits / 2) % (h + 116);
    const int t = std::max(0, p - 116);
    const int n = std::min(h, p) - t;
    if (n > 0) cv.paste_rows(m, 110, 127, 409 - p, t, n);
}

void draw_help(const Canvas& cv) {
    // Halves every colour channel to dim the screen behind the page. The mask drops the bit that
    // the shift carries from one channel into the next.
    for (size_t i = 0; i < size_t(MENU_W) * MENU_H; ++i) cv.px[i] = 0xFF000000u | ((cv.px[i] >> 1) & 0x7F7F7F);
    cv.fill(20, 60, 619, 419, kPanel);
    cv.fill(20, 60, 619, 61, kCyan);
    cv.fill(20, 418, 619, 419, kCyan);
    cv.fill(20, 60, 21, 419, kCyan);
    cv.fill(618, 60, 619, 419, kCyan);
    cv.text(158, 76, "BRINEFALL - HELP", kCyan, 3);
    for (int k = 0; k < 16; ++k) cv.text(40, 120 + 16 * k, kHelpLines[k], kWhite, 2);
    cv.text(233, 398, "Click or press Enter to close", kCyan);
}

void draw_dialog(const Canvas& cv, const Menu* m) {
    switch (m->dialog) {
    case MENU_DLG_NEW_PILOT:
    case MENU_DLG_MESSAGE:
        cv.paste(m, 172, 183, 182);
        if (m->dialog == MENU_DLG_NEW_PILOT) {
            cv.text(212, 226, m->entry, kBlue);
            // At 60 updates a second the cursor shows for half a second and hides for the next
            // half. It stands one character advance past the text: three characters put it at x
            // 230.
            if ((m->updates / 30) % 2 == 0) {
                int x = 212 + 6 * int(std::strlen(m->entry));
                cv.fill(x, 225, x + 4, 234, kBlue);
            }
        } else {
            cv.text(208 + (225 - 6 * int(std::strlen(m->message))) / 2, 226, m->message, kBlue);
        }
        draw_ok_cancel(cv, m, 173, 174, 170, 171);
        break;
    case MENU_DLG_DELETE:
    case MENU_DLG_FIRST_PILOT:
        cv.paste(m, 179, 183, 182);
        if (m->dialog == MENU_DLG_DELETE) {
            cv.centred(196, "Are you sure you want to delete", kWhite);
            // With no current pilot the index is -1, so an empty name is used instead of reading
            // before the array.
            const char* name = m->current >= 0 ? m->names[m->current] : "";
            cv.centred(212, std::string(name) + " ?", kWhite);
        } else {
            cv.centred(192, "You need to enter a pilot name", kWhite);
            cv.centred(206, "before playing the game.", kWhite);
            cv.centred(220, "Would you like to enter one now?", kWhite);
        }
        draw_ok_cancel(cv, m, 177, 178, 175, 176);
        break;
    case MENU_DLG_CREDITS: draw_credits(cv, m); break;
    case MENU_DLG_HELP: draw_help(cv); break;
    default: break;
    }
}

}  // namespace

void menu_draw(const Menu* m, uint32_t* frame) {
    const Canvas cv{frame};
    const PeImage& bg = m->images[105];
    // A raw copy of a full screen, which relies on menu_create refusing a menu without the 640 x
    // 480 bitmap 105. It also overwrites everything left from the previous frame.
    std::memcpy(frame, bg.pixels, size_t(MENU_W) * MENU_H * 4);

    int hovered_row = -1;
    // An open dialog suppresses hovering, so the controls behind it keep their resting looks.
    const int hovered = m->dialog ? MENU_RG_NONE : menu_region_at(m, m->x, m->y, &hovered_row);
    // The region where the press began, while the button is held. Most pressed looks below also
    // require the pointer to be over that region, so dragging off releases the button visually.
    const int pressed = m->down ? m->armed : MENU_RG_NONE;
    const Progress& p = m->progress;
    const bool joy_ok = m->joystick_available != 0;

    // Pilot box, ADD, DELETE, help and credits.
    if (m->current >= 0) cv.text(130, 72, m->names[m->current], kBlue);
    cv.paste(m, pressed == MENU_RG_PILOT_BOX && hovered == MENU_RG_PILOT_BOX ? 124 : 155, 352, 65);
    // A full list shows its own ADD picture whatever the pointer does; DELETE does the same below
    // when there is no current pilot.
    if (m->count >= MENU_MAX_PILOTS)
        cv.paste(m, 152, 185, 41);
    else if (hovered == MENU_RG_ADD)
        cv.paste(m, 118, 185, 41);
    if (m->current < 0)
        cv.paste(m, 154, 279, 41);
    else if (hovered == MENU_RG_DELETE)
        cv.paste(m, 120, 279, 41);
    if (hovered == MENU_RG_HELP) cv.paste(m, 129, 412, 41);
    if (hovered == MENU_RG_CREDITS) cv.paste(m, 117, 412, 65);

    // Controls.
    cv.paste(m, p.UseJoystick ? 157 : 131, 133, 138);
    if (hovered == MENU_RG_MOUSE) cv.paste(m, 151, 133, 138);
    if (!joy_ok)
        cv.paste(m, 182, 133, 177);
    else if (p.UseJoystick)
        cv.paste(m, 130, 133, 177);
    else if (hovered == MENU_RG_JOYSTICK)
        cv.paste(m, 150, 133, 177);
    if (joy_ok && p.UseJoystick) {
        if (hovered == MENU_RG_JOY_BUTTON)
            cv.paste(m, 141, 139, 215);
        else
            cv.paste(m, 119, 139, 214);
    }
    cv.paste(m, p.FlipControl ? 146 : 145, 133, 246);
    if (hovered == MENU_RG_FLIP && pressed == MENU_RG_FLIP) cv.paste(m, 125, 133, 246);

    // Radio buttons.
    for (int i = 0; i < 3; ++i) {
        // State 0 leaves the background showing, while 1 and 2 select one of two bitmap sets. The
        // third quality button (i = 2) uses bitmap 128 or 149 at x 435.
        if (m->radio[i] > 0) cv.paste(m, m->radio[i] == 1 ? 126 + i : 147 + i, 291 + 72 * i, 138);
        if (m->radio[3 + i] > 0) cv.paste(m, m->radio[3 + i] == 1 ? 121 + i : 142 + i, 291 + 72 * i, 227);
    }

    // Volume bar (its bottom rows) and knob.
    const PeImage& bar = m->images[158];
    if (bar.pixels) {
        // Volume runs 0..255; adding 127 rounds to the nearest row. A bar 100 rows high at volume
        // 128 shows its bottom 50 rows, still at their own place in the bitmap.
        int k = (bar.h * p.Volume + 127) / 255;
        cv.paste_rows(m, 158, 287, 351, bar.h - k, k);
    }
    // This is 60 * (255 - Volume) / 255, rounded: the knob's top is at y 404 for volume 0, 374 for
    // 128 and 344 for 255.
    cv.paste(m, 159, 322, 344 + (15427 - 60 * p.Volume) / 255);

    // START and EXIT.
    if (pressed == MENU_RG_START && hovered == MENU_RG_START) cv.paste(m, 166, 369, 303);
    if (m->exit_phase == MENU_EXIT_CLOSED && hovered == MENU_RG_EXIT)
        cv.paste(m, pressed == MENU_RG_EXIT ? 133 : 132, 121, 293);

    // Exit confirmation.
    if (m->exit_phase != MENU_EXIT_CLOSED) {
        // Each animation picture lasts six updates, a tenth of a second. The clamp holds the last
        // picture if the counter runs past 35.
        int frame_no = std::min(5, std::max(0, m->exit_counter / 6));
        int id = m->exit_phase == MENU_EXIT_OPEN      ? 138
                 : m->exit_phase == MENU_EXIT_OPENING ? kExitOpenSeq[frame_no]
                                                      : kExitCloseSeq[frame_no];
        if (m->images[id].pixels) cv.paste(m, id, 121, kExitBottom - m->images[id].h);
        if (m->exit_phase == MENU_EXIT_OPEN) {
            if (hovered == MENU_RG_STAY) cv.paste(m, 139, 155, 261);
            if (hovered == MENU_RG_LEAVE) cv.paste(m, 140, 121, 328);
        }
    }

    if (m->list_open && m->dialog == MENU_DLG_NONE && m->exit_phase == MENU_EXIT_CLOSED)
        draw_list(cv, m, hovered, hovered_row);
    draw_dialog(cv, m);
}
