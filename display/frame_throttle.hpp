// When the next frame may be drawn during the scan: no more often than a
// given rate, and never so often that drawing takes more than a given share
// of the time (a slow terminal or link is written to less often).
#pragma once

#include <algorithm>

namespace tarnu {

class FrameThrottle {
public:
    FrameThrottle(double min_interval, double max_share) : min_interval_(min_interval), max_share_(max_share) {}
    // Times in seconds, from any fixed origin.
    bool due(double now) const { return now >= next_; }
    // A frame was drawn from `start` to `end`.
    void drawn(double start, double end) {
        const double cost = std::max(0.0, end - start);
        next_ = end + std::max(min_interval_, cost * (1.0 / max_share_ - 1.0));
    }
    void reset() { next_ = 0; }

private:
    double min_interval_, max_share_;
    double next_ = 0;
};

}  // namespace tarnu
