// cvid_decode: decodes a file of concatenated Cinepak frames (each frame's
// length is the 24-bit big-endian value in its bytes 1 to 3).
//
//   cvid_decode IN.cvid OUT.rgb     write every picture as raw RGB24
//   cvid_decode --bench N IN.cvid   decode all frames N times, print frames/s
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "data/cinepak.h"
#include "kit/cinepak_enc.h"

namespace {

// Appends to out in pieces, so the size need not be known beforehand. fread returns 0 both at the
// end and on an error, and ferror tells them apart; after a failure out may hold part of the file.
bool read_all(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Makes sure the decoder matches the frame's picture size.
bool prepare(CinepakDecoder& dec, const uint8_t* frame) {
    // The frame header holds the size as two big-endian 16-bit values, so bytes 01 40 give a width
    // of 320. The frame must have at least eight readable bytes.
    const int w = be_u16(frame + 4);
    const int h = be_u16(frame + 6);
    // A decoder of the right size is kept as it is, because Cinepak frames can build on the
    // picture and codebooks of earlier ones.
    if (dec.picture && dec.width == w && dec.height == h) return true;
    return cinepak_init(&dec, w, h) == 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: cvid_decode IN.cvid OUT.rgb\n"
                 "       cvid_decode --bench N IN.cvid\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int bench = 0;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bench") && i + 1 < argc) {
            bench = std::atoi(argv[++i]);
            // atoi gives 0 for text that is no number, so this refuses it as well. After the loop,
            // bench is 0 only if the option was not taken.
            if (bench < 1) return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != (bench ? 1u : 2u)) return usage();

    std::vector<uint8_t> data;
    if (!read_all(files[0], data)) {
        std::fprintf(stderr, "cvid_decode: cannot read %s\n", files[0]);
        return 1;
    }
    std::vector<CinepakSpan> frames;
    int status = 0;
    if (!cinepak_split_stream(data, &frames)) {
        // Decode what came before the damage, but report the failure.
        std::fprintf(stderr, "cvid_decode: %s: bad frame length after frame %zu\n", files[0], frames.size());
        status = 1;
    }
    // An empty list ends with status 1 even if the split itself reported no error.
    if (frames.empty()) return 1;

    // Zeroed so that picture is null and the first call of prepare sets the decoder up.
    CinepakDecoder dec{};
    if (bench) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int n = 0; n < bench; ++n)
            for (const CinepakSpan& f : frames) {
                if (!prepare(dec, &data[f.offset])) return 1;
                cinepak_decode(&dec, &data[f.offset], f.len);
            }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // With 300 frames and 10 passes count is 3000; if that took 2 s, the line shows 1500
        // frames/s and 666.7 us/frame.
        const double count = double(frames.size()) * bench;
        std::printf("%zu frames x %d: %.0f frames/s (%.1f us/frame)\n", frames.size(), bench, count / s,
                    1e6 * s / count);
    } else {
        FILE* out = std::fopen(files[1], "wb");
        if (!out) {
            std::fprintf(stderr, "cvid_decode: cannot write %s\n", files[1]);
            return 1;
        }
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint8_t* frame = &data[frames[i].offset];
            if (!prepare(dec, frame)) {
                std::fprintf(stderr, "cvid_decode: frame %zu: bad picture size\n", i);
                status = 1;
                // Without a decoder of the right size there is no picture to write, so the output
                // ends here, after the earlier frames.
                break;
            }
            const int r = cinepak_decode(&dec, frame, frames[i].len);
            if (r != 0) {
                std::fprintf(stderr, "cvid_decode: frame %zu: decode error %d\n", i, r);
                // A decode error is noted in the exit status, but the picture is still written as
                // the decoder left it, so later pictures keep their place in the output.
                status = 1;
            }
            // Widened before multiplying, since two 16-bit sizes can have a product too large for
            // int.
            const size_t n = size_t(dec.width) * dec.height;
            rgb.resize(n * 3);
            for (size_t k = 0; k < n; ++k) {
                // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
                // 0x123456 is written as 12 34 56.
                const uint32_t px = dec.picture[k];
                rgb[3 * k] = uint8_t(px >> 16);
                rgb[3 * k + 1] = uint8_t(px >> 8);
                rgb[3 * k + 2] = uint8_t(px);
            }
            std::fwrite(rgb.data(), 1, rgb.size(), out);
        }
        // Buffered data may reach the file only on closing, so a write failure can first show
        // here.
        if (std::fclose(out) != 0) status = 1;
    }
    cinepak_free(&dec);
    return status;
}
