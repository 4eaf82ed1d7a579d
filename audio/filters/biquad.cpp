#include "audio/filters/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnu::audio {

// Coefficients after the well-known audio-EQ cookbook formulas: the three
// kinds share the poles and differ in the numerator only.
Biquad Biquad::normalised(double b0, double b1, double b2, double c, double alpha) {
    Biquad f;
    const double a0 = 1 + alpha;
    f.b0_ = b0 / a0;
    f.b1_ = b1 / a0;
    f.b2_ = b2 / a0;
    f.a1_ = -2 * c / a0;
    f.a2_ = (1 - alpha) / a0;
    return f;
}

Biquad Biquad::lowpass(double cutoff_hz, double rate, double q) {
    const double w = 2 * std::numbers::pi * cutoff_hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, c, alpha);
}

Biquad Biquad::highpass(double cutoff_hz, double rate, double q) {
    const double w = 2 * std::numbers::pi * cutoff_hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, c, alpha);
}

Biquad Biquad::bandpass(double centre_hz, double rate, double q) {
    const double w = 2 * std::numbers::pi * centre_hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised(alpha, 0, -alpha, c, alpha);
}

double Biquad::pole_radius() const {
    // Poles of 1 + a1 z^-1 + a2 z^-2.
    const double disc = a1_ * a1_ - 4 * a2_;
    if (disc < 0) return std::sqrt(a2_);
    const double r = std::sqrt(disc);
    return std::max(std::fabs(-a1_ + r), std::fabs(-a1_ - r)) / 2;
}

}  // namespace tarnu::audio
