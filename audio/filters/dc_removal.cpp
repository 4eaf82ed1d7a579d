#include "audio/filters/dc_removal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/filters/wide_lanes.hpp"

namespace tarnu::audio {

namespace {

// Samples read from 8-, 16- and 24-bit files (and their channels mixed)
// are whole multiples of 2^-24, as is the running sum of them. Then every
// addition of the running sum is exact, whatever the order, and the sums
// can be counted in integers, which need not wait on one another as the
// floating-point additions do; the division and the subtraction are then
// done side by side, rounding exactly as one at a time.
constexpr float UNITS = 16777216.0f;  // 2^24
constexpr double UNIT = 0x1p-24;

struct WholeWindows {
    const float* v;   // the originals from the first window's start
    size_t count;     // samples to give out, their windows whole
    size_t half;
    double width;
    float* out;
};

// The `n` values from `v` in whole units of 2^-24 to `q`; false when one
// is not a whole multiple of 2^-24 below 2^7. Four at a time in vectors of
// the processor's baseline, the rest one by one; the values are clamped
// first (NaN too), so that the conversion is defined.
inline bool to_units(const float* v, size_t n, int32_t* q) {
    using Floats = float __attribute__((vector_size(16)));
    using Ints = int32_t __attribute__((vector_size(16)));
    constexpr float LARGEST = 2147483520.0f;  // the largest float below 2^31
    Ints broken_lanes = {};
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // A signal that is not in whole units shows it at once: stop there.
        if (k % 64 == 0 && k > 0 && (broken_lanes[0] | broken_lanes[1] | broken_lanes[2] | broken_lanes[3])) return false;
        Floats scaled;
        std::memcpy(&scaled, v + k, sizeof scaled);
        scaled *= UNITS;
        Floats c = scaled > -LARGEST ? scaled : -LARGEST;
        c = c < LARGEST ? c : LARGEST;
        const Ints whole = __builtin_convertvector(c, Ints);
        std::memcpy(q + k, &whole, sizeof whole);
        broken_lanes |= __builtin_convertvector(whole, Floats) != scaled;
    }
    int32_t broken = broken_lanes[0] | broken_lanes[1] | broken_lanes[2] | broken_lanes[3];
    for (; k < n; ++k) {
        const float scaled = v[k] * UNITS;
        float c = scaled > -LARGEST ? scaled : -LARGEST;
        c = c < LARGEST ? c : LARGEST;
        q[k] = static_cast<int32_t>(c);
        broken |= static_cast<float>(q[k]) != scaled;
    }
    return broken == 0;
}

// Gives out samples as long as the values entering and leaving the window
// and the running sum are whole multiples of 2^-24, small enough for the
// sums to stay exact, a stretch at a time; returns how many.
template <bool>
size_t fixed_windows(const WholeWindows& w, double& sum) {
    const size_t ahead = 2 * w.half + 1;
    constexpr size_t STRETCH = 1024;
    int32_t leaving[STRETCH], entering[STRETCH];
    double sums[STRETCH];
    size_t from = 0;
    for (; from < w.count; from += STRETCH) {
        const size_t m = std::min(STRETCH, w.count - from);
        const float* v = w.v + from;
        const double s = sum / UNIT;
        // Each step moves the sum by less than two values of 2^31 units.
        const double reach = std::fabs(s) + 4.0 * static_cast<double>(m + 1) * 0x1p31;
        if (!(reach < 0x1p53) || s != std::trunc(s) || !to_units(v, m, leaving) || !to_units(v + ahead, m, entering))
            break;
        // The sums one after the other, then the divisions side by side.
        auto total = static_cast<int64_t>(s);
        for (size_t i = 0; i < m; ++i) {
            sums[i] = static_cast<double>(total);
            total += static_cast<int64_t>(entering[i]) - leaving[i];
        }
        float* o = w.out + from;
        for (size_t i = 0; i < m; ++i)
            o[i] = static_cast<float>(static_cast<double>(v[i + w.half]) - sums[i] * UNIT / w.width);
        sum = static_cast<double>(total) * UNIT;
    }
    return std::min(from, w.count);
}

size_t fixed_windows_narrow(const WholeWindows& w, double& sum) { return fixed_windows<false>(w, sum); }
WIDE_LANES size_t fixed_windows_wide(const WholeWindows& w, double& sum) { return fixed_windows<true>(w, sum); }
WIDEST_LANES size_t fixed_windows_widest(const WholeWindows& w, double& sum) { return fixed_windows<true>(w, sum); }

}  // namespace

void DcRemoval::flow(std::span<const float> in, std::vector<float>& out) {
    if (off_) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    held_.insert(held_.end(), in.begin(), in.end());
    seen_ += in.size();
    emit(out, false);
}

void DcRemoval::drain(std::vector<float>& out) {
    if (!off_) emit(out, true);
}

// A running sum over the originals of [i - half, i + half]: the same
// additions in the same order whatever the blocks, so the result does not
// depend on how the recording was cut into them.
void DcRemoval::emit(std::vector<float>& out, bool at_end) {
    const uint64_t n = seen_, half = half_;
    if (!summed_) {
        if (n < half + 1 && !at_end) return;
        for (uint64_t j = 0; j < std::min<uint64_t>(n, half + 1); ++j) sum_ += held_[j];
        summed_ = true;
    }
    // Sample i needs the original i + half + 1 (or the end to be known).
    const uint64_t until = at_end ? n : (n > half + 1 ? n - half - 1 : 0);
    if (until <= next_) return;
    const size_t at = out.size();
    out.resize(at + (until - next_));
    // o[k] and h[k] for sample k: relative to the first given out, the first held.
    float* const o0 = out.data() + at;
    const float* const h0 = held_.data();
    const uint64_t o_base = next_, h_base = base_;
    auto o = [&](uint64_t k) -> float& { return o0[k - o_base]; };
    auto h = [&](uint64_t k) { return h0[k - h_base]; };
    double sum = sum_;
    uint64_t i = next_;
    // Where the window is whole and the end is still ahead, the same steps
    // without the checks.
    const uint64_t whole_from = std::max(i, half), whole_until = std::min(until, n > half + 1 ? n - half - 1 : 0);
    auto edge = [&](uint64_t k) {
        const uint64_t lo = k >= half ? k - half : 0;
        const uint64_t hi = std::min(n - 1, k + half);
        o(k) = static_cast<float>(h(k) - sum / static_cast<double>(hi - lo + 1));
        if (k + half + 1 < n) sum += h(k + half + 1);
        if (k >= half) sum -= h(k - half);
    };
    for (; i < std::min(until, whole_from); ++i) edge(i);
    const auto width = static_cast<double>(2 * half + 1);
    if (i < whole_until) {
        const size_t count = static_cast<size_t>(whole_until - i);
        const WholeWindows w{&h0[i - half - h_base], count, static_cast<size_t>(half), width, &o(i)};
        i += widest_lanes() ? fixed_windows_widest(w, sum) : wide_lanes() ? fixed_windows_wide(w, sum) : fixed_windows_narrow(w, sum);
    }
    for (; i < whole_until; ++i) {
        o(i) = static_cast<float>(h(i) - sum / width);
        sum += h(i + half + 1);
        sum -= h(i - half);
    }
    for (; i < until; ++i) edge(i);
    sum_ = sum;
    next_ = until;
    // Keep the originals from next - half on.
    const uint64_t keep_from = next_ > half ? next_ - half : 0;
    if (keep_from > base_ + 65536 || at_end) {
        const uint64_t drop = std::min<uint64_t>(keep_from - base_, held_.size());
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
}

}  // namespace tarnu::audio
