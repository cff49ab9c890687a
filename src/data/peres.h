// Launcher art: the bitmaps stored as resources (RT_BITMAP) inside the
// game's launcher executable BF.EXE. The caller hands over the whole file
// as bytes; the reader walks the PE/COFF headers and the resource directory
// by numeric ID and decodes uncompressed 1-, 4-, 8- and 24-bit DIBs. Every
// offset is tested against the length before it is read; the file is never
// executed or mapped.
#pragma once
#include <cstddef>
#include <cstdint>

// A decoded bitmap: w x h words 0xAARRGGBB, rows top to bottom. Pixels read
// from the file have alpha 255; palette indices beyond the palette give 0.
struct PeImage {
    int w;
    int h;
    uint32_t* pixels;  // heap, owned; free with pe_image_free
};

// Decodes bitmap resource id from the executable's bytes (borrowed).
// 0 with img filled, or -1 with img zeroed.
int pe_load_bitmap(const uint8_t* data, size_t len, int id, PeImage* img);

// Frees the pixels and zeroes the size; null is allowed.
void pe_image_free(PeImage* img);

// Number of bitmap resources with numeric IDs; the first max IDs go to ids
// (which may be null). 0 on any error.
int pe_list_bitmaps(const uint8_t* data, size_t len, int* ids, int max);
