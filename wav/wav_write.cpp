#include "wav/wav_write.hpp"

namespace tarnu {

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

std::vector<uint8_t> canonical_wav(const std::vector<uint8_t>& samples, uint32_t rate) {
    std::vector<uint8_t> v;
    v.reserve(44 + samples.size());
    const auto n = static_cast<uint32_t>(samples.size());
    tag(v, "RIFF");
    put32(v, 36 + n);
    tag(v, "WAVE");
    tag(v, "fmt ");
    put32(v, 16);
    put16(v, 1);      // PCM
    put16(v, 1);      // mono
    put32(v, rate);
    put32(v, rate);   // bytes per second
    put16(v, 1);      // block align
    put16(v, 8);      // bits per sample
    tag(v, "data");
    put32(v, n);
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

}  // namespace tarnu
