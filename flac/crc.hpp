// The checks FLAC frames carry: CRC-8 (polynomial x^8 + x^2 + x + 1) over a
// frame's header, CRC-16 (x^16 + x^15 + x^2 + 1) over the whole frame; both
// from zero, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnu::flac {

inline uint8_t crc8(const uint8_t* b, size_t n) {
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80u) ? ((crc << 1) ^ 0x07u) & 0xffu : (crc << 1) & 0xffu;
    }
    return static_cast<uint8_t>(crc);
}

inline uint16_t crc16(const uint8_t* b, size_t n) {
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned>(b[i]) << 8;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x8005u) & 0xffffu : (crc << 1) & 0xffffu;
    }
    return static_cast<uint16_t>(crc);
}

}  // namespace tarnu::flac
