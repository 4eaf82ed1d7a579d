#include "audio/filters/hum_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/filters/wide_lanes.hpp"

namespace tarnu::audio {

void HumFilter::start(double rate) {
    Stage::start(rate);
    // The two sections of a fourth-order Butterworth: Q = 1 / (2 cos(pi k / 8)), k = 1, 3.
    sections_ = {Biquad::highpass(cutoff_, rate, 1 / (2 * std::cos(std::numbers::pi / 8))),
                 Biquad::highpass(cutoff_, rate, 1 / (2 * std::cos(3 * std::numbers::pi / 8)))};
    forward_state_ = sections_;
    // The slower pole pair decays by e every 2 Q / w samples; 30 of those
    // take a start from rest below 1e-13.
    const double q = 1 / (2 * std::cos(3 * std::numbers::pi / 8));
    settle_ = static_cast<size_t>(std::ceil(30 * 2 * q / (2 * std::numbers::pi * cutoff_ / rate)));
    // 2^-120 of what the forward pass remembers is far below what a double
    // resolves.
    const double radius = std::max(sections_[0].pole_radius(), sections_[1].pole_radius());
    const double steps = radius > 0 && radius < 1 ? 120 * std::log(2.0) / -std::log(radius) : 1e9;
    warm_ = static_cast<size_t>(std::clamp(steps, 64.0, 1048576.0));
    in_.clear();
    in_base_ = done_ = 0;
    forward_.clear();
    start_ = 0;
}

// The same loops compiled three times: for any x86-64, and for processors
// with AVX or AVX-512, whose vectors hold four or eight doubles. All round
// every operation alike (none fuses a multiply and an add), so they give the
// same samples.
template <size_t N>
void HumFilter::forward_chunks() {
    in_widest_lanes([&] { forward_lanes<N>(); });
}

template <size_t N>
void HumFilter::forward_lanes() {
    const float* in[N];
    for (size_t g = 0; g < N; ++g) in[g] = in_.data() + (done_ + g * CHUNK - warm_ - in_base_);
    Biquad::Bank<N> s0(sections_[0]), s1(sections_[1]);
    double x[N], y[N], z[N];
    for (size_t t = 0; t < warm_; ++t) {
        for (size_t g = 0; g < N; ++g) x[g] = in[g][t];
        s0.step(x, y);
        s1.step(y, z);
    }
    const size_t at = forward_.size();
    forward_.resize(at + N * CHUNK);
    float* f = forward_.data() + at;
    for (size_t t = 0; t < CHUNK; ++t) {
        for (size_t g = 0; g < N; ++g) x[g] = in[g][warm_ + t];
        s0.step(x, y);
        s1.step(y, z);
        for (size_t g = 0; g < N; ++g) f[g * CHUNK + t] = static_cast<float>(z[g]);
    }
    done_ += N * CHUNK;
}

void HumFilter::forward_solo(size_t count) {
    Biquad s0 = sections_[0], s1 = sections_[1];
    const float* x = in_.data() + (done_ - in_base_);
    for (size_t t = warm_; t > 0; --t) s1.step(s0.step(x[-static_cast<std::ptrdiff_t>(t)]));
    const size_t at = forward_.size();
    forward_.resize(at + count);
    float* f = forward_.data() + at;
    for (size_t i = 0; i < count; ++i) f[i] = static_cast<float>(s1.step(s0.step(x[i])));
    done_ += count;
}

void HumFilter::forward(bool end) {
    const uint64_t held = in_base_ + in_.size();
    if (done_ < warm_) {
        // The first warm-up, from the recording's start.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(held, warm_) - done_);
        const float* x = in_.data() + (done_ - in_base_);
        const size_t at = forward_.size();
        forward_.resize(at + count);
        float* f = forward_.data() + at;
        Biquad s0 = forward_state_[0], s1 = forward_state_[1];
        for (size_t i = 0; i < count; ++i) f[i] = static_cast<float>(s1.step(s0.step(x[i])));
        forward_state_ = {s0, s1};
        done_ += count;
    }
    if (done_ < warm_) return;
    while (held - done_ >= 4 * CHUNK) forward_chunks<4>();
    if (end) {
        while (held - done_ >= CHUNK) forward_chunks<1>();
        if (held > done_) forward_solo(static_cast<size_t>(held - done_));
    }
    // Keep the warm-up before the next chunk.
    const uint64_t keep_from = done_ - warm_;
    if (keep_from - in_base_ > in_.size() / 2) {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(keep_from - in_base_));
        in_base_ = keep_from;
    }
}

// N blocks side by side: each run backwards from rest over the block and
// the settling stretch after it, through both sections, the N interleaved.
template <size_t N>
void HumFilter::backward_blocks(std::vector<float>& out) {
    in_widest_lanes([&] { backward_lanes<N>(out); });
}

template <size_t N>
void HumFilter::backward_lanes(std::vector<float>& out) {
    const size_t length = BLOCK + settle_;
    back_.resize(N * length);
    float* b = back_.data();
    const float* f = forward_.data() + start_;
    for (size_t t = 0; t < length; ++t)
        for (size_t g = 0; g < N; ++g) b[t * N + g] = f[g * BLOCK + t];
    // Between the sections the signal is held as a float, as backward_rest does.
    double x[N], y[N], z[N];
    Biquad::Bank<N> s0(sections_[0]), s1(sections_[1]);
    for (size_t t = length; t-- > 0;) {
        for (size_t g = 0; g < N; ++g) x[g] = b[t * N + g];
        s0.step(x, y);
        for (size_t g = 0; g < N; ++g) y[g] = static_cast<float>(y[g]);
        s1.step(y, z);
        for (size_t g = 0; g < N; ++g) b[t * N + g] = static_cast<float>(z[g]);
    }
    const size_t at = out.size();
    out.resize(at + N * BLOCK);
    float* o = out.data() + at;
    for (size_t g = 0; g < N; ++g)
        for (size_t t = 0; t < BLOCK; ++t) o[g * BLOCK + t] = b[t * N + g];
    start_ += N * BLOCK;
}

// The last stretch, backwards from the recording's end.
void HumFilter::backward_rest(std::vector<float>& out) {
    const size_t length = forward_.size() - start_;
    std::vector<float> back(forward_.begin() + static_cast<std::ptrdiff_t>(start_), forward_.end());
    for (auto s : sections_) {
        s.reset();
        for (size_t i = length; i-- > 0;) back[i] = static_cast<float>(s.step(back[i]));
    }
    out.insert(out.end(), back.begin(), back.end());
    start_ = forward_.size();
}

void HumFilter::flow(std::span<const float> in, std::vector<float>& out) {
    in_.insert(in_.end(), in.begin(), in.end());
    forward(false);
    // A block is given out once the settling stretch after it is in; eight
    // at a time.
    while (forward_.size() - start_ >= 8 * BLOCK + settle_) backward_blocks<8>(out);
    if (start_ > forward_.size() / 2) {
        forward_.erase(forward_.begin(), forward_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

void HumFilter::drain(std::vector<float>& out) {
    forward(true);
    while (forward_.size() - start_ >= BLOCK + settle_) backward_blocks<1>(out);
    backward_rest(out);
    forward_.clear();
    start_ = 0;
    in_.clear();
}

}  // namespace tarnu::audio
