// Gameplay recording. This build has no recorder: F9 starts nothing, no
// message is left for the toast, and the present and shutdown hooks have
// nothing to capture or stop.
#include "platform/platform.h"
#include "platform/platform_sdl.h"

int plat_record_toggle() { return -1; }
const char* plat_record_msg() { return nullptr; }
int plat_recording() { return 0; }

void plat_record_capture_frame() {}
void plat_record_stop_running() {}
