/*
 * Holds the switch groups and the short names for their fields; the names are references, so a
 * write through either is seen through the other.
 */
#include "data/switches.h"

ViewSwitches g_view_switches = VIEW_SWITCHES_DEFAULT;
CombatSwitches g_cx = COMBAT_SWITCHES_DEFAULT;
ScriptSwitches g_script_switches = SCRIPT_SWITCHES_DEFAULT;
LauncherSwitches g_launcher_switches = LAUNCHER_SWITCHES_DEFAULT;

int& g_filter_cli = g_view_switches.filter_cli;
int& g_smooth = g_view_switches.smooth;
int& g_smooth_src = g_view_switches.smooth_src;
int& g_hud = g_view_switches.hud;
int& g_use_joy = g_view_switches.use_joy;
int& g_flip = g_view_switches.flip;
ScriptedKey (&g_keys)[MAX_SCRIPTED_KEYS] = g_script_switches.keys;
int& g_nkeys = g_script_switches.nkeys;
const char*& g_stop_level = g_script_switches.stop_level;
const char*& g_look_script = g_script_switches.look_script;
int64_t& g_demo_loops = g_script_switches.demo_loops;
int& g_av_check = g_script_switches.av_check;
int& g_keep_window = g_launcher_switches.keep_window;
const char*& g_packs_data = g_launcher_switches.packs_data;

// Assigns into the existing objects, so the references stay bound and read the defaults
// afterwards; the scripted keys and their count go back to zero together.
void switches_reset() {
    g_view_switches = VIEW_SWITCHES_DEFAULT;
    g_cx = COMBAT_SWITCHES_DEFAULT;
    g_script_switches = SCRIPT_SWITCHES_DEFAULT;
    g_launcher_switches = LAUNCHER_SWITCHES_DEFAULT;
}
