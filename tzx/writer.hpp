// Writing a TZX image from the blocks tape players play: pure tones,
// pulse sequences and pauses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnu::tzx {

class Writer {
public:
    Writer();  // the header, version 1.20
    // `count` pulses of `t_states` each (pure tone blocks of up to 65,535 pulses).
    void tone(uint16_t t_states, uint32_t count);
    // Pulses of the lengths given, in pulse sequence blocks of up to 255.
    void pulses(std::span<const uint16_t> t_states);
    // Silence of `ms` milliseconds (pause blocks of up to 65,535 ms; 0 writes nothing:
    // a pause of 0 would stop the tape).
    void pause(uint32_t ms);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void word(uint32_t v);
    std::vector<uint8_t> bytes_;
};

}  // namespace tarnu::tzx
