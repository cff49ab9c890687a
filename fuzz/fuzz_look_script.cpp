// Parses the input as a --look-script text, then poses the camera from the
// script for a few ticks (first, later, far beyond the last pose) and puts an
// object's box through each pose, rendering the view of one of them (the
// text's length chooses which; a whole view costs far more than the parse):
// any pose a script can give, pitch far past the limits and any roll
// included, must draw inside the frame.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/sprites.h"
#include "freelook/freelook.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FreeLook fl = [] {
        FreeLook f{};
        fl_init(&f);
        return f;
    }();
    static std::vector<uint32_t> frame(size_t(FRAME_W) * FRAME_H + 16);
    std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first zero byte
    LookScript script;
    std::memset(&script, 0xa5, sizeof script);
    int rc = fl_script_parse(&script, text.c_str());
    FUZZ_CHECK(rc == 0 || rc == -1);
    FUZZ_CHECK(script.count >= 0 && script.count <= FL_SCRIPT_POSES);
    if (rc == 0) FUZZ_CHECK(script.pan != 0 || script.count > 0);
    if (script.pan != 0) FUZZ_CHECK(script.count == 0 && std::strncmp(text.c_str(), "pan", 3) == 0);

    Sprite object{};
    object.kind = 2;
    object.extra = 0x3f;
    const int16_t rects[12] = {0, 0, 512, 512, 100, 200, 300, 400, -50, 600, 256, 256};
    std::memcpy(object.params, rects, sizeof rects);
    const int ticks[] = {0, 1, 63, 100000};
    for (int i = 0; i < 4; i++) {
        fl_view_set(&fl, 0, 0, 0);
        fl_script_pose(&fl, &script, ticks[i], 5, -7, 11);
        if (script.pan != 0 || script.count > 0) FUZZ_CHECK(fl.yaw >= 0 && fl.yaw < FL_TURN);
        if (size_t(i) == text.size() % 4) {
            frame[size_t(FRAME_W) * FRAME_H] = 0x5a5a5a5a;
            fl_render(&fl, frame.data());
            FUZZ_CHECK(frame[size_t(FRAME_W) * FRAME_H] == 0x5a5a5a5a);
        }
        int16_t box[4];
        fl_object_box(&fl, &object, box);
        FUZZ_CHECK(box[0] >= 0 && box[0] <= box[2] && box[2] <= 319 && box[1] >= 0 && box[1] <= box[3] && box[3] <= 199);
    }
    return 0;
}
