/*
 * Shows the archives of the data folder, lets the player pick some and builds their motion packs
 * on a worker thread. Input changes a PacksPage, ENTER turns its picks into a PackJob, and the
 * draw routine repaints the whole canvas from both on each pass. While a build runs, the page only
 * watches the job's atomic values and may ask it to cancel. Picks and the job's list are changed
 * only when no worker is active, and leaving the page joins a running worker first.
 */
#include "app/packs_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "launcher/menu_text.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kBackground = 0xFF060D14;
constexpr uint32_t kTitle = 0xFF62F0CF;     // title, READY, BUILT, DONE line
constexpr uint32_t kQuiet = 0xFF7F9AAB;     // explanations, MISSING, help, elapsed
constexpr uint32_t kProcessor = 0xFFD6E6EE; // processor line, QUEUED
constexpr uint32_t kBusy = 0xFFFFBF47;      // BUILDING, progress heading and fill
constexpr uint32_t kAlarm = 0xFFFF5A3D;     // program missing, CANCELLED and FAILED
constexpr uint32_t kCursor = 0xFF122331;
constexpr uint32_t kBarBack = 0xFF1F3A4D;
constexpr uint32_t kPassMs = 30;

// Indexed by the page's device number, so the order must match PACKS_ON_AUTO, PACKS_ON_CPU and
// PACKS_ON_GPU.
const char* const kDeviceNames[3] = {"GPU IF AVAILABLE, ELSE CPU", "CPU ONLY", "GPU ONLY"};
const char* const kHelpPicking = "UP/DOWN  MOVE    SPACE  PICK    A  ALL    M  MISSING ONLY    ENTER  BUILD    ESC  BACK";

// The page's job lives across calls, as its thread may outlive a pass.
PackJob g_page_job;

// The right and bottom edges are exclusive, and the rectangle is clipped to the page. The x0 < x1
// test skips one that clips to nothing, which would otherwise give a negative width.
void fill(uint32_t* c, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, PACKS_PAGE_W);
    y1 = std::min(y1, PACKS_PAGE_H);
    for (int y = y0; y < y1 && x0 < x1; y++) std::fill_n(c + (size_t)y * PACKS_PAGE_W + x0, x1 - x0, colour);
}

void text(uint32_t* c, int x, int y, const std::string& s, uint32_t colour, int scale = 1) {
    menu_draw_text(c, PACKS_PAGE_W, PACKS_PAGE_H, x, y, s.c_str(), colour, scale);
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast for characters above
    // 127.
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Position of stem j in the job's list, or -1.
int job_position(const PackJob* job, const char* stem) {
    for (int k = 0; k < job->count; k++)
        if (std::strcmp(job->stems[k], stem) == 0) return k;
    return -1;
}

}  // namespace

// Reads the folder again and refreshes the has_pack flags; the picks stay as they are. The cursor
// returns to the top if the list has become too short for it.
void packs_page_relist(PacksPage* p, const char* data_dir) {
    p->count = packgen_list(data_dir, p->stems, p->has_pack, PACKGEN_MAX_STEMS);
    if (p->cursor >= p->count) p->cursor = 0;
}

void packs_page_init(PacksPage* p, const char* data_dir, int rife_found) {
    *p = PacksPage{};
    packs_page_relist(p, data_dir);
    // Starts with the archives that lack a pack picked, so ENTER alone builds what is missing. It
    // needs the flags that the relist has just filled.
    for (int i = 0; i < p->count; i++) p->picked[i] = !p->has_pack[i];
    p->rife_found = rife_found;
}

void packs_page_keys(PacksPage* p, int keys, const char* typed) {
    // An empty list would make the modulo below divide by zero and leave the cursor without a row.
    if (p->count < 1) return;
    // Adding count before subtracting keeps the value from going negative: with 5 rows, up from
    // row 0 gives (0 + 5 - 1) % 5 = 4.
    if (keys & PLAT_MKEY_UP) p->cursor = (p->cursor + p->count - 1) % p->count;
    if (keys & PLAT_MKEY_DOWN) p->cursor = (p->cursor + 1) % p->count;
    // Runs after the arrow keys, so a space in the same input toggles the row just moved to.
    for (const char* t = typed ? typed : ""; *t; t++) {
        char ch = char(std::tolower(static_cast<unsigned char>(*t)));
        if (ch == ' ') {
            p->picked[p->cursor] = !p->picked[p->cursor];
        } else if (ch == 'a') {
            // Picks everything unless everything is already picked, in which case it clears all
            // the picks.
            bool all = true;
            for (int i = 0; i < p->count; i++) all = all && p->picked[i];
            for (int i = 0; i < p->count; i++) p->picked[i] = !all;
        } else if (ch == 'm') {
            for (int i = 0; i < p->count; i++) p->picked[i] = !p->has_pack[i];
        } else if (ch == 'g') {
            p->device = (p->device + 1) % 3;
        }
    }
}

// Returns the number of stems queued, 0 meaning there is nothing to start. Without the RIFE
// program the job is left untouched; otherwise it is emptied and refilled, so no worker may be
// using it at that moment.
int packs_page_fill_job(const PacksPage* p, PackJob* job, const char* data_dir) {
    if (!p->rife_found) return 0;
    packgen_job_clear(job);
    std::snprintf(job->data_dir, sizeof job->data_dir, "%s", data_dir);
    job->device = p->device;
    for (int i = 0; i < p->count; i++)
        if (p->picked[i]) packgen_job_add(job, p->stems[i]);
    return job->count;
}

// Paints a full frame from the page state and the job, changing neither the picks nor the cursor.
// Later drawing covers earlier drawing, so backgrounds and bars come before what lies on them.
void packs_page_draw(const PacksPage* p, PackJob* job, uint32_t* c, uint64_t now_ms) {
    fill(c, 0, 0, PACKS_PAGE_W, PACKS_PAGE_H, kBackground);
    text(c, 24, 20, "60 FPS VIDEO PACKS", kTitle, 3);
    text(c, 24, 52, "MOTION DATA FOR SMOOTH VIDEO, MADE FROM YOUR OWN GAME FILES WITH RIFE.", kQuiet);
    text(c, 24, 62, "THE GAME FINDS THEM IN THE SMOOTH FOLDER OF YOUR DATA FOLDER.", kQuiet);
    if (!p->rife_found && !plat_rife_ships()) {
        text(c, 24, 80, "THE WINDOWS BUILD HAS NO RIFE PROGRAM, SO PACKS CANNOT BE MADE HERE.", kAlarm);
        text(c, 24, 90, "COPY PACKS MADE ON LINUX INTO THE SMOOTH FOLDER. SEE README.", kAlarm);
    } else if (!p->rife_found) {
        text(c, 24, 80, "RIFE NOT FOUND. PUT THE RIFE FOLDER FROM THE RELEASE ZIP", kAlarm);
        text(c, 24, 90, "NEXT TO THE GAME (OR SET BF_RIFE). SEE README.", kAlarm);
    } else {
        text(c, 24, 80, std::string("PROCESSOR: ") + kDeviceNames[p->device % 3] + "   (G CHANGES)", kProcessor);
    }
    const bool running = p->building && p->job_state == PACKJOB_RUNNING;
    // Read once, so that all rows of this frame are judged by the same numbers while the worker
    // moves on.
    const int built = job->built.load(), current = job->current.load();
    for (int j = 0; j < p->count; j++) {
        // Ten rows to a column: entry 13 lands in the second column at x 324, y 158.
        int x = 24 + 300 * (j / 10), y = 104 + 18 * (j % 10);
        const char* status = p->has_pack[j] ? "READY" : "MISSING";
        uint32_t colour = p->has_pack[j] ? kTitle : kQuiet;
        // The job is worked through in list order, so a position gives the status. With built and
        // current both 2, positions 0 and 1 show BUILT, 2 shows BUILDING and 3 shows QUEUED.
        int k = job->count > 0 ? job_position(job, p->stems[j]) : -1;
        if (k >= 0 && running) {
            if (k < built) status = "BUILT", colour = kTitle;
            else if (k == current) status = "BUILDING", colour = kBusy;
            else status = "QUEUED", colour = kProcessor;
        } else if (k >= 0 && k < built) {
            // After the run, stems that were not reached fall back to READY or MISSING.
            status = "BUILT", colour = kTitle;
        }
        // Hidden during a build, when the movement keys are ignored.
        if (!running && j == p->cursor) fill(c, 18 + 300 * (j / 10), y - 3, 304 + 300 * (j / 10), y - 3 + 14, kCursor);
        char line[64];
        std::snprintf(line, sizeof line, "%s %-8s ", p->picked[j] ? "[X]" : "[ ]", p->stems[j]);
        text(c, x, y, line, kProcessor);
        // A character advances 6 pixels at scale 1. The padded "[X] LEVEL01  " has 13 characters,
        // so the status begins 78 pixels to the right of x.
        text(c, x + 6 * int(std::strlen(line)), y, status, colour);
    }
    std::string help = kHelpPicking;
    if (running) {
        int64_t total = job->frames_total.load(), done = job->frames_done.load();
        long pct = total > 0 ? long(done * 100 / total) : 0;
        pct = pct < 0 ? 0 : pct > 100 ? 100 : pct;
        // Keeps the index inside the job's list before it is used on stems.
        int cur = current < 0 || current >= job->count ? 0 : current;
        char line[160];
        std::snprintf(line, sizeof line, "BUILDING %s  (%d OF %d)  %ld%%", job->stems[cur], cur + 1, job->count, pct);
        text(c, 24, 300, line, kBusy, 2);
        fill(c, 24, 322, 616, 330, kBarBack);
        // 592 is the bar's width, 616 - 24; at 50% the fill is 296 wide and ends at x 320.
        fill(c, 24, 322, 24 + int(pct * 592 / 100), 330, kBusy);
        char device[96];
        packgen_job_device_text(job, device, sizeof device);
        // Whole seconds are split for display: 125 gives "2 MIN 05 S".
        uint64_t secs = (now_ms - p->start_ms) / 1000;
        std::snprintf(line, sizeof line, "%s   %d MIN %02d S ELAPSED   ESC CANCELS (AFTER THE RUNNING PARTS)",
                      device[0] ? device : "STARTING", int(secs / 60), int(secs % 60));
        text(c, 24, 338, upper(line), kQuiet);
        // What a player can plan with: the rate and the time left, for this
        // archive and for the whole selection.
        const PackProgress pr = packgen_job_progress(job, now_ms);
        char left_cur[32], left_all[32];
        packgen_format_time(pr.left_current, left_cur, sizeof left_cur);
        packgen_format_time(pr.left_all, left_all, sizeof left_all);
        std::snprintf(line, sizeof line, "%.0f FRAMES/S   THIS FILE %s LEFT   ALL %lld OF %lld FRAMES, %s LEFT", pr.rate,
                      left_cur, (long long)pr.done_all, (long long)pr.total_all, left_all);
        text(c, 24, 352, line, kProcessor);
        fill(c, 24, 364, 616, 368, kBarBack);
        // Skips the division while the total is still unknown; the minimum below keeps the fill
        // from running past the bar.
        if (pr.total_all > 0)
            fill(c, 24, 364, 24 + int(std::min<int64_t>(pr.done_all, pr.total_all) * 592 / pr.total_all), 368, kTitle);
        help = "ESC  CANCEL";
    } else if (p->job_state > PACKJOB_RUNNING) {
        // Reached only for states above PACKJOB_RUNNING, so the three names cover the results a
        // finished job can show.
        const char* what = p->job_state == PACKJOB_DONE ? "DONE" : p->job_state == PACKJOB_CANCELLED ? "CANCELLED" : "FAILED";
        char msg[256] = "";
        if (p->job_state == PACKJOB_FAILED) packgen_job_message(job, msg, sizeof msg);
        char line[400];
        std::snprintf(line, sizeof line, "%s: %d OF %d BUILT. %s", what, built, job->count, msg);
        text(c, 24, 300, upper(line), p->job_state == PACKJOB_DONE ? kTitle : kAlarm);
    }
    text(c, 24, 440, help, kQuiet);
    text(c, 24, 454, "A LEVEL TAKES ABOUT 2 TO 10 MINUTES ON A GPU, 30 TO 90 ON A CPU.", kQuiet);
}

void packs_page() {
    const char* data = g_app.launcher.packs_data ? g_app.launcher.packs_data : ".";
    char rife[PACKGEN_PATH];
    PacksPage page;
    packs_page_init(&page, data, packgen_find_rife(rife, sizeof rife) == 0);
    PackJob* job = &g_page_job;
    // The job outlives the page, so results of an earlier visit are cleared before they can show
    // up as BUILT.
    packgen_job_clear(job);
    PlatThread* thread = nullptr;
    std::vector<uint32_t> canvas(size_t(PACKS_PAGE_W) * PACKS_PAGE_H);
    const char* shot = std::getenv("BF_TEST_PACKS_SHOT");
    for (;;) {
        if (plat_quit_requested() && plat_close_requested()) {
            // Leaves through the join at the end instead of returning, because a worker may still
            // be running.
            job->cancel.store(1);
            break;
        }
        char typed[64];
        int keys = 0, pressed = 0, released = 0, down = 0;
        plat_take_menu_input(typed, sizeof typed, &keys, &pressed, &released, &down);
        bool escape = keys & PLAT_MKEY_ESCAPE;
        bool handle = true;
        if (page.building) {
            page.job_state = job->state.load();
            if (page.job_state == PACKJOB_RUNNING) {
                // Only asks for the cancel; the page keeps drawing until the worker reports a
                // final state.
                if (escape) job->cancel.store(1);
                // Keeps ENTER from refilling the job while the worker reads it.
                handle = false;
            } else {
                // The first pass that sees a final state joins the thread, and the relist then
                // turns fresh packs into READY.
                plat_thread_join(thread);
                thread = nullptr;
                page.building = 0;
                packs_page_relist(&page, data);
                // Returning directly is fine here, as the thread has just been joined.
                if (escape) return;
                escape = false;
            }
        } else if (escape) {
            return;
        }
        if (handle) {
            packs_page_keys(&page, keys, typed);
            if ((keys & PLAT_MKEY_ENTER) && packs_page_fill_job(&page, job, data) > 0) {
                // The job must be filled and marked running before the thread starts, or this
                // store could erase the worker's own final state.
                job->state.store(PACKJOB_RUNNING);
                page.job_state = PACKJOB_RUNNING;
                page.start_ms = plat_time_ms();
                page.building = 1;
                thread = plat_thread_start(packs_thread, job);
            }
        }
        packs_page_draw(&page, job, canvas.data(), plat_time_ms());
        plat_present(canvas.data(), PACKS_PAGE_W, PACKS_PAGE_H);
        // With the variable set, one frame is saved to that path and the page closes.
        if (shot) {
            plat_save_bmp(canvas.data(), PACKS_PAGE_W, PACKS_PAGE_H, shot);
            break;
        }
        plat_delay_ms(kPassMs);
    }
    // The loop can be left during a build, and the worker has to be stopped before the caller goes
    // on or shuts the platform down.
    if (page.building) {
        job->cancel.store(1);
        plat_thread_join(thread);
    }
}
