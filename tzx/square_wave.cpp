#include "tzx/square_wave.hpp"

#include <algorithm>
#include <utility>

namespace tarnu::tzx {

namespace {
constexpr auto UNITS_PER_SAMPLE = static_cast<uint64_t>(T_STATES_PER_SECOND);
}

SquareWave::SquareWave(std::vector<uint8_t> file, uint32_t rate)
    : player_(std::move(file)), rate_(rate),
      frames_(static_cast<int64_t>((player_.summary().t_states * rate + UNITS_PER_SAMPLE - 1) / UNITS_PER_SAMPLE)) {}

void SquareWave::rewind() {
    player_.rewind();
    done_ = 0;
    span_left_ = 0;
}

size_t SquareWave::read(float* out, size_t n) {
    size_t i = 0;
    for (; i < n && done_ < frames_; ++i, ++done_) {
        // The sum of level x time over the sample's span; past the tape's end, silence.
        int64_t sum = 0;
        uint64_t need = UNITS_PER_SAMPLE;
        while (need > 0) {
            if (span_left_ == 0) {
                if (!player_.next(span_)) break;
                span_left_ = span_.t_states * rate_;
            }
            const uint64_t take = std::min(need, span_left_);
            sum += span_.level * static_cast<int64_t>(take);
            need -= take;
            span_left_ -= take;
        }
        out[i] = AMPLITUDE * static_cast<float>(static_cast<double>(sum) / static_cast<double>(UNITS_PER_SAMPLE));
    }
    return i;
}

}  // namespace tarnu::tzx
