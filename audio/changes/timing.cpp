#include "audio/changes/timing.hpp"

#include <algorithm>
#include <cmath>

namespace tarnu::audio {

void Timing::flow(std::span<const double> in, std::vector<double>& out) {
    for (double t : in) {
        const double gap = first_ ? 1e300 : t - previous_;
        if (gap > 8 * nominal_) {
            half_ = nominal_;
            drawn_ = first_ ? std::max(t, 0.0) : std::max(t, drawn_ + 8 * nominal_);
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
