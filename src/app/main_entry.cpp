/*
 * Runs two platform setup calls, then returns app_main's exit status.
 */
#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    plat_prepare_memory();
    plat_console_attach();
    return app_main(argc, argv);
}
