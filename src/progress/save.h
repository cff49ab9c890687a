// Per-pilot progress and settings in a small INI text file: one section per
// pilot ("[pilot NAME]") plus a "[global]" section naming the current pilot.
// Every change rewrites the whole file through "<path>.tmp" and a rename.
#pragma once

constexpr int SAVE_PATH_MAX = 1024;
constexpr int SAVE_PILOT_MAX = 64;

// One pilot's record and the file it belongs to. An empty path keeps
// everything in memory: nothing is read or written.
struct Progress {
    char path[SAVE_PATH_MAX];
    char pilot[SAVE_PILOT_MAX];
    int HighestLevel;     // highest level opened in the hub, 0..20
    int SavePoint;        // save point within the current level, 0..1000
    int ACTNum;           // ACT weapon charges, 0..7
    int DifficultyLevel;  // 0 easy, 1 normal, 2 hard
    int GraphicQuality;   // 0 nearest, 1 linear, 2 smooth
    int UseJoystick;      // 1 = aim with the joystick
    int FlipControl;      // 1 = vertical aim inverted
    int Volume;           // 0..255
    int Hud;              // 0 original, 1 classic, 2 alt
};

using SaveHook = void (*)(const char* path);

// Clears p, sets the path (empty for null), the pilot ("Player" for null or
// empty) and the defaults, then reads that pilot's section when the file
// exists. Never fails: bad or missing values keep their fallbacks.
void save_load(Progress* p, const char* path, const char* pilot);

// Writes p's section at the end of the file, replacing every section of the
// same pilot. 0 on success or for an empty path, -1 on failure (the previous
// file is then left as it was). Every rewrite here (save_store,
// save_delete_pilot, save_set_current) that fails prints "save: cannot write
// the progress file PATH (REASON); it is left as it was" on standard error,
// once while the same file keeps failing the same way, and save_error tells
// the reason.
int save_store(const Progress* p);
// As save_store, but a failure's line waits for save_tell, so that the
// caller can say its own line first.
int save_store_untold(const Progress* p);
// Prints the line of the last rewrite when it failed, as the rewrites do
// (once while the same file keeps failing the same way); nothing after a
// success.
void save_tell();

// Pilots named in the file (at most max, the first found), sorted ignoring
// ASCII case. 0 for an empty path or a missing file.
int save_list_pilots(const char* path, char names[][SAVE_PILOT_MAX], int max);

// Removes every section of the pilot. 0 on success or for an empty path.
int save_delete_pilot(const char* path, const char* pilot);

// Copies the current pilot's name (empty when none) into buf and returns its
// length.
int save_get_current(const char* path, char* buf, int size);

// Replaces the global section so that it names pilot (null writes an empty
// name). 0 on success or for an empty path.
int save_set_current(const char* path, const char* pilot);

// Called with the file's path after every successful rewrite; null removes it.
void save_set_hook(SaveHook hook);

// Why the last rewrite failed ("cannot read it: Not a directory", "cannot
// create PATH.tmp: Read-only file system" ...); empty after a success. The
// text stays valid until the next rewrite; one thread at a time, like the
// rest of this module.
const char* save_error();

// Pilot names compare with A-Z folded to a-z: equality, and the order of
// save_list_pilots (bytes compared, a prefix first).
bool save_name_equal(const char* a, const char* b);
bool save_name_less(const char* a, const char* b);
