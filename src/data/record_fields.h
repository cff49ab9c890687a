// Reading and writing one little-endian field of an on-disk record: integers
// of 1, 2 or 4 bytes, and byte arrays copied as they are. The record layouts
// (segment.cpp, l96_header.cpp) walk their field lists with these.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "data/bytes.h"

template <class T>
void record_read_field(const uint8_t* p, T& v) {
    if constexpr (std::is_integral_v<T> && sizeof(T) == 4)
        v = T(le_u32(p));
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 2)
        v = T(le_u16(p));
    else if constexpr (std::is_integral_v<T>)
        v = T(p[0]);
    else
        std::copy(p, p + v.size(), v.begin());
}

template <class T>
void record_write_field(uint8_t* p, const T& v) {
    if constexpr (std::is_integral_v<T>) {
        auto u = std::make_unsigned_t<T>(v);
        for (size_t i = 0; i < sizeof(T); i++) p[i] = uint8_t(u >> (8 * i));
    } else {
        std::copy(v.begin(), v.end(), p);
    }
}
