#include "audio/filters/both_ways.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/filters/wide_lanes.hpp"

namespace tarnu::audio {

BothWays::BothWays(Biquad filter, size_t block) : filter_(filter), block_(block) {
    filter_.reset();
    // What the filter remembers shrinks by the poles' radius every sample:
    // 2^-120 of it is far below what a double resolves.
    const double radius = filter.pole_radius();
    const double steps = radius > 0 && radius < 1 ? 120 * std::log(2.0) / -std::log(radius) : 1e9;
    lookahead_ = static_cast<size_t>(std::clamp(steps, 64.0, 1048576.0));
}

// N blocks of block_ samples, each forwards over [start - L, end + L) and
// backwards over [start, end + L), the filters of the N interleaved.
// The same loops for any x86-64 and for processors with AVX or AVX-512,
// rounding alike.
template <size_t N>
void BothWays::blocks(std::vector<float>& out) {
    in_widest_lanes([&] { lanes<N>(out); });
}

template <size_t N>
void BothWays::lanes(std::vector<float>& out) {
    const size_t L = lookahead_, B = block_, span = B + 2 * L;
    scratch_.resize(N * span);
    std::array<const float*, N> in;
    for (size_t g = 0; g < N; ++g) in[g] = held_.data() + (next_ + g * B - L - base_);
    float* s = scratch_.data();
    double x[N], y[N];
    Biquad::Bank<N> forward(filter_);
    for (size_t t = 0; t < span; ++t) {
        for (size_t g = 0; g < N; ++g) x[g] = in[g][t];
        forward.step(x, y);
        for (size_t g = 0; g < N; ++g) s[t * N + g] = static_cast<float>(y[g]);
    }
    Biquad::Bank<N> backward(filter_);
    for (size_t t = span; t-- > B + L;) {
        for (size_t g = 0; g < N; ++g) x[g] = s[t * N + g];
        backward.step(x, y);
    }
    const size_t at = out.size();
    out.resize(at + N * B);
    float* o = out.data() + at;
    for (size_t t = B + L; t-- > L;) {
        for (size_t g = 0; g < N; ++g) x[g] = s[t * N + g];
        backward.step(x, y);
        for (size_t g = 0; g < N; ++g) o[g * B + t - L] = static_cast<float>(y[g]);
    }
    next_ += N * B;
}

// One block alone: forwards from `next_` less the look-ahead (or from the
// recording's start), backwards from `back_from`, giving out up to `until`.
void BothWays::solo_block(uint64_t until, uint64_t back_from, std::vector<float>& out) {
    if (next_ >= until) return;
    const uint64_t from = next_ >= lookahead_ ? next_ - lookahead_ : 0;
    Biquad f = filter_;
    scratch_.resize(static_cast<size_t>(back_from - from));
    for (uint64_t i = from; i < back_from; ++i) scratch_[i - from] = static_cast<float>(f.step(held_[i - base_]));
    f = filter_;
    uint64_t i = back_from;
    for (; i > until; --i) f.step(scratch_[i - 1 - from]);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(until - next_));
    float* o = out.data() + at;
    for (; i-- > next_;) o[i - next_] = static_cast<float>(f.step(scratch_[i - from]));
    next_ = until;
}

void BothWays::flow(std::span<const float> in, std::vector<float>& out) {
    held_.insert(held_.end(), in.begin(), in.end());
    const uint64_t end = base_ + held_.size();
    const size_t L = lookahead_, B = block_;
    // The blocks within a look-ahead of the recording's start are filtered
    // from the start itself, alone.
    while (next_ < L && next_ + B + L <= end) solo_block(next_ + B, next_ + B + L, out);
    // Then eight at a time: the rest wait for more input or the end.
    while (next_ >= L && next_ + 8 * B + L <= end) blocks<8>(out);
    forget();
}

void BothWays::drain(std::vector<float>& out) {
    const uint64_t end = base_ + held_.size();
    const size_t L = lookahead_, B = block_;
    while (next_ < L && next_ + B + L <= end) solo_block(next_ + B, next_ + B + L, out);
    // What is left side by side as far as it goes: a short signal given
    // whole (a part measured alone) is mostly left for here.
    while (next_ >= L && next_ + 8 * B + L <= end) blocks<8>(out);
    while (next_ >= L && next_ + 4 * B + L <= end) blocks<4>(out);
    while (next_ >= L && next_ + B + L <= end) blocks<1>(out);
    solo_block(end, end, out);
    held_.clear();
}

void BothWays::forget() {
    // Keep the look-ahead before the next block.
    const uint64_t keep_from = next_ >= lookahead_ ? next_ - lookahead_ : 0;
    if (keep_from - base_ > held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(keep_from - base_));
        base_ = keep_from;
    }
}

}  // namespace tarnu::audio
