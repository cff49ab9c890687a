// A writer of small PE executables that hold only Windows resources: one
// ".rsrc" section of initialised, read-only data, no code, entry point 0.
// The kit uses it to make the launcher executable BF.EXE whose bitmap
// resources (RT_BITMAP) the launcher draws, and tests damage its output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PeResource {
    uint32_t type = 2;  // RT_BITMAP
    uint32_t id = 0;    // numeric ID, used when name is empty
    std::string name;   // a named entry (ASCII) instead of an ID
    std::vector<uint8_t> data;
};

struct PeWriterOptions {
    bool pe32plus = false;  // optional header of the 64-bit kind
};

// Offsets inside a written file, for tests that damage it on purpose.
struct PeLayout {
    uint32_t pe_header = 0;      // file offset of "PE\0\0"
    uint32_t optional = 0;       // file offset of the optional header
    uint32_t section_table = 0;  // file offset of the first section header
    uint32_t rsrc_offset = 0;    // file offset of the resource section
    uint32_t rsrc_rva = 0;       // its virtual address
    uint32_t rsrc_size = 0;      // bytes of resource data in it
    // Per resource, in the order given: the offset of its type directory,
    // its language directory and its data entry (relative to the resource
    // section), and the file offset of its bytes.
    std::vector<uint32_t> type_dir, lang_dir, data_entry, data_offset;
};

// The whole file. Resources of one type are listed named entries first, then
// IDs ascending, as Windows' own tools write them.
std::vector<uint8_t> pe_write(const std::vector<PeResource>& res, const PeWriterOptions& opt = {},
                              PeLayout* layout = nullptr);

// Device-independent bitmaps (BITMAPINFOHEADER + palette + rows).
// 24 bits per pixel from w x h words 0x??RRGGBB, rows top to bottom; stored
// bottom-up unless top_down (negative height).
std::vector<uint8_t> dib_24(int w, int h, const uint32_t* pixels, bool top_down = false);
// 1, 4 or 8 bits per pixel from w x h palette indices (rows top to bottom)
// and a palette of 0x??RRGGBB entries; colours_used is written as given
// (0 = the full 2^bits palette, whose missing entries are written black).
std::vector<uint8_t> dib_indexed(int w, int h, int bits, const uint8_t* indices, const std::vector<uint32_t>& palette,
                                 uint32_t colours_used = 0, bool top_down = false);
