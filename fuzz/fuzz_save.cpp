// Runs every progress-file function over the input as the file's contents:
// reading a pilot, listing pilots, the current pilot, and (as the launcher
// does) storing, deleting and naming the current pilot, checking after each
// rewrite that what was stored reads back and no temporary file is left.
//
// Input: a configuration byte (pilot name, which rewrites to run, buffer
// size), then the file's contents.
#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "progress/save.h"

namespace {

// Indexed with the low three bits of the configuration byte, so there must be exactly eight names.
// They mix section syntax ("[pilot x]", "="), a space, a name of 63 bytes that fills a 64-byte
// buffer with its terminator, and "bob" beside "Bob" to test matching without case.
const char* const kPilots[] = {
    "Player", "bob", "NAUTILOX", "two words",
    "a-name-of-exactly-sixty-three-bytes-for-the-longest-pilot-names",
    "[pilot x]", "=", "Bob",
};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The caller fills the record with 0x5a before loading, so a HighestLevel the load forgot to set
// shows up here as out of range.
void check_ranges(const Progress& p) {
    FUZZ_CHECK(p.HighestLevel >= 0 && p.HighestLevel <= 20);
    FUZZ_CHECK(p.SavePoint >= 0 && p.SavePoint <= 1000);
    FUZZ_CHECK(p.ACTNum >= 0 && p.ACTNum <= 7);
    FUZZ_CHECK(p.DifficultyLevel >= 0 && p.DifficultyLevel <= 2);
    FUZZ_CHECK(p.GraphicQuality >= 0 && p.GraphicQuality <= 2);
    FUZZ_CHECK(p.UseJoystick == 0 || p.UseJoystick == 1);
    FUZZ_CHECK(p.FlipControl == 0 || p.FlipControl == 1);
    FUZZ_CHECK(p.Volume >= 0 && p.Volume <= 255);
    FUZZ_CHECK(p.Hud >= 0 && p.Hud <= 2);
}

// Asking for strictly rising names rejects a wrong order and also two entries that differ only in
// case. The terminator is checked first because strcasecmp would otherwise run past the slot.
void check_list(const std::string& path) {
    char names[12][SAVE_PILOT_MAX];
    std::memset(names, 0x5a, sizeof names);
    int n = save_list_pilots(path.c_str(), names, 12);
    FUZZ_CHECK(n >= 0 && n <= 12);
    for (int i = 0; i < n; i++) {
        FUZZ_CHECK(std::memchr(names[i], 0, SAVE_PILOT_MAX) != nullptr);
        if (i > 0) FUZZ_CHECK(strcasecmp(names[i - 1], names[i]) < 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t cfg = data[0];
    const std::string path = fuzz_temp_dir() + "/bf_save.ini";
    const std::string tmp = path + ".tmp";
    // A temporary file left by an earlier input would make the exists(tmp) checks below fail for
    // the wrong reason.
    std::remove(tmp.c_str());
    FUZZ_CHECK(fuzz_write_file(path, data + 1, size - 1));
    const char* pilot = kPilots[cfg & 7];

    Progress p;
    std::memset(&p, 0x5a, sizeof p);
    save_load(&p, path.c_str(), pilot);
    check_ranges(p);
    FUZZ_CHECK(std::strcmp(p.path, path.c_str()) == 0 && std::strcmp(p.pilot, pilot) == 0);
    check_list(path);

    // With a cap of 1 only the terminator fits, so the length must be 0.
    const int cap = 1 + (cfg >> 3 & 3) * 21;  // 1, 22, 43 or 64 bytes
    char current[64];
    std::memset(current, 0x5a, sizeof current);
    int len = save_get_current(path.c_str(), current, cap);
    FUZZ_CHECK(len >= 0 && len < cap && std::strlen(current) == size_t(len));

    // Each new value stays inside the ranges of check_ranges, so it must read back exactly. For
    // cfg 0xff and a level of 20: level 23 % 21 = 2, save point 765, act 7, volume 0, hud 0.
    if (cfg & 0x20) {
        Progress q = p;
        q.HighestLevel = (p.HighestLevel + 3) % 21;
        q.SavePoint = cfg * 3;
        q.ACTNum = cfg % 8;
        q.Volume = 255 - cfg;
        q.Hud = cfg % 3;
        FUZZ_CHECK(save_store(&q) == 0);
        FUZZ_CHECK(!exists(tmp));
        Progress r;
        save_load(&r, path.c_str(), pilot);
        // The pilot Nautilox, in any case, reads back level 20 whatever was stored.
        const int hl = strcasecmp(pilot, "Nautilox") == 0 ? 20 : q.HighestLevel;
        FUZZ_CHECK(r.HighestLevel == hl && r.SavePoint == q.SavePoint && r.ACTNum == q.ACTNum &&
                   r.DifficultyLevel == q.DifficultyLevel && r.GraphicQuality == q.GraphicQuality &&
                   r.UseJoystick == q.UseJoystick && r.FlipControl == q.FlipControl &&
                   r.Volume == q.Volume && r.Hud == q.Hud);
        check_list(path);
    }
    if (cfg & 0x40) {
        FUZZ_CHECK(save_set_current(path.c_str(), pilot) == 0);
        FUZZ_CHECK(!exists(tmp));
        char buf[64];
        save_get_current(path.c_str(), buf, sizeof buf);
        FUZZ_CHECK(std::strcmp(buf, pilot) == 0);
    }
    // Deleting comes last, since it removes what the two blocks above wrote. The pilot must then
    // load with the starting values, among them act 5 and volume 128.
    if (cfg & 0x80) {
        FUZZ_CHECK(save_delete_pilot(path.c_str(), pilot) == 0);
        FUZZ_CHECK(!exists(tmp));
        Progress r;
        save_load(&r, path.c_str(), pilot);
        FUZZ_CHECK(r.HighestLevel == 0 && r.SavePoint == 0 && r.ACTNum == 5 && r.Volume == 128);
    }
    return 0;
}
