#include "tzx/writer.hpp"

#include <algorithm>

#include "tzx/format.hpp"

namespace tarnu::tzx {

Writer::Writer() : bytes_(SIGNATURE, SIGNATURE + sizeof SIGNATURE) {
    bytes_.push_back(WRITTEN_MAJOR);
    bytes_.push_back(WRITTEN_MINOR);
}

void Writer::word(uint32_t v) {
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Writer::tone(uint16_t t_states, uint32_t count) {
    while (count > 0) {
        const uint32_t n = std::min<uint32_t>(count, 0xFFFF);
        bytes_.push_back(PURE_TONE);
        word(t_states);
        word(n);
        count -= n;
    }
}

void Writer::pulses(std::span<const uint16_t> t_states) {
    for (size_t at = 0; at < t_states.size();) {
        const size_t n = std::min<size_t>(t_states.size() - at, 255);
        bytes_.push_back(PULSE_SEQUENCE);
        bytes_.push_back(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) word(t_states[at + k]);
        at += n;
    }
}

void Writer::pause(uint32_t ms) {
    while (ms > 0) {
        const uint32_t n = std::min<uint32_t>(ms, 0xFFFF);
        bytes_.push_back(PAUSE);
        word(n);
        ms -= n;
    }
}

}  // namespace tarnu::tzx
