#include "audio/changes/glitches.hpp"

namespace tarnu::audio {

// Once a change is followed by one far enough away it stays: whatever comes
// later is further away still from the changes before it.
void Glitches::flow(std::span<const double> in, std::vector<double>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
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

void Glitches::upstream_at(double earliest) {
    if (holding_ && earliest - held_ >= min_gap_) {
        ready_.push_back(held_);
        holding_ = false;
    }
}

void Glitches::drain(std::vector<double>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    if (holding_) out.push_back(held_);
    holding_ = false;
}

}  // namespace tarnu::audio
