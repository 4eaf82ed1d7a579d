#include "audio/changes/glitches.hpp"

namespace tarnu::audio {

// Once a change is followed by one far enough away it stays: whatever comes
// later is further away still from the changes before it.
void Glitches::flow(std::span<const double> in, std::vector<double>& out) {
    for (double t : in) {
        if (holding_ && t - held_ < min_gap_) {
            holding_ = false;
            dropped_ += 2;
            continue;
        }
        if (holding_) out.push_back(held_);
        held_ = t;
        holding_ = true;
    }
}

void Glitches::drain(std::vector<double>& out) {
    if (holding_) out.push_back(held_);
    holding_ = false;
}

}  // namespace tarnu::audio
