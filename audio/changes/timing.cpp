#include "audio/changes/timing.hpp"

#include <algorithm>
#include <cmath>

#include "audio/changes/pause.hpp"

namespace tarnu::audio {

void Timing::flow(std::span<const double> in, std::vector<double>& out) {
    for (double t : in) {
        const double gap = first_ ? 1e300 : t - previous_;
        if (gap > PAUSE_HALVES * nominal_) {
            // Over a dropout the clock runs on at the speed measured before
            // it; a new run starts the clock and measures its own speed.
            const bool on = !first_ && runs_on(t, previous_, since_, half_, nominal_);
            drawn_ = first_ ? std::max(t, 0.0) : after_pause(t, previous_, drawn_, since_, half_, nominal_);
            if (!on) {
                half_ = nominal_;
                since_ = t;
            }
        } else {
            const double units = std::max(1.0, std::nearbyint(gap / half_));
            if (units <= 2) half_ += 0.05 * (gap / units - half_);
            drawn_ += units * nominal_;
        }
        first_ = false;
        previous_ = t;
        out.push_back(drawn_);
    }
}

}  // namespace tarnu::audio
