#include "audio/filters/local_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/filters/wide_lanes.hpp"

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
// Compiled a second time for AVX (eight floats to a vector) and a third for
// AVX-512 (sixteen); the same maxima.
void LocalLevel::take(size_t count) {
    in_widest_lanes([&] { take_lanes(count); });
}

// In tiles of a few thousand windows, so that the doubling's stages stay
// in the processor's nearest cache; each tile starts width - 1 magnitudes
// early and takes every maximum over the same magnitudes in the same order
// as one run over the whole would.
void LocalLevel::take_lanes(size_t count) {
    const size_t len = window_.size(), w = width_, ahead = w - 1;
    const size_t tile = std::max<size_t>(2048, 4 * w);
    // Always this size, so that resize() fills them only once.
    a_.resize(tile + ahead);
    b_.resize(tile + ahead);
    m_.resize(tile + ahead);
    const size_t at = peak_.size();
    peak_.resize(at + len - ahead);
    float* out = peak_.data() + at;
    for (size_t from = 0; from + ahead < len; from += tile) {
        const size_t n = std::min(tile, len - ahead - from) + ahead;
        const float* x = window_.data() + from;
        float* m = m_.data();
        for (size_t j = 0; j < n; ++j) m[j] = std::fabs(x[j]);
        const float* src = m;
        size_t p = 1;
        for (; 2 * p <= w; p *= 2) {
            float* d = src == a_.data() ? b_.data() : a_.data();
            for (size_t j = 0; j < p; ++j) d[j] = src[j];
            for (size_t j = p; j < n; ++j) d[j] = std::max(src[j], src[j - p]);
            src = d;
        }
        float* o = out + from;
        for (size_t j = ahead; j < n; ++j) o[j - ahead] = std::max(src[j], src[j + p - w]);
    }
    taken_ += count;
}

// Sample i is given out once the window ending at i + width - 1 is known.
void LocalLevel::give(std::vector<Leveled>& out, uint64_t until) {
    if (until <= next_) return;
    const size_t ahead = width_ - 1, count = static_cast<size_t>(until - next_);
    // Written in a scratch that keeps its size and then copied: growing
    // `out` by resize() would first fill it element by element.
    if (given_.size() < count) given_.resize(count);
    Leveled* o = given_.data();
    // window_ ends with sample taken_ - 1.
    const float* x = window_.data() + (next_ + window_.size() - taken_);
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
    out.insert(out.end(), given_.begin(), given_.begin() + static_cast<std::ptrdiff_t>(count));
    peak_start_ += count;
    compact(peak_, peak_start_);
    next_ = until;
}

void LocalLevel::flow(std::span<const float> in, std::vector<Leveled>& out) {
    if (fixed_) {
        for (float v : in) out.push_back({v, fixed_level_});
        return;
    }
    window_.insert(window_.end(), in.begin(), in.end());
    take(in.size());
    const uint64_t known = taken_ >= width_ - 1 ? taken_ - (width_ - 1) : 0;
    give(out, known);
    window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(width_ - 1));
}

void LocalLevel::drain(std::vector<Leveled>& out) {
    if (fixed_) return;
    // After the last sample the magnitudes count as 0 too.
    const uint64_t n = taken_;
    window_.insert(window_.end(), width_ - 1, 0.0f);
    take(width_ - 1);
    give(out, n);
    window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(width_ - 1));
}

}  // namespace tarnu::audio
