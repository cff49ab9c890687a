// The command line: options into the run record, number rules, the key
// script grammar, and whole-program exit statuses and messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/options.h"
#include "app/parse_fixture.h"
#include "support/testutil.h"

namespace {

using afx::parse;

// Turns an option string that may be null into text. A std::string cannot be built from a null
// pointer, so the checks go through here, and an option left unset fails its comparison showing
// "(null)".
std::string str(const char* s) { return s ? s : "(null)"; }

}  // namespace

// An empty argument list still hands the parser an argv holding the program name and a closing
// null, with argc 1. That is a valid command line, so the result is 0 and the fields hold what a
// plain start uses.
TEST(CliParse, DefaultsWithNoArguments) {
    AppOptions o;
    ASSERT_EQ(parse({}, &o), 0);
    EXPECT_EQ(o.data, nullptr);
    EXPECT_EQ(o.scale, 3);
    EXPECT_EQ(o.every, 1);
    EXPECT_EQ(o.seed, 1u);
    // For the filter and the hud, -1 stands for "not given". 0 could not do so, because it is a
    // real choice: "nearest" for --filter, "original" or "pixel" for --hud.
    EXPECT_EQ(o.filter, -1);
    EXPECT_EQ(o.hud, -1);
    EXPECT_EQ(o.smooth, 1);
    EXPECT_EQ(o.highest, -1);
    EXPECT_EQ(o.save_point, -1);
    EXPECT_STREQ(o.pilot, "Player");
    EXPECT_EQ(o.save, nullptr);
    const int cx[9] = {o.cx.no_combat, o.cx.bot, o.cx.idle, o.cx.spray, o.cx.god, o.cx.demo, o.cx.difficulty, o.cx.max_deaths, o.cx.combat_log};
    // Matched to cx by position, so both lists must keep the same order. The lone 1 is the seventh
    // entry, the difficulty.
    const int want[9] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_TRUE(std::equal(cx, cx + 9, want));
}

// Runs one command line per row and checks the fields that it should set. Rows do not affect each
// other, since parse resets the record each time. Where an option is repeated or has an opposite,
// the row shows that the later one wins: "--no-smooth --smooth" ends with smooth at 1.
TEST(CliParse, EachOptionSetsItsField) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(const AppOptions&)> check;
    } cases[] = {
        {{"--data", "/g"}, [](auto& o) { EXPECT_EQ(str(o.data), "/g"); }},
        {{"--choose-data"}, [](auto& o) { EXPECT_EQ(o.choose_data, 1); }},
        {{"--file", "LEVEL03.L96", "--level", "LEVEL01"}, [](auto& o) {
             EXPECT_EQ(str(o.file), "LEVEL03.L96");
             EXPECT_EQ(str(o.level), "LEVEL01");
         }},
        {{"--segment", "4"}, [](auto& o) { EXPECT_EQ(o.segment, 4); }},
        {{"--from-seg", "7", "--segment", "2"}, [](auto& o) { EXPECT_EQ(o.segment, 2); }},
        {{"--fullscreen"}, [](auto& o) { EXPECT_EQ(o.fullscreen, 1); }},
        {{"--filter", "nearest"}, [](auto& o) { EXPECT_EQ(o.filter, 0); }},
        {{"--filter", "linear"}, [](auto& o) { EXPECT_EQ(o.filter, 1); }},
        {{"--filter", "smooth"}, [](auto& o) { EXPECT_EQ(o.filter, 2); }},
        {{"--scale", "2"}, [](auto& o) { EXPECT_EQ(o.scale, 2); }},
        {{"--count", "5000000000"}, [](auto& o) { EXPECT_EQ(o.count, 5000000000LL); }},
        {{"--dump-frames", "out", "--every", "5"}, [](auto& o) {
             EXPECT_EQ(str(o.dump_frames), "out");
             EXPECT_EQ(o.every, 5);
         }},
        {{"--no-smooth"}, [](auto& o) { EXPECT_EQ(o.smooth, 0); }},
        {{"--no-smooth", "--smooth"}, [](auto& o) { EXPECT_EQ(o.smooth, 1); }},
        {{"--make-packs", "all", "--packs-on", "gpu", "--jobs", "6"}, [](auto& o) {
             EXPECT_EQ(str(o.make_packs), "all");
             EXPECT_EQ(o.packs_on, PACKS_ON_GPU);
             EXPECT_EQ(o.jobs, 6);
         }},
        {{"--packs-on", "cpu"}, [](auto& o) { EXPECT_EQ(o.packs_on, PACKS_ON_CPU); }},
        {{"--packs-on", "cpu", "--packs-on", "auto"}, [](auto& o) { EXPECT_EQ(o.packs_on, PACKS_ON_AUTO); }},
        {{"--hud", "classic"}, [](auto& o) { EXPECT_EQ(o.hud, 1); }},
        {{"--hud", "alt"}, [](auto& o) { EXPECT_EQ(o.hud, 2); }},
        {{"--hud", "original"}, [](auto& o) { EXPECT_EQ(o.hud, 0); }},
        {{"--hud", "pixel"}, [](auto& o) { EXPECT_EQ(o.hud, 0); }},
        {{"--menu", "--no-menu", "--headless", "--no-pace", "--av-check"}, [](auto& o) {
             // Five switches at 1 each add up to 5. --menu and --no-menu have a field each and
             // neither clears the other, unlike --smooth and --no-smooth, which share one.
             EXPECT_EQ(o.menu + o.no_menu + o.headless + o.no_pace + o.av_check, 5);
         }},
        {{"--one-level", "--chain", "--verbose", "--hub-between-levels"}, [](auto& o) {
             EXPECT_EQ(o.one_level + o.chain + o.verbose + o.hub_between_levels, 4);
         }},
        {{"--auto-look"}, [](auto& o) { EXPECT_EQ(o.auto_look, 1); }},
        {{"--version"}, [](auto& o) { EXPECT_EQ(o.version, 1); }},
        {{"--auto-look", "--no-auto-look"}, [](auto& o) { EXPECT_EQ(o.auto_look, 0); }},
        {{"--save", "none", "--pilot", "Ada"}, [](auto& o) {
             EXPECT_EQ(str(o.save), "none");
             EXPECT_EQ(str(o.pilot), "Ada");
         }},
        {{"--save-point", "3"}, [](auto& o) { EXPECT_EQ(o.save_point, 3); }},
        {{"--stop-level", "LEVEL02", "--look-script", "pan:4"}, [](auto& o) {
             EXPECT_EQ(str(o.stop_level), "LEVEL02");
             EXPECT_EQ(str(o.look_script), "pan:4");
         }},
        {{"--demo"}, [](auto& o) {
             EXPECT_EQ(o.cx.bot, 1);
             EXPECT_EQ(o.cx.god, 1);
             EXPECT_EQ(o.cx.demo, 1);
             // --demo brings the bot and god mode with it, but not the idle player.
             EXPECT_EQ(o.cx.idle, 0);
         }},
        {{"--demo-loops", "3"}, [](auto& o) {
             EXPECT_EQ(o.demo_loops, 3);
             EXPECT_EQ(o.demo_loops_given, 1);
         }},
        {{"--bot", "--idle", "--spray", "--god", "--no-combat"}, [](auto& o) {
             EXPECT_EQ(o.cx.bot + o.cx.idle + o.cx.spray + o.cx.god + o.cx.no_combat, 5);
             // The link runs one way: asking for the bot and god mode separately does not make the
             // run a demo.
             EXPECT_EQ(o.cx.demo, 0);
         }},
        {{"--combat-log", "--combat-log", "--combat-log"}, [](auto& o) { EXPECT_EQ(o.cx.combat_log, 3); }},
        {{"--difficulty", "2"}, [](auto& o) {
             EXPECT_EQ(o.cx.difficulty, 2);
             EXPECT_EQ(o.difficulty_given, 1);
         }},
        {{"--max-deaths", "0"}, [](auto& o) {
             EXPECT_EQ(o.cx.max_deaths, 0);
             // 0 is also the default of max_deaths, so the value alone cannot show that the option
             // was used. The separate flag does.
             EXPECT_EQ(o.max_deaths_given, 1);
         }},
        // Numbers: decimal, with text that is not a number reading as 0.
        {{"--segment", "12x"}, [](auto& o) { EXPECT_EQ(o.segment, 12); }},
        {{"--count", "lots"}, [](auto& o) { EXPECT_EQ(o.count, 0); }},
        {{"--scale", "0x10"}, [](auto& o) { EXPECT_EQ(o.scale, 0); }},
        {{"--jobs", "010"}, [](auto& o) { EXPECT_EQ(o.jobs, 10); }},
        // Seeds also take hexadecimal and octal; the low 32 bits count.
        {{"--seed", "1234"}, [](auto& o) { EXPECT_EQ(o.seed, 1234u); }},
        {{"--seed", "0x1F"}, [](auto& o) { EXPECT_EQ(o.seed, 31u); }},
        {{"--seed", "010"}, [](auto& o) { EXPECT_EQ(o.seed, 8u); }},
        {{"--seed", "0x123456789"}, [](auto& o) { EXPECT_EQ(o.seed, 0x23456789u); }},
        {{"--seed", "none"}, [](auto& o) { EXPECT_EQ(o.seed, 0u); }},
        // A value that looks like an option is still the value.
        {{"--data", "--level"}, [](auto& o) {
             EXPECT_EQ(str(o.data), "--level");
             // --data has taken the word "--level" as its value, so it is not read again as an
             // option and level stays null.
             EXPECT_EQ(o.level, nullptr);
         }},
    };
    for (const auto& c : cases) {
        AppOptions o;
        std::string line;
        for (auto& a : c.args) line += a + " ";
        // Names the command line in any failure inside the check, whose lambda does not know which
        // row it belongs to.
        SCOPED_TRACE(line);
        // A row that does not parse ends the whole test, because its fields would mean nothing. A
        // failed EXPECT inside a check lets the later rows run.
        ASSERT_EQ(parse(c.args, &o), 0);
        c.check(o);
    }
}

// Checks the level that options_highest_level works out, not the raw field: 5 and 20 pass through,
// 99 comes down to 20, and -3 gives the same -1 as no option at all.
TEST(CliParse, HighestIsCappedAtTwenty) {
    struct Case {
        std::vector<std::string> args;
        int highest;
    } cases[] = {
        {{}, -1},
        {{"--highest", "5"}, 5},
        {{"--highest", "20"}, 20},
        {{"--highest", "99"}, 20},
        {{"--highest", "-3"}, -1},
    };
    for (const auto& c : cases) {
        AppOptions o;
        ASSERT_EQ(parse(c.args, &o), 0);
        // The row without arguments has no args[1] to print, hence the test for empty.
        EXPECT_EQ(options_highest_level(o), c.highest) << (c.args.empty() ? "" : c.args[1]);
    }
    AppOptions o;
    ASSERT_EQ(parse({"--highest", "-3"}, &o), 0);
    EXPECT_EQ(o.highest_given, 1);  // given, though it sets nothing
}

// Each row must make the parser return -1: an unknown option, a stray word, a value missing at the
// end of the line, a value outside the fixed choices (which are case-sensitive, so "Classic"
// fails), or a bad key script. In the last row --menu takes no value, which leaves "extra" as a
// stray word after valid options.
TEST(CliParse, CommandLineErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"LEVEL01"},
        {"--data"},
        {"--level", "LEVEL01", "--segment"},
        {"--filter", "blurry"},
        {"--hud", "neon"},
        {"--hud", "Classic"},
        {"--packs-on", "fast"},
        {"--keys", "F3@10"},
        {"--keys", "ESC@"},
        {"--level", "X", "--menu", "extra"},
    };
    for (const auto& args : bad) {
        AppOptions o;
        EXPECT_EQ(parse(args, &o), -1) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

// Items have the form NAME@TICK, separated by commas. A single comma may end the list, but an
// empty item elsewhere is an error, as are spaces, lower-case names, signs and anything after the
// digits. Ticks can exceed 32 bits, as 12345678901 shows.
TEST(CliKeys, Grammar) {
    struct Case {
        const char* list;
        int status;
        // Expected tick and code pairs in the order written, not sorted by tick: the first long
        // row keeps 300, 900, 40, 60.
        std::vector<std::pair<int64_t, int>> keys;
    } cases[] = {
        {"", 0, {}},
        {"F5@300,F2@900,SKIP@40,ESC@60", 0, {{300, KEY_SCRIPT_F5}, {900, KEY_SCRIPT_F2}, {40, KEY_SCRIPT_SKIP}, {60, KEY_SCRIPT_ESC}}},
        {"F2@10,ESC@20,", 0, {{10, KEY_SCRIPT_F2}, {20, KEY_SCRIPT_ESC}}},
        {"SKIP@0", 0, {{0, KEY_SCRIPT_SKIP}}},
        {"F2@12345678901", 0, {{12345678901LL, KEY_SCRIPT_F2}}},
        {"F3@10", -1, {}},
        {"ESC@", -1, {}},
        {"ESC@x", -1, {}},
        {"ESC@5x", -1, {}},
        {"ESC@5;F2@6", -1, {}},
        {"F2@1,,F2@2", -1, {}},
        {",", -1, {}},
        {"esc@5", -1, {}},
        {" F2@5", -1, {}},
        {"F2@-5", -1, {}},
    };
    for (const auto& c : cases) {
        ScriptedKey keys[MAX_SCRIPTED_KEYS] = {};
        // Starts at a count that no list can give, so the empty list passes only if the parser
        // really writes 0.
        int n = -1;
        ASSERT_EQ(options_parse_keys(c.list, keys, &n), c.status) << c.list;
        if (c.status != 0) continue;
        // Must stop here on a mismatch, since the loop below uses n to index the expected keys.
        ASSERT_EQ(n, int(c.keys.size())) << c.list;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(keys[i].tick, c.keys[size_t(i)].first) << c.list;
            EXPECT_EQ(keys[i].code, c.keys[size_t(i)].second) << c.list;
        }
    }
}

TEST(CliKeys, KeepsTheFirstSixtyFourAndIgnoresTheRestUnread) {
    std::string list;
    // Entry i has tick 10 * i, so the ticks run from 0 to 690 and each one tells its position in
    // the list.
    for (int i = 0; i < 70; ++i) list += "ESC@" + std::to_string(i * 10) + ",";
    AppOptions o;
    ASSERT_EQ(parse({"--keys", list}, &o), 0);
    ASSERT_EQ(o.nkeys, 64);
    EXPECT_EQ(o.keys[0].tick, 0);
    // Index 63 is the 64th entry, 63 * 10 = 630, so the entries kept are the first ones and not
    // the last.
    EXPECT_EQ(o.keys[63].tick, 630);
    // Past the 64th entry even a malformed item goes unread.
    std::string tail = list.substr(0, list.find("ESC@640")) + "F9@oops";
    // Cutting before "ESC@640" leaves 64 entries and their last comma, which makes the malformed
    // item the 65th.
    ASSERT_EQ(parse({"--keys", tail}, &o), 0);
    EXPECT_EQ(o.nkeys, 64);
    // A later --keys replaces the earlier list.
    ASSERT_EQ(parse({"--keys", list, "--keys", "F2@7"}, &o), 0);
    ASSERT_EQ(o.nkeys, 1);
    EXPECT_EQ(o.keys[0].code, KEY_SCRIPT_F2);
}

TEST(CliParse, SwitchesReachTheProcessWideVariables) {
    AppOptions o;
    // The filter, smooth, hud, spray and difficulty values all differ from the parser's defaults,
    // so a switch that is not carried over shows up below.
    ASSERT_EQ(parse({"--filter", "linear", "--no-smooth", "--hud", "alt", "--spray", "--difficulty", "0",
                     "--keys", "F5@3", "--stop-level", "LEVEL02", "--look-script", "0,0"},
                    &o),
              0);
    // The reset has to come before the switches are applied, or it would wipe them out. It also
    // clears whatever an earlier test left in g_app.
    app_state_reset();
    options_apply_switches(o);
    EXPECT_EQ(g_app.view.filter_cli, 1);
    EXPECT_EQ(g_app.view.smooth, 0);
    EXPECT_EQ(g_app.view.hud, 2);
    EXPECT_EQ(g_app.cx.spray, 1);
    EXPECT_EQ(g_app.cx.difficulty, 0);
    ASSERT_EQ(g_app.script.nkeys, 1);
    EXPECT_EQ(g_app.script.keys[0].tick, 3);
    EXPECT_EQ(g_app.script.keys[0].code, KEY_SCRIPT_F5);
    EXPECT_EQ(str(g_app.script.stop_level), "LEVEL02");
    EXPECT_EQ(str(g_app.script.look_script), "0,0");
    EXPECT_EQ(g_app.view.use_joy, -1);  // the pilot's setting, not the command line's
    // g_app is shared by the whole test program, so the switches are cleared again for the tests
    // that follow.
    app_state_reset();
}
