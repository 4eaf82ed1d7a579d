// Writing mono PCM WAV files: 8-bit unsigned in the canonical 44-byte form
// the converter reads, or 16-bit signed.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnu::kit {

// `deviations` from the centre line in 8-bit units (128 = full scale).
std::vector<uint8_t> wav_from_deviations(const std::vector<float>& deviations, uint32_t rate, int bits);

}  // namespace tarnu::kit
