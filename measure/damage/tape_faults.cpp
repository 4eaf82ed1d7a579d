#include "measure/damage/tape_faults.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tarnu::kit::degrade {

namespace {

// [start, start + length) clipped to the signal.
std::pair<int64_t, int64_t> clipped(const std::vector<float>& x, int64_t start, int64_t length) {
    const auto n = static_cast<int64_t>(x.size());
    const int64_t lo = std::clamp<int64_t>(start, 0, n);
    const int64_t hi = std::clamp<int64_t>(start + std::max<int64_t>(length, 0), lo, n);
    return {lo, hi};
}

}  // namespace

void dropout(std::vector<float>& x, int64_t start, int64_t length, double depth, int64_t slope) {
    const auto [lo, hi] = clipped(x, start, length);
    slope = std::clamp<int64_t>(slope, 0, length / 2);
    for (int64_t i = lo; i < hi; ++i) {
        const int64_t from_edge = std::min(i - start, start + length - 1 - i);
        double gain = depth;
        if (from_edge < slope) {
            const double t = (static_cast<double>(from_edge) + 0.5) / static_cast<double>(slope);
            const double fall = 0.5 + 0.5 * std::cos(std::numbers::pi * t);  // 1 at the edge, 0 inside
            gain = depth + (1.0 - depth) * fall;
        }
        x[static_cast<size_t>(i)] = static_cast<float>(x[static_cast<size_t>(i)] * gain);
    }
}

void noise_burst(std::vector<float>& x, int64_t start, int64_t length, double amplitude, uint32_t seed) {
    const auto [lo, hi] = clipped(x, start, length);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, amplitude);
    for (int64_t i = lo; i < hi; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(std::clamp(x[static_cast<size_t>(i)] + gauss(rng), -1.0, 1.0));
}

void slip(std::vector<float>& x, int64_t at, int64_t samples) {
    const auto n = static_cast<int64_t>(x.size());
    at = std::clamp<int64_t>(at, 0, n);
    if (samples > 0) {
        const int64_t from = std::max<int64_t>(at - samples, 0);
        const std::vector<float> again(x.begin() + from, x.begin() + at);
        x.insert(x.begin() + at, again.begin(), again.end());
    } else if (samples < 0) {
        const int64_t to = std::min(n, at - samples);
        x.erase(x.begin() + at, x.begin() + to);
    }
}

}  // namespace tarnu::kit::degrade
