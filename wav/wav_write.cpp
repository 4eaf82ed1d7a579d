#include "wav/wav_write.hpp"

namespace tarnu {

void append_le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void append_le16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void append_tag(std::vector<uint8_t>& v, const char* t) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
}

std::vector<uint8_t> canonical_wav(const std::vector<uint8_t>& samples, uint32_t rate) {
    std::vector<uint8_t> v;
    v.reserve(44 + samples.size());
    const auto n = static_cast<uint32_t>(samples.size());
    append_tag(v, "RIFF");
    append_le32(v, 36 + n);
    append_tag(v, "WAVE");
    append_tag(v, "fmt ");
    append_le32(v, 16);
    append_le16(v, 1);      // PCM
    append_le16(v, 1);      // mono
    append_le32(v, rate);
    append_le32(v, rate);   // bytes per second
    append_le16(v, 1);      // block align
    append_le16(v, 8);      // bits per sample
    append_tag(v, "data");
    append_le32(v, n);
    v.insert(v.end(), samples.begin(), samples.end());
    return v;
}

}  // namespace tarnu
