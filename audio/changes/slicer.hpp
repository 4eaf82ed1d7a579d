// The Schmitt trigger that recovers the square wave: it changes state when
// the signal passes a threshold of the other sign, at `hysteresis` times
// the local level; where the local level is at or below `gate`, the signal
// counts as silence and changes nothing. Gives out the moments of the
// changes (in samples, where between two samples the threshold was passed).
#pragma once

#include <algorithm>
#include <cstdint>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class Slicer : public BlockStage<Leveled, double> {
public:
    Slicer(double hysteresis, double gate) : hysteresis_(hysteresis), gate_(gate) {}
    void flow(std::span<const Leveled> in, std::vector<double>& out) override;
    // No change from now on comes before the sample before the next.
    double earliest_out() const { return std::max(last_, static_cast<double>(n_) - 1.0); }

private:
    double hysteresis_, gate_;
    int state_ = -1;
    uint64_t n_ = 0;          // index of the next sample
    float previous_ = 0;      // the sample before it
    double last_ = 0;         // the last change given out
};

}  // namespace tarnu::audio
