// Byte-order stores shared by the kit's writers: little-endian fields of the
// archive, foreground and AVI formats, big-endian fields of Cinepak frames.
#pragma once
#include <cstdint>
#include <vector>

namespace kit {

inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline void put_be16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void push_le16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
inline void push_le32(std::vector<uint8_t>& o, uint32_t v) {
    push_le16(o, uint16_t(v));
    push_le16(o, uint16_t(v >> 16));
}
inline void push_be16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
inline void push_be32(std::vector<uint8_t>& o, uint32_t v) {
    push_be16(o, uint16_t(v >> 16));
    push_be16(o, uint16_t(v));
}

}  // namespace kit
