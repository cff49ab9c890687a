// The interpolation program's flow dumps through the generator's reader.
// The input is read as it is (header checks, short planes), and once more
// with its planes filled to the size its header asks for (up to 400 x 300)
// by repeating the bytes after the header, so that any float values,
// not-a-number and infinities included, reach the block reduction. The
// first byte's low bit cuts that filled copy one float short.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/bytes.h"
#include "data/pack.h"
#include "fuzz_check.h"
#include "packgen/packgen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t record[MOTION_RECORD];
    packgen_flow_record(data, size, record);
    if (size < 17) return 0;
    int32_t w = le_i32(data), h = le_i32(data + 4);
    if (w < 320 || w > 400 || h < 200 || h > 300) return 0;
    size_t need = 16 + size_t(w) * size_t(h) * 5 * 4;
    bool cut = data[0] & 1;
    std::vector<uint8_t> full(cut ? need - 4 : need);
    // The header, then the bytes after it over and over: one copy of them,
    // then copies of what is filled so far, each twice as long as the last.
    std::memcpy(full.data(), data, 16);
    const size_t body = std::min(size - 16, full.size() - 16);
    std::memcpy(full.data() + 16, data + 16, body);
    for (size_t n = body; 16 + n < full.size(); n *= 2)
        std::memcpy(full.data() + 16 + n, full.data() + 16, std::min(n, full.size() - 16 - n));
    bool header_ok = le_i32(data + 8) == 4 && le_i32(data + 12) == 1;
    int rc = packgen_flow_record(full.data(), full.size(), record);
    FUZZ_CHECK(rc == (header_ok && !cut ? 0 : -1));
    if (rc == 0)
        for (int i = 0; i < 4 * MOTION_PLANE; i++) FUZZ_CHECK(record[i] != 0x80);  // vectors stay in -127..127
    return 0;
}
