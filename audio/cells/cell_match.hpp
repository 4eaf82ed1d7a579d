// What the clock of the cell decisions follows: the mean shape of a level
// change, learnt from the changes a threshold found, and the signal's match
// against it at every sample.
#pragma once

#include <cstddef>
#include <vector>

namespace tarnu::audio::cells {

// The sample `n` of `y`, 0 outside it.
inline float at(const std::vector<float>& y, long n) {
    return n < 0 || static_cast<size_t>(n) >= y.size() ? 0.0f : y[static_cast<size_t>(n)];
}

// The nearest whole number, halves away from zero (as std::lround, without
// the library call: the clock rounds every point).
inline long nearest(double x) {
    const auto r = static_cast<long>(x);
    const double rest = x - static_cast<double>(r);  // exact
    // Without branches: which way a clock point rounds is a coin's toss.
    return r + static_cast<long>(rest >= 0.5) - static_cast<long>(rest <= -0.5);
}

// The signal against its local level (0 where there is none).
void normalise(const std::vector<float>& x, const std::vector<float>& level, std::vector<float>& y);

// The mean shape of a rising change, over a quarter bit each side, learnt
// from the changes found (each turned to rising), and the signal's match
// against it at every sample: about +1 at a rising change, -1 at a falling
// one, 0 where the level holds.
void change_match(const std::vector<float>& y, const std::vector<double>& changes, double half_bit,
                  std::vector<float>& match);

}  // namespace tarnu::audio::cells
