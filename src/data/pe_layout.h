// Offsets of the PE/COFF and Windows resource records read for the launcher
// art, shared by the reader (data/peres.cpp) and the kit's writer. All fields
// are little-endian; offsets are relative to the start of each record.
#pragma once
#include <cstdint>

namespace pe {

// DOS header: "MZ" at 0, the PE header's file offset at 60.
constexpr uint32_t kDosSize = 64;
constexpr uint32_t kDosLfanew = 60;

// PE header: "PE\0\0", then the 20-byte COFF file header.
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint32_t kPeMachine = 4;
constexpr uint32_t kPeSections = 6;
constexpr uint32_t kPeOptSize = 20;
constexpr uint32_t kPeCharacteristics = 22;
constexpr uint32_t kPeHeaderSize = 24;  // the optional header starts here

// Optional header: magic, and the data directories (8 bytes each: RVA, size).
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kOptDirCount32 = 92;
constexpr uint32_t kOptDirCount64 = 108;
constexpr uint32_t kOptDirs32 = 96;
constexpr uint32_t kOptDirs64 = 112;
constexpr uint32_t kResourceDir = 2;  // index of the resource data directory

// Section header (40 bytes).
constexpr uint32_t kSectionSize = 40;
constexpr uint32_t kSecVirtualSize = 8;
constexpr uint32_t kSecVirtualAddress = 12;
constexpr uint32_t kSecRawSize = 16;
constexpr uint32_t kSecRawOffset = 20;
constexpr uint32_t kSecCharacteristics = 36;

// Resource directory (16 bytes) followed by 8-byte entries; data entry (16).
constexpr uint32_t kResDirSize = 16;
constexpr uint32_t kResDirNamed = 12;
constexpr uint32_t kResDirIds = 14;
constexpr uint32_t kResEntrySize = 8;
constexpr uint32_t kResDataSize = 16;
constexpr uint32_t kResHighBit = 0x80000000u;  // named entry / sub-directory
constexpr uint32_t kRtBitmap = 2;

// BITMAPINFOHEADER (40 bytes) and the palette entries after it.
constexpr uint32_t kBmpHeaderSize = 40;
constexpr uint32_t kBmpWidth = 4;
constexpr uint32_t kBmpHeight = 8;
constexpr uint32_t kBmpPlanes = 12;
constexpr uint32_t kBmpBits = 14;
constexpr uint32_t kBmpCompression = 16;
constexpr uint32_t kBmpImageSize = 20;
constexpr uint32_t kBmpColoursUsed = 32;
constexpr int kBmpMaxSide = 16384;

}  // namespace pe
