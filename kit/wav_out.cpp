/*
 * Builds a complete mono WAV file in memory from deviations around silence, measured in 8-bit
 * steps. Eight-bit output goes through canonical_wav, sixteen-bit output gets its header and
 * samples here, and other depths throw.
 */
#include "kit/wav_out.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "wav/wav_write.hpp"

namespace tarnu::kit {


std::vector<uint8_t> wav_from_deviations(const std::vector<float>& deviations, uint32_t rate, int bits) {
    if (bits == 8) {
        std::vector<uint8_t> samples(deviations.size());
        // Silence is 128 in unsigned 8-bit samples, so -3.2 becomes 125.
        for (size_t i = 0; i < deviations.size(); ++i)
            samples[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(128.0 + deviations[i]), 0.0, 255.0));
        return canonical_wav(samples, rate);
    }
    if (bits != 16) throw std::invalid_argument("bits must be 8 or 16");
    const auto bytes = static_cast<uint32_t>(2 * deviations.size());
    std::vector<uint8_t> v;
    v.reserve(44 + bytes);
    append_tag(v, "RIFF");
    append_le32(v, 36 + bytes);
    append_tag(v, "WAVE");
    append_tag(v, "fmt ");
    append_le32(v, 16);
    append_le16(v, 1);
    append_le16(v, 1);
    append_le32(v, rate);
    append_le32(v, rate * 2);
    append_le16(v, 2);
    append_le16(v, 16);
    append_tag(v, "data");
    append_le32(v, bytes);
    for (float d : deviations) {
        // One 8-bit step is 256 here: 1.5 becomes 384, and 128.0 is clamped from 32768 to 32767.
        const double s = std::clamp(std::nearbyint(d * 256.0), -32768.0, 32767.0);
        append_le16(v, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    return v;
}

}  // namespace tarnu::kit
