#include "audio/changes/slicer.hpp"

#include <algorithm>

namespace tarnu::audio {

// Between changes only the comparison that could end the state is made,
// in a loop of its own for either state.
void Slicer::flow(std::span<const Leveled> in, std::vector<double>& out) {
    const double h = hysteresis_, gate = gate_;
    const size_t size = in.size();
    const Leveled* const x = in.data();
    int state = state_;
    double last = last_;
    const uint64_t first = n_;
    size_t k = 0;
    while (k < size) {
        // Only a pass of the threshold on the other side changes the state;
        // at or below the gate nothing does.
        if (state > 0) {
            while (k < size && (x[k].level <= gate || !(x[k].x < -(h * x[k].level)))) ++k;
        } else {
            while (k < size && (x[k].level <= gate || !(x[k].x > h * x[k].level))) ++k;
        }
        if (k == size) break;
        const Leveled s = x[k];
        const float a_sample = k > 0 ? x[k - 1].x : previous_;
        const uint64_t n = first + k;
        ++k;
        if (n == 0) continue;
        state = -state;
        // Where between the two samples the signal passed the threshold.
        const double threshold = h * s.level;
        const double a = a_sample * state, b = s.x * state;
        const double f = b == a ? 1.0 : std::clamp((threshold - a) / (b - a), 0.0, 1.0);
        const double t = static_cast<double>(n) - 1.0 + f;
        last = std::max(t, last);
        out.push_back(last);
    }
    if (size > 0) previous_ = x[size - 1].x;
    n_ = first + size;
    state_ = state;
    last_ = last;
}

}  // namespace tarnu::audio
