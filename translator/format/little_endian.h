// Little-endian loads and stores: BMP stores every multi-byte field this way,
// whatever the machine's own order.
#pragma once

#include <cstdint>

inline uint32_t Load16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void Store16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void Store32(uint8_t* p, uint32_t value) {
    Store16(p, value);
    Store16(p + 2, value >> 16);
}
