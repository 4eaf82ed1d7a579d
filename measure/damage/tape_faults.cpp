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

namespace {

// The shape of a click at `t` in [0, 1) of its length, peak 1.
double click_at(ClickShape shape, double t) {
    using std::numbers::pi;
    switch (shape) {
    case ClickShape::Step: return std::exp(-5.0 * t);
    case ClickShape::Bump: return std::sin(pi * t);
    case ClickShape::Ringing: return std::exp(-4.0 * t) * std::sin(2 * pi * 6.0 * t + 0.5 * pi);
    case ClickShape::Swing: break;
    }
    return std::sin(2 * pi * t);
}

}  // namespace

std::vector<Click> crackle(std::vector<float>& x, const Crackle& c, uint32_t seed) {
    std::vector<Click> clicks;
    if (c.per_second <= 0 || c.click_ms <= 0) return clicks;
    std::mt19937 rng(seed);
    std::exponential_distribution<double> gap(c.per_second / c.rate);  // in samples
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> shape(0, CLICK_SHAPES - 1);
    const double nominal = c.click_ms * c.rate / 1000.0;
    const auto n = static_cast<int64_t>(x.size());
    for (double at = gap(rng); at < static_cast<double>(n); at += gap(rng)) {
        Click k;
        k.start = static_cast<int64_t>(at);
        // About the length asked for: from three quarters to five quarters.
        k.length = std::max<int64_t>(2, std::llround(nominal * (0.75 + 0.5 * unit(rng))));
        k.peak = (1.0 - unit(rng)) * (unit(rng) < 0.5 ? -1.0 : 1.0);  // (0, 1], either sign
        k.shape = static_cast<ClickShape>(shape(rng));
        const auto [lo, hi] = clipped(x, k.start, k.length);
        for (int64_t i = lo; i < hi; ++i) {
            const double t = static_cast<double>(i - k.start) / static_cast<double>(k.length);
            auto& v = x[static_cast<size_t>(i)];
            v = static_cast<float>(std::clamp(v + k.peak * click_at(k.shape, t), -1.0, 1.0));
        }
        clicks.push_back(k);
    }
    return clicks;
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
