// Reading and writing an on-disk record through its field list: one
// little-endian field at a time (integers of 1, 2 or 4 bytes, byte arrays
// copied as they are), and the whole record with its raw bytes. The record
// layouts (segment.cpp, l96_header.cpp) give the field list as a function
// walk(record, f) that calls f(offset, field) for every named field.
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

// The record R decoded from the raw.size() bytes at p; raw keeps a copy.
template <class R, class Walk>
R record_decode(const uint8_t* p, Walk walk) {
    R r;
    std::copy(p, p + r.raw.size(), r.raw.begin());
    walk(r, [p](int offset, auto& field) { record_read_field(p + offset, field); });
    return r;
}

// The bytes of r: raw with every named field written over it.
template <class R, class Walk>
auto record_encode(const R& r, Walk walk) {
    auto b = r.raw;
    walk(r, [&b](int offset, const auto& field) { record_write_field(b.data() + offset, field); });
    return b;
}
