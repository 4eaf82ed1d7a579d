#include "audio/local_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/wide_lanes.hpp"

namespace tarnu::audio {

LocalLevel::LocalLevel(size_t width) : width_(std::max<size_t>(1, width)), window_(width_ - 1, 0.0f) {}

LocalLevel LocalLevel::fixed(float level) {
    LocalLevel l(1);
    l.fixed_ = true;
    l.fixed_level_ = level;
    return l;
}

namespace {
// Lets go of the first `start` values once they are the larger part.
void compact(std::vector<float>& v, size_t& start) {
    if (start <= v.size() / 2) return;
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
}
}  // namespace

// The largest magnitude of every window of `width` ending at each new
// sample, by doubling: windows of 1, 2, 4, ... p <= width, then two
// overlapping windows of p cover one of width. Before the first sample the
// magnitudes count as 0, which leaves every maximum as it is.
void LocalLevel::take(size_t count) {
    if (wide_lanes()) take_wide(count);
    else take_lanes(count);
}

// Compiled a second time for AVX (eight floats to a vector); the same maxima.
WIDE_LANES void LocalLevel::take_wide(size_t count) { take_lanes(count); }

void LocalLevel::take_lanes(size_t count) {
    const size_t len = window_.size(), w = width_;
    const float* src = window_.data();
    size_t p = 1;
    for (; 2 * p <= w; p *= 2) {
        std::vector<float>& dst = src == a_.data() ? b_ : a_;
        // Scratch only ever grows: the blocks' sizes vary, and growing it
        // again after a shrink would zero it again.
        if (dst.size() < len) dst.resize(len);
        float* d = dst.data();
        for (size_t j = 0; j < p; ++j) d[j] = src[j];
        for (size_t j = p; j < len; ++j) d[j] = std::max(src[j], src[j - p]);
        src = d;
    }
    const size_t at = peak_.size();
    peak_.resize(at + len - (w - 1));
    float* out = peak_.data() + at;
    for (size_t j = w - 1; j < len; ++j) out[j - (w - 1)] = std::max(src[j], src[j + p - w]);
    window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(w - 1));
    taken_ += count;
}

// Sample i is given out once the window ending at i + width - 1 is known.
void LocalLevel::give(std::vector<Leveled>& out, uint64_t until) {
    if (until <= next_) return;
    const size_t ahead = width_ - 1, count = static_cast<size_t>(until - next_);
    const size_t at = out.size();
    out.resize(at + count);
    Leveled* o = out.data() + at;
    const float* x = x_.data() + x_start_;
    const float* peak = peak_.data() + peak_start_;
    size_t k = 0;
    // Four at a time in vectors of the processor's baseline, interleaved as
    // they are stored; std::min(a, b) is b < a ? b : a.
    using Floats = float __attribute__((vector_size(16)));
    static_assert(sizeof(Leveled) == 2 * sizeof(float));
    for (; k + 4 <= count; k += 4) {
        Floats xs, before, after;
        std::memcpy(&xs, x + k, sizeof xs);
        std::memcpy(&before, peak + k, sizeof before);
        std::memcpy(&after, peak + k + ahead, sizeof after);
        const Floats level = after < before ? after : before;
        const Floats lo = __builtin_shufflevector(xs, level, 0, 4, 1, 5);
        const Floats hi = __builtin_shufflevector(xs, level, 2, 6, 3, 7);
        std::memcpy(o + k, &lo, sizeof lo);
        std::memcpy(o + k + 2, &hi, sizeof hi);
    }
    for (; k < count; ++k) o[k] = {x[k], std::min(peak[k], peak[k + ahead])};
    x_start_ += count;
    peak_start_ += count;
    compact(x_, x_start_);
    compact(peak_, peak_start_);
    next_ = until;
}

void LocalLevel::flow(std::span<const float> in, std::vector<Leveled>& out) {
    if (fixed_) {
        for (float v : in) out.push_back({v, fixed_level_});
        return;
    }
    x_.insert(x_.end(), in.begin(), in.end());
    const size_t at = window_.size();
    window_.resize(at + in.size());
    for (size_t i = 0; i < in.size(); ++i) window_[at + i] = std::fabs(in[i]);
    take(in.size());
    const uint64_t known = taken_ >= width_ - 1 ? taken_ - (width_ - 1) : 0;
    give(out, known);
}

void LocalLevel::drain(std::vector<Leveled>& out) {
    if (fixed_) return;
    // After the last sample the magnitudes count as 0 too.
    const uint64_t n = taken_;
    window_.insert(window_.end(), width_ - 1, 0.0f);
    take(width_ - 1);
    give(out, n);
}

}  // namespace tarnu::audio
