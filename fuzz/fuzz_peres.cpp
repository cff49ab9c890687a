// Reads the input as a launcher executable: lists its bitmap resources and
// decodes every listed ID plus the launcher's background, checking that a
// decoded image has a sane size and that a failure leaves it zeroed.
#include <cstdint>
#include <cstring>

#include "data/peres.h"
#include "fuzz_check.h"

namespace {

void load(const uint8_t* data, size_t size, int id) {
    PeImage img;
    std::memset(&img, 0x5a, sizeof img);
    if (pe_load_bitmap(data, size, id, &img) != 0) {
        FUZZ_CHECK(fuzz_all_zero(img));
        return;
    }
    FUZZ_CHECK(img.pixels != nullptr);
    FUZZ_CHECK(img.w >= 1 && img.w <= 16384 && img.h >= 1 && img.h <= 16384);
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < size_t(img.w) * size_t(img.h); i += 61) sum = sum + img.pixels[i];
    pe_image_free(&img);
    FUZZ_CHECK(fuzz_all_zero(img));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ids[8];
    int n = pe_list_bitmaps(data, size, ids, 8);
    FUZZ_CHECK(n >= 0);
    for (int i = 0; i < n && i < 8; ++i) load(data, size, ids[i]);
    load(data, size, 105);
    return 0;
}
