// Cinepak video decoder: frames of the published layout decoded into a
// persistent picture of 32-bit 0x00RRGGBB pixels. The state (picture and the
// per-strip codebooks) carries over from frame to frame, since inter-coded
// strips change only some blocks and strips may reuse earlier codebooks.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CINEPAK_MAX_STRIPS = 32;
constexpr int CINEPAK_BOOK_SIZE = 256;

// Result codes of cinepak_decode.
enum {
    CINEPAK_OK = 0,
    CINEPAK_ERR_SHORT = -1,      // frame shorter than its 10-byte header
    CINEPAK_ERR_SIZE = -2,       // picture size differs, or bad strip count
    CINEPAK_ERR_STRIPS = -3,     // strips end before the declared count
    CINEPAK_ERR_CHUNK = -4,      // chunk size below 4 or running past its strip
    CINEPAK_ERR_DATA = -5,       // chunk data ran out while entries or vectors were read
};

// One codebook entry as stored: four luminance values and signed chroma.
struct CinepakEntry {
    uint8_t y[4];
    int8_t u, v;
};

// A book keeps the raw entries and, next to them, the entries already turned
// into pixels in the shape in which blocks are drawn (see cinepak.cpp).
struct CinepakBook {
    CinepakEntry entry[CINEPAK_BOOK_SIZE];
    uint64_t rows[CINEPAK_BOOK_SIZE][4];
};

struct CinepakStripBooks {
    CinepakBook v1, v4;
};

struct CinepakDecoder {
    int width = 0, height = 0;
    int grey = 0;               // the most recent codebook chunk held greyscale entries
    uint32_t* picture = nullptr;  // width * height pixels, owned
    CinepakStripBooks* books = nullptr;  // CINEPAK_MAX_STRIPS strips, owned
    CinepakStripBooks* grey_scratch = nullptr;  // greyscale view of a strip's books, owned
    int strips_used = 0;  // books[0 .. strips_used - 1] may differ from a cleared decoder's
    // Set after cinepak_init for a decoder whose pictures nobody looks at:
    // frames are read and checked exactly as when drawn (the same results)
    // but the picture and the books stay as they are. Kept by cinepak_restart.
    int check_only = 0;
};

// Clears the decoder (without freeing: free a decoder before creating it
// again) and allocates a cleared picture; width and height must be positive
// multiples of 4. 0, or -1 for a bad size or a failed allocation.
int cinepak_init(CinepakDecoder* d, int width, int height);
// Brings the decoder back to the state cinepak_init leaves it in (cleared
// picture and codebooks, colour) without allocating: only the books of the
// strips used since are cleared. 0, or -1 for a decoder without a picture.
int cinepak_restart(CinepakDecoder* d);
// Frees the picture and clears the decoder; accepts a zeroed or null decoder.
void cinepak_free(CinepakDecoder* d);
// Decodes one frame into the picture; 0 or a negative CINEPAK_ERR_* code. On
// an error the picture keeps what was decoded so far. A decoder without a
// picture (never created, or freed) gets CINEPAK_ERR_SHORT.
int cinepak_decode(CinepakDecoder* d, const uint8_t* frame, size_t len);

// The pixel for one (Y, U, V) triple, as the decoder draws it in colour.
uint32_t cinepak_yuv_pixel(int y, int u, int v);
