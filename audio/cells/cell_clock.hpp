// The half-bit clock of the cell decisions, following the peaks of the
// signal's match with a level change (audio/cell_match.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/cells/cell_match.hpp"

namespace tarnu::audio::cells {

// The point of the match's strongest value within `look` of `c`: `c`
// itself unless another is stronger, else the first of the strongest; and
// that value. The clock waits on this at every point, so the strongest is
// found by a tree of maxima and its place by comparisons side by side,
// rather than in one chain through the window; a NaN would make the order
// matter, and takes the chain.
struct Strongest {
    long at;
    float value;
};

// Sixteen lanes over the window, those beyond it 0 (a value never stronger
// than the window's own, and never first among equals).
inline constexpr size_t WINDOW_LANES = 16;

inline Strongest strongest_near(const std::vector<float>& match, long c, long look) {
    const auto len = static_cast<size_t>(2 * look + 1);
    if (c - look >= 0 && static_cast<size_t>(c - look) + WINDOW_LANES <= match.size() && len <= WINDOW_LANES) {
        const float* m = match.data() + (c - look);
#if defined(__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 v[4];
        for (size_t q = 0; q < 4; ++q) {
            const int from = static_cast<int>(len) - static_cast<int>(4 * q);
            // Lane j of this quarter is in the window when j < from.
            const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
            const __m128 inside = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(from), lane));
            v[q] = _mm_and_ps(_mm_and_ps(_mm_loadu_ps(m + 4 * q), magnitude), inside);
        }
        const __m128 odd = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(v[0], v[0]), _mm_cmpunord_ps(v[1], v[1])),
                                     _mm_or_ps(_mm_cmpunord_ps(v[2], v[2]), _mm_cmpunord_ps(v[3], v[3])));
        if (_mm_movemask_ps(odd) == 0) {
            __m128 top = _mm_max_ps(_mm_max_ps(v[0], v[1]), _mm_max_ps(v[2], v[3]));
            top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
            top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 0, 1)));
            const auto equal = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpeq_ps(v[0], top)) |
                                                     _mm_movemask_ps(_mm_cmpeq_ps(v[1], top)) << 4 |
                                                     _mm_movemask_ps(_mm_cmpeq_ps(v[2], top)) << 8 |
                                                     _mm_movemask_ps(_mm_cmpeq_ps(v[3], top)) << 12);
            const float strongest = _mm_cvtss_f32(top);
            const long first = c - look + std::countr_zero(equal);
            const auto stronger = static_cast<long>(strongest > std::fabs(m[look]));
            return {c + (first - c) * stronger, strongest};
        }
#else
        std::array<float, WINDOW_LANES> v;
        for (size_t j = 0; j < WINDOW_LANES; ++j) v[j] = j < len ? std::fabs(m[j]) : 0.0f;
        bool odd = false;
        for (size_t j = 0; j < WINDOW_LANES; ++j) odd |= v[j] != v[j];
        if (!odd) {
            const float strongest = *std::max_element(v.begin(), v.end());
            uint32_t equal = 0;
            for (size_t j = 0; j < WINDOW_LANES; ++j) equal |= static_cast<uint32_t>(v[j] == strongest) << j;
            const long first = c - look + std::countr_zero(equal);
            const auto stronger = static_cast<long>(strongest > v[static_cast<size_t>(look)]);
            return {c + (first - c) * stronger, strongest};
        }
#endif
    }
    long best = c;
    for (long n = c - look; n <= c + look; ++n)
        if (std::fabs(at(match, n)) > std::fabs(at(match, best))) best = n;
    return {best, std::fabs(at(match, best))};
}

// The nearest whole number to a point of the clock, halves away from
// zero (as nearest()), in fewer steps: the clock waits on it at every
// point. Below 2^51, adding and taking away 2^52 rounds to the nearest
// with halves to even, and a half rounded down is put right (a branch
// almost never taken, so nothing waits on it).
inline double nearest_point(double x) {
    if (!(x >= 0 && x < 0x1p51)) return static_cast<double>(nearest(x));
    double r = (x + 0x1p52) - 0x1p52;
    if (x - r == 0.5) r += 1;
    return r;
}

// The clock's points from the match itself: from one point the next is
// looked for a half bit on; where the match's strongest value within a
// third of a half bit of it is more than half a full change, the point is
// pulled towards it by a share of the difference, and the half-bit length
// by a smaller share. Changes that the threshold missed or added do not
// move the clock. The loop is critically damped or more (pull^2 >= 4 x
// length share) and follows speed changes of some tens of hertz (a change
// comes about 1,800 times a second: sqrt(0.01) x 1,800 / 2 pi = 29 Hz): wow
// is a few hertz at most, and each change's own timing error from noise
// and codecs is averaged over some ten changes.
inline constexpr double PULL = 0.3, LENGTH_PULL = 0.01;

// The clock's points from `from` to a half bit beyond `to`; `halves` gets
// the half-bit length at every point, and `point(t)` is called with every
// point as it is found (work that does not wait on the clock, which the
// processor does while the clock waits on itself).
template <typename Point>
std::vector<double> match_clock(const std::vector<float>& match, double from, double to, double nominal, double half,
                                std::vector<double>& halves, const Point& point) {
    std::vector<double> t{from};
    halves.assign(1, half);
    // About the points there will be, so that they seldom move.
    const double expect = std::max(0.0, (to - from) / half) * 1.25 + 16;
    if (expect < 1e8) {
        t.reserve(static_cast<size_t>(expect));
        halves.reserve(static_cast<size_t>(expect));
    }
    double now = from;
    point(now);
    const long look = static_cast<long>(nominal / 3);
    while (now + half <= to + nominal / 2) {
        now += half;
        const double point_at = nearest_point(now);
        const auto c = static_cast<long>(point_at);
        const Strongest best = strongest_near(match, c, look);
        // Pulled or not as the match says, chosen without a branch (the
        // match decides it at every point).
        const bool pull = best.value > 0.5f;
        const double err = static_cast<double>(best.at - c) + (point_at - now);
        const double pulled = now + PULL * err;
        // Noise alone can pull the length anywhere (a clock that shrinks
        // to nothing never ends): it stays within half and twice the
        // nominal length, beyond any tape's speed.
        const double longer = std::clamp(half + LENGTH_PULL * err, nominal / 2, 2 * nominal);
        now = pull ? pulled : now;
        half = pull ? longer : half;
        t.push_back(now);
        halves.push_back(half);
        point(now);
    }
    return t;
}

}  // namespace tarnu::audio::cells
