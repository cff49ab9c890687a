/*
 * Finds a data file by trying a fixed list of sub-folder prefixes in order and taking the first
 * path that l96_exists accepts. The kind of search only selects the list, so the order of its
 * entries decides which of several copies wins.
 */
#include "data/data_files.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "data/l96.h"

namespace {

// Sub-folder prefixes of each kind of search. The upper-case disc names are
// listed too for openers that match names exactly.
constexpr std::initializer_list<const char*> kDiscs = {"", "cd1/", "cd2/", "cd3/", "cd4/",
                                                       "CD1/", "CD2/", "CD3/", "CD4/"};
constexpr std::initializer_list<const char*> kFirstDisc = {"", "cd1/", "CD1/"};
constexpr std::initializer_list<const char*> kPacks = {"", "cd1/", "cd2/", "cd3/", "cd4/", "smooth/"};

std::initializer_list<const char*> places(DataPlaces where) {
    switch (where) {
    case DATA_FIRST_DISC: return kFirstDisc;
    case DATA_PACKS: return kPacks;
    case DATA_DISCS: break;
    }
    return kDiscs;
}

}  // namespace

int data_find_file(const char* dir, const char* name, DataPlaces where, char* out, size_t cap) {
    if (!name || !out || cap == 0) return 0;
    if (!dir) dir = ".";
    for (const char* prefix : places(where)) {
        char path[2048];
        int n = std::snprintf(path, sizeof path, "%s/%s%s", dir, prefix, name);
        // A path too long for the local buffer skips only this folder; the search goes on.
        if (n < 0 || size_t(n) >= sizeof path || !l96_exists(path)) continue;
        if (stdio_resolve(path, out, cap) == 0) return 1;
        // Without a resolved spelling the probed path is returned. n leaves out the terminator, so
        // a 9-character path needs cap of at least 10.
        if (size_t(n) >= cap) return 0;
        std::memcpy(out, path, size_t(n) + 1);
        return 1;
    }
    return 0;
}
