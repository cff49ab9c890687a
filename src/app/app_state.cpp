/*
 * Holds the single process record and resets it in two layers: the full reset restores the
 * switches and the message hook, then runs the one-game reset.
 */
#include "app/app_state.h"

#include "platform/platform.h"

AppState g_app;

void app_desktop_message(const char* title, const char* text) {
    if (plat_has_desktop()) plat_message(title, text);
}

void app_state_reset() {
    g_app.cx = CombatSwitches{};
    g_app.view = ViewSwitches{};
    g_app.script = ScriptSwitches{};
    g_app.launcher = LauncherSwitches{};
    g_app.play_message = app_desktop_message;
    app_play_reset();
}

void app_play_reset() {
    // The platform borrows the triangles: it lets go of them first.
    plat_set_hud(nullptr, 0, nullptr, 0, nullptr, 0);
    plat_set_hud_image(nullptr, 0, 0, 0, 0, 0, 0, 0);
    // Freed while the batch still holds its triangles, since the composer is overwritten below.
    vg_free(&g_app.composer.hud_batch);
    g_app.play = PlayState{};
    g_app.composer = ComposerState{};
}
