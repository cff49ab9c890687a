// Fixed-width reads from byte buffers: little-endian (archive and pack
// records) and big-endian (video frames).
#pragma once
#include <cstdint>

// No length check is made, so the caller must ensure that the bytes exist. Reading byte by byte
// works at any alignment and on any host byte order.
inline uint16_t le_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t le_i16(const uint8_t* p) { return int16_t(le_u16(p)); }
inline uint32_t le_u32(const uint8_t* p) {
    // Each byte is widened before its shift, since a promoted int would overflow for a top byte of
    // 0x80 or more.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t le_i32(const uint8_t* p) { return int32_t(le_u32(p)); }

inline uint16_t be_u16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be_u24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t be_u32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
