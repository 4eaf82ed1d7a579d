// A record as the bits that follow its data mark: 64 data bytes and the
// checksum byte, each most significant bit first.
#pragma once

#include <array>
#include <cstdint>

#include "archive/rebuild/rebuild.hpp"

namespace tarnu::archive {

using RecordBits = std::array<uint8_t, RECORD_BITS>;  // 0 or 1 each

// Byte k (0..64) of the record: data bytes 0..63, then the checksum.
inline uint8_t record_byte(const RecordBits& bits, int k) {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | (bits[static_cast<size_t>(8 * k + i)] & 1u);
    return static_cast<uint8_t>(v);
}

// The checksum byte equals the sum of the data bytes modulo 256.
inline bool checksum_verifies(const RecordBits& bits) {
    unsigned sum = 0;
    for (int k = 0; k < 64; ++k) sum += record_byte(bits, k);
    return (sum & 0xFF) == record_byte(bits, 64);
}

inline std::array<uint8_t, 64> record_data(const RecordBits& bits) {
    std::array<uint8_t, 64> d{};
    for (int k = 0; k < 64; ++k) d[static_cast<size_t>(k)] = record_byte(bits, k);
    return d;
}

}  // namespace tarnu::archive
