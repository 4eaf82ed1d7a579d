#include "tools/kit/wav_out.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "wav/wav_write.hpp"

namespace tarnu::kit {

namespace {
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void tag(std::vector<uint8_t>& v, const char* t) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
}
}  // namespace

std::vector<uint8_t> wav_from_deviations(const std::vector<float>& deviations, uint32_t rate, int bits) {
    if (bits == 8) {
        std::vector<uint8_t> samples(deviations.size());
        for (size_t i = 0; i < deviations.size(); ++i)
            samples[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(128.0 + deviations[i]), 0.0, 255.0));
        return canonical_wav(samples, rate);
    }
    if (bits != 16) throw std::invalid_argument("bits must be 8 or 16");
    const auto bytes = static_cast<uint32_t>(2 * deviations.size());
    std::vector<uint8_t> v;
    v.reserve(44 + bytes);
    tag(v, "RIFF");
    put32(v, 36 + bytes);
    tag(v, "WAVE");
    tag(v, "fmt ");
    put32(v, 16);
    put16(v, 1);
    put16(v, 1);
    put32(v, rate);
    put32(v, rate * 2);
    put16(v, 2);
    put16(v, 16);
    tag(v, "data");
    put32(v, bytes);
    for (float d : deviations) {
        const double s = std::clamp(std::nearbyint(d * 256.0), -32768.0, 32767.0);
        put16(v, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    return v;
}

}  // namespace tarnu::kit
