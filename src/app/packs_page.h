// The launcher's "60 FPS VIDEO PACKS" page (F8): lists the archives of the
// data folder with the state of their motion packs, lets the player pick
// archives and the processor, builds the picked packs on a background thread
// and shows the progress until the build ends or is cancelled. The model and
// its drawing are separate from the loop so that both can be driven directly.
#pragma once
#include <cstdint>

#include "packgen/packgen.h"

constexpr int PACKS_PAGE_W = 640;
constexpr int PACKS_PAGE_H = 480;

struct PacksPage {
    char stems[PACKGEN_MAX_STEMS][PACKGEN_STEM];
    int has_pack[PACKGEN_MAX_STEMS];
    int picked[PACKGEN_MAX_STEMS];
    int count;
    int cursor;
    int device;      // PackDevice: 0 GPU if available, 1 CPU only, 2 GPU only
    int rife_found;  // the external program was found at entry
    int building;    // a build thread runs (or has not been joined yet)
    int job_state;   // the job's state as read at the top of the pass
    uint64_t start_ms;
};

// Lists the archives of data_dir (picked = no pack yet) and resets the cursor
// and the processor choice.
void packs_page_init(PacksPage* p, const char* data_dir, int rife_found);
// Lists the archives again; picks and the rest stay.
void packs_page_relist(PacksPage* p, const char* data_dir);
// Picking keys: menu key bits (PLAT_MKEY_UP/DOWN) and typed characters
// (space, A, M, G).
void packs_page_keys(PacksPage* p, int keys, const char* text);
// Enter: when the program was found, clears the job and fills it with the
// data folder, the processor choice and the picked stems in list order.
// Returns the number of stems given to the job.
int packs_page_fill_job(const PacksPage* p, PackJob* job, const char* data_dir);
// Draws the page into a 640 x 480 picture; now_ms is the clock of start_ms.
void packs_page_draw(const PacksPage* p, PackJob* job, uint32_t* canvas, uint64_t now_ms);

// Runs the page on the open window until the player leaves it. Uses
// g_app.launcher.packs_data; with BF_TEST_PACKS_SHOT set, draws once, saves the picture
// there as a BMP file and returns.
void packs_page();
