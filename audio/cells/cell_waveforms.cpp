#include "audio/cells/cell_waveforms.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/cells/cell_match.hpp"
#include "audio/cells/cell_trellis.hpp"
#include "audio/filters/wide_lanes.hpp"

namespace tarnu::audio::cells {

namespace {

// The samples of every stretch between two clock points, each with its
// place in a stretch of `width` samples: found once, then walked by the
// learning and by every kind of step the decisions weigh.
struct Stretches {
    std::vector<long> start;     // the first sample of stretch k (from point k to k + 1)
    std::vector<size_t> first;   // where its places begin in `place`; one more entry at the end
    std::vector<uint32_t> place;

    Stretches(const std::vector<double>& t, size_t width) {
        const size_t n = t.size() - 1;
        start.resize(n);
        first.resize(n + 1);
        first[0] = 0;
        // The samples n with t[k] <= n < t[k + 1] are those from ceil(t[k])
        // to before ceil(t[k + 1]).
        for (size_t k = 0; k < n; ++k) {
            start[k] = static_cast<long>(std::ceil(t[k]));
            const long end = std::max(start[k], static_cast<long>(std::ceil(t[k + 1])));
            first[k + 1] = first[k] + static_cast<size_t>(end - start[k]);
        }
        // Room for a group of lanes beyond the last stretch's places.
        place.resize(first[n] + LANES);
        if (width - 1 > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            places<false>(t, width);
            return;
        }
        if (wide_lanes()) places_wide(t, width);
        else places<true>(t, width);
    }
    size_t count(size_t k) const { return first[k + 1] - first[k]; }

    // A sample n's place is (n - t[k]) / (t[k + 1] - t[k]) x width, rounded
    // down, at most width - 1: four samples at a time (a group may run into
    // the next stretch's places, which that stretch then writes).
    static constexpr size_t LANES = 4;
    template <bool InLanes>
    void places(const std::vector<double>& t, size_t width) {
        using Doubles = double __attribute__((vector_size(32)));
        using Ints = int32_t __attribute__((vector_size(16)));
        const auto w = static_cast<double>(width);
        const auto last = static_cast<int32_t>(std::min<size_t>(width - 1, std::numeric_limits<int32_t>::max()));
        for (size_t k = 0; k + 1 < t.size(); ++k) {
            const double from = t[k], span = t[k + 1] - t[k];
            const size_t count = first[k + 1] - first[k];
            uint32_t* p = place.data() + first[k];
            if constexpr (InLanes) {
                // Whole numbers below 2^53 and their sums are exact in doubles.
                const auto s = static_cast<double>(start[k]);
                for (size_t j = 0; j < count; j += LANES) {
                    const double b = s + static_cast<double>(j);
                    const Doubles n = {b, b + 1, b + 2, b + 3};
                    const Doubles q = (n - from) / span * w, most = {w, w, w, w};
                    // A lane past the stretch's end may hold anything: at
                    // most width, it stays a number an int holds.
                    const Ints i = __builtin_convertvector(q < most ? q : most, Ints);
                    const Ints top = {last, last, last, last};
                    const Ints kept = i < top ? i : top;
                    std::memcpy(p + j, &kept, sizeof kept);
                }
            } else {
                for (size_t j = 0; j < count; ++j) {
                    const auto i = static_cast<size_t>((static_cast<double>(start[k] + static_cast<long>(j)) - from) / span * w);
                    p[j] = static_cast<uint32_t>(std::min(i, width - 1));
                }
            }
        }
    }
    WIDE_LANES void places_wide(const std::vector<double>& t, size_t width) { places<true>(t, width); }
    // The samples of stretch k, 0 outside `y`.
    template <typename F>
    void each(const std::vector<float>& y, size_t k, const F& f) const {
        const uint32_t* p = place.data() + first[k];
        const size_t c = count(k);
        const long s = start[k];
        if (s >= 0 && static_cast<size_t>(s) + c <= y.size()) {
            const float* v = y.data() + s;
            for (size_t j = 0; j < c; ++j) f(v[j], p[j]);
        } else {
            for (size_t j = 0; j < c; ++j) f(at(y, s + static_cast<long>(j)), p[j]);
        }
    }
};

// Mean waveforms of the stretch between two clock points, one for each kind
// of step (level in the stretch and decisions at its ends): a recording's
// rising and falling changes need not mirror each other.
struct Waveforms {
    std::array<std::vector<double>, KINDS> sum;
    std::array<std::vector<size_t>, KINDS> count;
    explicit Waveforms(size_t width) {
        for (size_t p = 0; p < KINDS; ++p) {
            sum[p].assign(width, 0.0);
            count[p].assign(width, 0);
        }
    }
    void add(const Waveforms& o) {
        for (size_t p = 0; p < KINDS; ++p)
            for (size_t i = 0; i < sum[p].size(); ++i) {
                sum[p][i] += o.sum[p][i];
                count[p][i] += o.count[p][i];
            }
    }
    // The means, every place's kinds side by side (`wave[i * KINDS + kind]`);
    // false when one of them has too few examples (two points in a row
    // without a change break the rules and have none).
    bool means(std::vector<double>& wave) const {
        const size_t width = sum[0].size();
        wave.assign(width * KINDS, 0.0);
        for (size_t p = 0; p < KINDS; ++p)
            for (size_t i = 0; (p & 3) != 0 && i < width; ++i) {
                if (count[p][i] < 16) return false;
                wave[i * KINDS + p] = sum[p][i] / static_cast<double>(count[p][i]);
            }
        return true;
    }
};

// Clock points per stretch of the recording whose waveforms are learnt
// together, and stretches on each side that count too: the waveforms follow
// a tape whose sound changes from file to file.
constexpr size_t BLOCK = 1024, AROUND = 2;

// The squared distance of the samples of stretch `k` from every kind's
// waveform, each summed over the samples in order: the eight kinds side by
// side in vectors, each lane its own sum.
using Lanes = double __attribute__((vector_size(32)));
static_assert(KINDS == 8);

void distances(const std::vector<float>& y, const Stretches& s, size_t k, const double* wave, Gains& d) {
    Lanes low = {0.0, 0.0, 0.0, 0.0}, high = low;
    s.each(y, k, [&](float v, uint32_t i) {
        Lanes w0, w1;
        std::memcpy(&w0, wave + i * KINDS, sizeof w0);
        std::memcpy(&w1, wave + i * KINDS + 4, sizeof w1);
        const auto x = static_cast<double>(v);
        const Lanes e0 = Lanes{x, x, x, x} - w0, e1 = Lanes{x, x, x, x} - w1;
        low += e0 * e0;
        high += e1 * e1;
    });
    std::memcpy(d.data(), &low, sizeof low);
    std::memcpy(d.data() + 4, &high, sizeof high);
}

WIDE_LANES void distances_wide(const std::vector<float>& y, const Stretches& s, size_t k, const double* wave, Gains& d) {
    distances(y, s, k, wave, d);
}

}  // namespace

// A waveform that spreads a change over the stretch next to it (band
// limits, a low-pass codec, ringing) is so expected rather than taken for
// noise. Where the waveforms have too few examples, the decisions are left
// as they are.
void waveform_decisions(const std::vector<float>& y, const std::vector<double>& times, std::vector<uint8_t>& change,
                        size_t width, int forced) {
    const size_t n = times.size();
    // A waveform of no samples has no places to learn.
    if (n < 2 || width == 0) return;
    const Stretches stretches(times, width);
    const size_t blocks = (n + BLOCK - 1) / BLOCK;
    std::vector<Waveforms> learnt(blocks, Waveforms(width));
    for (size_t k = 0; k + 1 < n; ++k) {
        const int level = (change[k] & 2) ? 1 : -1;
        const size_t pair = kind(level, change[k] & 1, change[k + 1] & 1);
        double* sum = learnt[k / BLOCK].sum[pair].data();
        size_t* count = learnt[k / BLOCK].count[pair].data();
        stretches.each(y, k, [&](float v, uint32_t i) {
            sum[i] += v;
            ++count[i];
        });
    }
    Waveforms all(width);
    for (const Waveforms& w : learnt) all.add(w);
    std::vector<double> overall;
    if (!all.means(overall)) return;
    // Where one kind is missing around a stretch (a leader has no 1 bits),
    // the whole run's waveforms stand in.
    std::vector<std::vector<double>> wave(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        Waveforms around(width);
        for (size_t c = b > AROUND ? b - AROUND : 0; c < std::min(blocks, b + AROUND + 1); ++c) around.add(learnt[c]);
        if (!around.means(wave[b])) wave[b] = overall;
    }
    const bool wide = wide_lanes();
    change = best_path(n, [&](size_t k, Gains& g) {
        if (k == 0) {
            g.fill(0.0);
            return;
        }
        const double* w = wave[(k - 1) / BLOCK].data();
        if (wide) distances_wide(y, stretches, k - 1, w, g);
        else distances(y, stretches, k - 1, w, g);
        for (double& v : g) v = -v;
    }, forced);
}

}  // namespace tarnu::audio::cells
