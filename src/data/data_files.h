// Where the game's files lie: in the data folder itself or in the folders of
// the four discs copied into it (cd1 ... cd4, also CD1 ... CD4). Names are
// matched ignoring letter case. Archives, the launcher executable and the
// motion packs are all found through data_find_file.
#pragma once
#include <cstddef>

// Which folders are searched, in this order.
enum DataPlaces {
    DATA_DISCS,       // the folder, then cd1 ... cd4: archives (STEM.L96)
    DATA_FIRST_DISC,  // the folder, then cd1: the launcher (BF.EXE)
    DATA_PACKS,       // the folder, cd1 ... cd4, then smooth: packs (STEM.M60, STEM.S60)
};

// Looks for name in dir (null: ".") and its sub-folders of where. 1 with the
// path of the first file found in out (as it is on disk when only its letter
// case differs), 0 when there is none or the path needs cap bytes or more.
// Files are probed through the archive opener (l96_reader_open).
int data_find_file(const char* dir, const char* name, DataPlaces where, char* out, size_t cap);
