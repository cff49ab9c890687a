// A Cinepak encoder for test fixtures and demo video. Intra frames choose V1
// or V4 per 4 x 4 block by error; inter frames keep unchanged blocks;
// codebooks are built per strip by median cut (optionally refined by
// k-means passes). Greyscale and selective codebook chunks can be asked for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/cinepak.h"

struct CinepakEncOptions {
    int strips = 1;             // 1 .. 32, each a multiple of 4 rows high
    int grey = 0;               // greyscale codebooks (4-byte entries)
    int selective = 0;          // inter frames send only the codebook entries that changed
    int v1_only = 0;            // every block V1; intra strips then use V1-only vector chunks
    int keyframe_interval = 0;  // an intra frame every N frames; 0: only the first
    int kmeans_passes = 0;      // refinement passes after the median cut
    int skip_threshold = 64;    // inter blocks whose squared RGB change since they were last coded is at most this are kept
    int byte_cost = 48;         // squared error one extra byte must save before V4 beats V1
};

struct CinepakEncoder {
    int width = 0, height = 0;
    CinepakEncOptions opt{};
    long frames = 0;
    CinepakDecoder recon{};  // the picture as a decoder sees it after each frame
    std::vector<uint32_t> basis;  // per pixel, the source from which its block was last coded
};

// 0, or -1 for a size that is not a positive multiple of 4 (up to 65532).
int cinepak_enc_init(CinepakEncoder* e, int width, int height, const CinepakEncOptions* opt);
void cinepak_enc_free(CinepakEncoder* e);
// Encodes one picture of width * height 0x00RRGGBB pixels; the frame's bytes
// replace *out. Intra when force_intra, on the first frame and on keyframes.
// 0, or -1 when a strip would not fit the format's 16-bit sizes.
int cinepak_enc_frame(CinepakEncoder* e, const uint32_t* pixels, int force_intra, std::vector<uint8_t>* out);

// Writes frames as a minimal AVI file that other players read; 0 or -1.
int cinepak_write_avi(const std::string& path, const std::vector<std::vector<uint8_t>>& frames, int width,
                      int height, int fps);

// A raw stream of concatenated frames, as other encoders write it: each
// frame's length is the 24-bit big-endian value in its bytes 1 to 3. Appends
// the place of every frame to *frames; false at the first length that is
// unusable (under 10 bytes or past the end), the frames before it kept.
struct CinepakSpan {
    size_t offset, len;
};
bool cinepak_split_stream(const std::vector<uint8_t>& data, std::vector<CinepakSpan>* frames);
