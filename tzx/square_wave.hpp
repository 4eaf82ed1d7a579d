// A TZX image as samples, the way a tape player's output would be recorded:
// each sample the mean level over its span of time (so that an edge between
// two samples lands between them in value, and no timing is lost to the
// sample grid), high and low at +-AMPLITUDE, silence at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tzx/player.hpp"

namespace tarnu::tzx {

inline constexpr float AMPLITUDE = 0.5f;

class SquareWave {
public:
    // Checks the image (throws TzxError); `rate` samples a second.
    SquareWave(std::vector<uint8_t> file, uint32_t rate);
    const Summary& summary() const { return player_.summary(); }
    uint32_t rate() const { return rate_; }
    // Samples the whole tape gives.
    int64_t frames() const { return frames_; }
    // Up to `n` samples into `out`; returns how many, 0 at the end.
    size_t read(float* out, size_t n);
    void rewind();

private:
    Player player_;
    uint32_t rate_;
    int64_t frames_;
    int64_t done_ = 0;
    // Time counts in units of 1/(3.5 MHz x rate): a sample lasts 3.5 M units,
    // a T-state `rate` of them, so every length is a whole number.
    Span span_{};
    uint64_t span_left_ = 0;
};

}  // namespace tarnu::tzx
