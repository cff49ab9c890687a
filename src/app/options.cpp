/*
 * Turns the argument vector into an AppOptions record and later copies its switch values into
 * g_app. options_parse tries each word against the tables of plain switches first, then as an
 * option that takes the next word as its value. The first unknown word, missing value or rejected
 * value stops the parse with -1, leaving in the record whatever was already stored. Number options
 * are not rejected for bad text: they fall back to 0 or to the leading digits. Nothing global
 * changes until options_apply_switches runs.
 */
#include "app/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/app_state.h"
#include "hud/hud.h"

const char* const kUsageText =
    "usage: brinefall [--data DIR] --level LEVEL01 [--from-seg N] [options]   play the scene chain\n"
    "       brinefall --data DIR --file NAME.L96 --segment N [options]      play one segment\n"
    "options:\n"
    "  --menu             show the launcher screen (needs BF.EXE in DIR or DIR/cd1); default when no\n"
    "                     --level/--file/--demo and BF.EXE is found\n"
    "  --no-menu          never show the launcher screen\n"
    "  --choose-data      pick the game folder with a dialog (remembered for later runs); without --data\n"
    "                     the folder is the remembered one, else the exe's folder, else the current dir\n"
    "  --scale S          window scale (default 3)\n"
    "  --count N          stop after N ticks (1/15 s each)\n"
    "  --hud H            HUD look: classic (sharp, the original layout; default), alt (instrument\n"
    "                     gauges), original (the 1996 pixel HUD; default headless)\n"
    "  --make-packs LIST  build 60 fps motion packs from your files and exit: all, missing, or e.g.\n"
    "                     LEVEL01,LEVEL02 (needs the rife folder next to the game; also F8 in the\n"
    "                     launcher). --packs-on auto|gpu|cpu (default auto), --jobs N (CPU processes)\n"
    "  --no-smooth        only draw the 15 Hz ticks. By default frames are drawn between them: the\n"
    "                     free-look camera, sprites, shots and effects move at display rate, and video\n"
    "                     too where a motion pack (STEM.M60 in the data folder or smooth/) is found\n"
    "  --dump-frames DIR  headless: write composited frames as PPM\n"
    "  --every N          with --dump-frames: write every Nth tick only\n"
    "  --headless         run the chain with no window, audio or output (prints the sequence)\n"
    "  --av-check         headless build: paced run against a simulated audio device, reports the A/V offset\n"
    "  --no-pace          windowed: run as fast as possible, no audio\n"
    "  --one-level        stop when the chain leaves the starting file\n"
    "  --chain            with --file: follow the scene graph after the segment\n"
    "  --seed N           branch PRNG seed (default 1)\n"
    "  --verbose          print each segment as it starts\n"
    "  --auto-look        look-choice segments take their first window without a pick\n"
    "  --save FILE        progress file (default <user dir>/bf_save.ini; \"none\" = in memory)\n"
    "  --pilot NAME       pilot (save section, the registry's CurrentPlayer), default Player\n"
    "  --highest N        set the pilot's HighestLevel (hub lock) before starting\n"
    "  --save-point N     set the pilot's SavePoint before starting\n"
    "  --hub-between-levels  a finished level returns to the hub (default: next level, as the original)\n"
    "  --stop-level STEM  stop when the chain enters file STEM (e.g. LEVEL02)\n"
    "  --keys LIST        headless key presses, e.g. \"F5@300,F2@900,SKIP@40,ESC@60\" (ticks)\n"
    "  --demo             attract mode: start at LOGOS, bot + god, loop LEVEL01 back to LOGOS\n"
    "                     (windowed: any key or click quits; headless: see --demo-loops)\n"
    "  --demo-loops N     headless demo: stop after N passes back to LOGOS (default 1)\n"
    "  --filter F         scene filter: nearest | linear | smooth (default smooth; the launcher's\n"
    "                     GRAPHIC QUALITY I/II/III picks nearest/linear/smooth unless this is given)\n"
    "  --fullscreen       start in borderless fullscreen (F11 / Alt+Enter toggle)\n"
    "  --version          print the version and the source revision, then exit\n"
    "combat:\n"
    "  --bot              aimbot input (default when headless)\n"
    "  --idle             never fire\n"
    "  --spray            hold fire at the screen centre (heat lockout test)\n"
    "  --god              attract-mode regeneration: the player cannot die\n"
    "  --difficulty R     registry DifficultyLevel 0..2: 1 normal (default), 0 easy, 2 hard\n"
    "  --max-deaths N     stop after N deaths (headless default 3, 0 = never)\n"
    "  --no-combat        no gameplay layer (branches see a perfect player)\n"
    "  --combat-log       log deaths, kill branches and lockouts\n"
    "\n"
    "  --look-script S    free-look camera: \"yaw,pitch[,roll];...\" (pose per frame, last held)\n"
    "                     or \"pan[:RATE]\" (yaw += RATE units/frame; 2496 units = 360 deg)\n"
    "\n";

namespace {

// Decimal number; text that is not a number reads as 0.
int64_t read_i64(const char* s) {
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise be taken for an
    // overflow of this number. Trailing text is ignored: "12abc" reads as 12.
    errno = 0;
    long long v = std::strtoll(s, nullptr, 10);
    return errno == ERANGE ? 0 : v;
}

int read_int(const char* s) {
    // Values outside the int range become 0 instead of being cut to their low bits, so
    // "3000000000" gives 0.
    int64_t v = read_i64(s);
    return (v < INT32_MIN || v > INT32_MAX) ? 0 : static_cast<int>(v);
}

// Seeds also come as hexadecimal (0x) or octal (leading 0); the low 32 bits count.
uint32_t read_seed(const char* s) {
    // Base 0 picks the radix from the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10. A
    // minus sign wraps around, so "-1" gives 0xFFFFFFFF.
    return static_cast<uint32_t>(std::strtoull(s, nullptr, 0));
}

struct Word {
    std::string_view name;
    int value;
};

int lookup(const Word* table, size_t n, const char* text) {
    // The whole word must match, including case. As -1 stands for no match, table values must not
    // be negative.
    for (size_t i = 0; i < n; ++i)
        if (table[i].name == text) return table[i].value;
    return -1;
}

constexpr Word kFilters[] = {{"nearest", 0}, {"linear", 1}, {"smooth", 2}};
constexpr Word kPackDevices[] = {{"auto", PACKS_ON_AUTO}, {"cpu", PACKS_ON_CPU}, {"gpu", PACKS_ON_GPU}};

// Deduces the table length from the array type, so rows can be added without keeping a count in
// step.
template <size_t N>
int lookup(const Word (&table)[N], const char* text) {
    return lookup(table, N, text);
}

// Switches without a value: which int they set (or add to) in the record.
struct Flag {
    std::string_view name;
    int AppOptions::*field;
    int value;
};

constexpr Flag kFlags[] = {
    {"--choose-data", &AppOptions::choose_data, 1},
    {"--fullscreen", &AppOptions::fullscreen, 1},
    {"--smooth", &AppOptions::smooth, 1},
    {"--no-smooth", &AppOptions::smooth, 0},
    {"--menu", &AppOptions::menu, 1},
    {"--no-menu", &AppOptions::no_menu, 1},
    {"--headless", &AppOptions::headless, 1},
    {"--no-pace", &AppOptions::no_pace, 1},
    {"--av-check", &AppOptions::av_check, 1},
    {"--one-level", &AppOptions::one_level, 1},
    {"--chain", &AppOptions::chain, 1},
    {"--verbose", &AppOptions::verbose, 1},
    {"--auto-look", &AppOptions::auto_look, 1},
    {"--no-auto-look", &AppOptions::auto_look, 0},
    {"--hub-between-levels", &AppOptions::hub_between_levels, 1},
    {"--version", &AppOptions::version, 1},
    {"--help", &AppOptions::help, 1},
};

// These switches live in the nested cx record, which a pointer to an AppOptions member of type int
// cannot reach, hence a second table. All of them are set to 1.
constexpr struct {
    std::string_view name;
    int CombatSwitches::*field;
} kCombatFlags[] = {
    {"--bot", &CombatSwitches::bot},         {"--idle", &CombatSwitches::idle},
    {"--spray", &CombatSwitches::spray},     {"--god", &CombatSwitches::god},
    {"--no-combat", &CombatSwitches::no_combat},
};

// Returns true when the word was a complete option by itself. Later words overwrite earlier ones,
// so "--no-smooth --smooth" ends with smooth at 1.
bool parse_flag(std::string_view a, AppOptions* o) {
    for (const Flag& f : kFlags)
        if (a == f.name) {
            o->*f.field = f.value;
            return true;
        }
    for (const auto& f : kCombatFlags)
        if (a == f.name) {
            o->cx.*f.field = 1;
            return true;
        }
    if (a == "--demo") {
        // One word sets three switches, which the one-field rows of the tables cannot express.
        o->cx.bot = o->cx.god = o->cx.demo = 1;
        return true;
    }
    if (a == "--combat-log") {
        // Adds instead of setting, so giving the option twice stores 2.
        o->cx.combat_log += 1;
        return true;
    }
    return false;
}

// Options with a value; 1 matched, 0 not this option, -1 bad value.
int parse_valued(std::string_view a, const char* v, AppOptions* o) {
    // Strings are stored as pointers into argv, not copied. The numeric branches cannot fail:
    // "--scale abc" stores 0 and still returns 1. Names looked up in a table, the HUD name and the
    // key list are the values that can return -1.
    if (a == "--data") o->data = v;
    else if (a == "--file") o->file = v;
    else if (a == "--level") o->level = v;
    else if (a == "--segment" || a == "--from-seg") o->segment = read_int(v);
    else if (a == "--scale") o->scale = read_int(v);
    else if (a == "--count") o->count = read_i64(v);
    else if (a == "--dump-frames") o->dump_frames = v;
    else if (a == "--every") o->every = read_int(v);
    else if (a == "--make-packs") o->make_packs = v;
    else if (a == "--jobs") o->jobs = read_int(v);
    else if (a == "--seed") o->seed = read_seed(v);
    else if (a == "--save") o->save = v;
    else if (a == "--pilot") o->pilot = v;
    else if (a == "--stop-level") o->stop_level = v;
    else if (a == "--look-script") o->look_script = v;
    else if (a == "--highest") {
        o->highest = read_int(v);
        // The flag records that the option was present, whatever number was read;
        // options_highest_level tests it before it looks at the value.
        o->highest_given = 1;
    } else if (a == "--save-point") o->save_point = read_int(v);
    else if (a == "--demo-loops") {
        o->demo_loops = read_i64(v);
        o->demo_loops_given = 1;
    } else if (a == "--difficulty") {
        o->cx.difficulty = read_int(v);
        o->difficulty_given = 1;
    } else if (a == "--max-deaths") {
        o->cx.max_deaths = read_int(v);
        o->max_deaths_given = 1;
    } else if (a == "--filter") {
        o->filter = lookup(kFilters, v);
        // The defaults of filter and hud are also -1, so a misspelt name has to stop the parse
        // here or it would pass for an option not given.
        if (o->filter < 0) return -1;
    } else if (a == "--packs-on") {
        o->packs_on = lookup(kPackDevices, v);
        if (o->packs_on < 0) return -1;
    } else if (a == "--hud") {
        o->hud = hud_mode_from_name(v);
        if (o->hud < 0) return -1;
    } else if (a == "--keys") {
        // A second --keys replaces the first list. The count is written by options_parse_keys on
        // success only, so after a bad list it stays 0.
        o->nkeys = 0;
        if (options_parse_keys(v, o->keys, &o->nkeys) != 0) return -1;
    } else
        return 0;
    return 1;
}

// The @ is part of each prefix, and no prefix begins another, so the order of the rows does not
// matter.
constexpr struct {
    std::string_view prefix;
    int code;
} kKeyPrefixes[] = {{"F2@", KEY_SCRIPT_F2}, {"F5@", KEY_SCRIPT_F5}, {"ESC@", KEY_SCRIPT_ESC}, {"SKIP@", KEY_SCRIPT_SKIP}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Consumes the list from the front, one PREFIX@TICK entry at a time. "F5@300,ESC@60" stores {300,
// KEY_SCRIPT_F5} and {60, KEY_SCRIPT_ESC}, in list order and not sorted by tick. A null or empty
// list gives zero keys and success. Reading stops once MAX_SCRIPTED_KEYS entries are stored, and
// the text after them is neither kept nor checked. On -1, *nkeys is untouched although keys may
// already hold some entries.
int options_parse_keys(const char* list, ScriptedKey* keys, int* nkeys) {
    int n = 0;
    std::string_view rest = list ? list : "";
    while (!rest.empty() && n < MAX_SCRIPTED_KEYS) {
        // Zero marks an unknown prefix, so a KEY_SCRIPT_ code in the table must not be 0.
        int code = 0;
        for (const auto& p : kKeyPrefixes)
            if (rest.starts_with(p.prefix)) {
                code = p.code;
                rest.remove_prefix(p.prefix.size());
                break;
            }
        // At least one digit must follow the @, which turns down "F5@" and a negative tick such as
        // "F5@-3".
        if (!code || rest.empty() || !is_digit(rest.front())) return -1;
        int64_t tick = 0;
        // The limit test is made before multiplying, because signed overflow is undefined. Once
        // tick reaches INT64_MAX, further digits leave it there.
        while (!rest.empty() && is_digit(rest.front())) {
            int d = rest.front() - '0';
            // Saturate instead of overflowing on absurdly long numbers.
            tick = tick > (INT64_MAX - d) / 10 ? INT64_MAX : tick * 10 + d;
            rest.remove_prefix(1);
        }
        // An entry may end at a comma or at the end of the list, so "F5@30x" fails. A single
        // trailing comma is accepted, since the loop then finds nothing left.
        if (!rest.empty() && rest.front() != ',') return -1;
        if (!rest.empty()) rest.remove_prefix(1);
        keys[n++] = {tick, code};
    }
    *nkeys = n;
    return 0;
}

// Starts at 1 to skip the program name. The word after a valued option is taken as it stands, even
// if it looks like an option: "--level --bot" sets level to "--bot" and leaves the bot off.
int options_parse(int argc, char** argv, AppOptions* o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i] ? argv[i] : "";
        if (parse_flag(a, o)) continue;
        if (i + 1 >= argc) return -1;  // unknown, or a value-taking option with nothing after it
        int r = parse_valued(a, argv[i + 1], o);
        // An unknown option (0) and a bad value (-1) are the same error to the caller.
        if (r <= 0) return -1;
        ++i;
    }
    return 0;
}

// A negative request counts as none, and larger numbers are cut to 20: 25 gives 20, while 7 stays
// 7.
int options_highest_level(const AppOptions& o) {
    if (!o.highest_given || o.highest < 0) return -1;
    return o.highest < 20 ? o.highest : 20;
}

void options_apply_switches(const AppOptions& o) {
    // Stays -1 without --filter, which lets the launcher apply each pilot's own GraphicQuality.
    g_app.view.filter_cli = o.filter;
    g_app.view.smooth = o.smooth;
    g_app.view.hud = o.hud;
    // Holds for runs started straight from the command line; play_for_pilot replaces the whole
    // record before a launcher game.
    g_app.cx = o.cx;
    g_app.script.nkeys = o.nkeys;
    // Entries past nkeys keep their old contents, so readers must go by the count.
    for (int i = 0; i < o.nkeys; ++i) g_app.script.keys[i] = o.keys[i];
    g_app.script.stop_level = o.stop_level;
    g_app.script.look_script = o.look_script;
}
