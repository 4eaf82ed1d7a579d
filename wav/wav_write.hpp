// Writing the canonical WAV form that the converter reads: a 44-byte header
// (PCM, mono, 8-bit unsigned, 44,100 samples per second) and the samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnu {

// Little-endian fields and four-letter chunk ids, as RIFF files hold them.
void append_le16(std::vector<uint8_t>& v, uint16_t x);
void append_le32(std::vector<uint8_t>& v, uint32_t x);
void append_tag(std::vector<uint8_t>& v, const char* tag);

std::vector<uint8_t> canonical_wav(const std::vector<uint8_t>& samples, uint32_t rate = 44100);

}  // namespace tarnu
