// Reads the input as a pack file through the pack reader: header and index
// checks, segment tables, chunk items, record inflation and, for whatever
// frames come through, the in-betweens built on the processor and the warp
// mesh. Frame A is all black, so seeds whose frame hashes are those of a
// black frame reach the chunks.
//
// Input: a configuration byte (bit 0: a pre-rendered reader instead of a
// motion one; bits 1-7: the first segment asked for), then the pack.
//
// The two readers (their eight frames made once) live for the process, as a
// game's reader lives over its archives: each input is read under a stem other
// than the one its reader read last, so the reader closes what it had and
// opens the input afresh.
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/l96.h"
#include "data/pack.h"
#include "fuzz_check.h"
#include "smooth/smooth.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

struct Served {
    std::unique_ptr<uint8_t[]> bytes;  // an exactly sized copy: reads past it are caught
    size_t size;
};

int serve(void* h, uint64_t off, void* buf, size_t len) {
    auto* s = static_cast<Served*>(h);
    if (off > s->size || len > s->size - off) return -1;
    if (len) std::memcpy(buf, s->bytes.get() + off, len);
    return 0;
}
uint64_t served_size(void* h) { return static_cast<Served*>(h)->size; }
void served_close(void* h) { delete static_cast<Served*>(h); }

bool ends_with(const char* path, const char* ext) {
    size_t n = std::strlen(path), m = std::strlen(ext);
    return n >= m && strcasecmp(path + n - m, ext) == 0;
}

int open_pack(const char* path, FileOps* ops) {
    if (!ends_with(path, ".M60") && !ends_with(path, ".S60")) return -1;
    auto* s = new Served{std::unique_ptr<uint8_t[]>(new uint8_t[g_size ? g_size : 1]), g_size};
    if (g_size) std::memcpy(s->bytes.get(), g_data, g_size);
    ops->handle = s;
    ops->read_at = serve;
    ops->size = served_size;
    ops->close = served_close;
    return 0;
}

// Pre-rendered payloads: a colour word repeated; anything else is refused.
int decoder(const uint8_t* p, size_t len, uint32_t* dst) {
    if (len < 4) return -1;
    uint32_t c = uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    for (size_t i = 4; i < len; i++) c ^= p[i];
    std::fill(dst, dst + FRAME_PIXELS, c);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint32_t> black(FRAME_PIXELS, 0), white(FRAME_PIXELS, 0xFFFFFF);
    static std::vector<WarpVertex> mesh(SMOOTH_MESH_VERTICES);
    static const std::unique_ptr<Smooth, void (*)(Smooth*)> readers[2] = {{smooth_new_motion("fuzz"), smooth_free},
                                                                          {smooth_new("fuzz"), smooth_free}};
    static unsigned uses[2] = {};
    if (size < 1) return 0;
    const int prerendered = data[0] & 1, first = data[0] >> 1;
    const char* stem = uses[prerendered]++ & 1 ? "PACKB" : "PACKA";
    g_data = data + 1;
    g_size = size - 1;
    l96_set_open_fn(open_pack);
    smooth_set_decoder(prerendered ? decoder : nullptr);
    Smooth* s = readers[prerendered].get();
    FUZZ_CHECK(s);
    // A few frames of two segments (each prepare hashes a whole frame), and
    // the pictures of the first tick that has in-betweens: its first and last
    // built on the processor, every mesh filled.
    bool built = false;
    for (int seg = first; seg < first + 2; seg++)
        for (int g = 0; g < 2; g++)
            for (int f = 0; f < 3; f++) {
                int n = smooth_prepare(s, stem, 1, seg, g, f, 1, black.data(), prerendered ? nullptr : white.data());
                FUZZ_CHECK(n >= 0 && n <= int(PACK_MAX_BETWEEN));
                FUZZ_CHECK(smooth_frame(s, n + 1) == nullptr);
                if (n == 0 || built) continue;
                built = true;
                FUZZ_CHECK(smooth_frame(s, 1) != nullptr);
                FUZZ_CHECK(smooth_frame(s, n) != nullptr);
                for (int i = 1; i <= n; i++) {
                    const uint32_t *a = nullptr, *b = nullptr;
                    int m = smooth_motion_mesh(s, i, mesh.data(), &a, &b);
                    FUZZ_CHECK(m == (prerendered ? 0 : 1));
                    if (m) FUZZ_CHECK(a == black.data() && b == white.data());
                }
            }
    l96_set_open_fn(nullptr);
    return 0;
}
