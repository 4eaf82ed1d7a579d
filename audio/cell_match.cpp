#include "audio/cell_match.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/wide_lanes.hpp"

namespace tarnu::audio::cells {

namespace {

using FloatLanes = float __attribute__((vector_size(16)));

// The quotient everywhere, kept where there is a level, four samples at a
// time.
void normalise_lanes(const float* x, const float* level, float* y, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        FloatLanes a, l;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&l, level + i, sizeof l);
        const FloatLanes q = a / l, zero = {0.0f, 0.0f, 0.0f, 0.0f};
        const FloatLanes out = l > zero ? q : zero;
        std::memcpy(y + i, &out, sizeof out);
    }
    for (; i < n; ++i) y[i] = level[i] > 0 ? x[i] / level[i] : 0.0f;
}

WIDE_LANES void normalise_wide(const float* x, const float* level, float* y, size_t n) { normalise_lanes(x, level, y, n); }

}  // namespace

void normalise(const std::vector<float>& x, const std::vector<float>& level, std::vector<float>& y) {
    y.resize(x.size());
    if (wide_lanes()) normalise_wide(x.data(), level.data(), y.data(), x.size());
    else normalise_lanes(x.data(), level.data(), y.data(), x.size());
}

namespace {

// The match at `n` where some taps fall outside the signal.
float match_at_edge(const std::vector<float>& y, const std::vector<double>& shape, long reach, double energy, long n) {
    double c = 0;
    for (size_t i = 0; i < shape.size(); ++i) c += shape[i] * at(y, n - reach + static_cast<long>(i));
    return static_cast<float>(c / energy);
}

// The match at outputs [from, to), all of whose taps fall inside. A block
// of the signal is turned to doubles once; then sixteen outputs at a time
// are held in vectors while the taps run over them, so that every output's
// sum still runs over the taps in order while the outputs go side by side.
void match_inside(const float* y, const double* shape, size_t taps, size_t reach, double energy, size_t from, size_t to,
                  float* match) {
    using Lanes = double __attribute__((vector_size(32)));
    using FloatLanes = float __attribute__((vector_size(16)));
    constexpr size_t BLOCK = 256, GROUP = 16, MOST_TAPS = 64;
    if (taps > MOST_TAPS) {
        for (size_t n = from; n < to; ++n) {
            double sum = 0;
            for (size_t i = 0; i < taps; ++i) sum += shape[i] * static_cast<double>(y[n - reach + i]);
            match[n] = static_cast<float>(sum / energy);
        }
        return;
    }
    double signal[BLOCK + MOST_TAPS];
    const Lanes e = {energy, energy, energy, energy};
    for (size_t n0 = from; n0 < to; n0 += BLOCK) {
        const size_t len = std::min(BLOCK, to - n0);
        const float* p = y + n0 - reach;
        for (size_t j = 0; j < len + taps - 1; ++j) signal[j] = static_cast<double>(p[j]);
        size_t j0 = 0;
        for (; j0 + GROUP <= len; j0 += GROUP) {
            Lanes a = {0.0, 0.0, 0.0, 0.0}, b = a, c = a, d = a;
            for (size_t i = 0; i < taps; ++i) {
                const double s = shape[i];
                const Lanes k = {s, s, s, s};
                Lanes v0, v1, v2, v3;
                std::memcpy(&v0, signal + j0 + i, sizeof v0);
                std::memcpy(&v1, signal + j0 + i + 4, sizeof v1);
                std::memcpy(&v2, signal + j0 + i + 8, sizeof v2);
                std::memcpy(&v3, signal + j0 + i + 12, sizeof v3);
                a += k * v0;
                b += k * v1;
                c += k * v2;
                d += k * v3;
            }
            const FloatLanes qa = __builtin_convertvector(a / e, FloatLanes), qb = __builtin_convertvector(b / e, FloatLanes),
                             qc = __builtin_convertvector(c / e, FloatLanes), qd = __builtin_convertvector(d / e, FloatLanes);
            float* out = match + n0 + j0;
            std::memcpy(out, &qa, sizeof qa);
            std::memcpy(out + 4, &qb, sizeof qb);
            std::memcpy(out + 8, &qc, sizeof qc);
            std::memcpy(out + 12, &qd, sizeof qd);
        }
        for (; j0 < len; ++j0) {
            double sum = 0;
            for (size_t i = 0; i < taps; ++i) sum += shape[i] * signal[j0 + i];
            match[n0 + j0] = static_cast<float>(sum / energy);
        }
    }
}

WIDE_LANES void match_inside_wide(const float* y, const double* shape, size_t taps, size_t reach, double energy,
                                  size_t from, size_t to, float* match) {
    match_inside(y, shape, taps, reach, energy, from, to, match);
}

}  // namespace

void change_match(const std::vector<float>& y, const std::vector<double>& changes, double half_bit,
                  std::vector<float>& match) {
    const long reach = static_cast<long>(half_bit / 2);
    const size_t taps = static_cast<size_t>(2 * reach + 1);
    std::vector<double> shape(taps, 0.0);
    const auto size = static_cast<long>(y.size());
    for (double c : changes) {
        const long t = nearest(c);
        const double dir = at(y, static_cast<long>(std::ceil(c))) >= 0 ? 1.0 : -1.0;
        if (t - reach >= 0 && t + reach < size) {
            const float* p = y.data() + (t - reach);
            for (size_t k = 0; k < taps; ++k) shape[k] += dir * static_cast<double>(p[k]);
        } else {
            for (size_t k = 0; k < taps; ++k) shape[k] += dir * at(y, t - reach + static_cast<long>(k));
        }
    }
    double energy = 0;
    for (double& v : shape) {
        v /= static_cast<double>(std::max<size_t>(1, changes.size()));
        energy += v * v;
    }
    if (energy <= 0) {
        match.assign(y.size(), 0.0f);
        return;
    }
    match.resize(y.size());
    const long from = std::min(reach, size), to = std::max(from, size - reach);
    for (long n = 0; n < from; ++n) match[static_cast<size_t>(n)] = match_at_edge(y, shape, reach, energy, n);
    const auto r = static_cast<size_t>(reach);
    if (wide_lanes())
        match_inside_wide(y.data(), shape.data(), taps, r, energy, static_cast<size_t>(from), static_cast<size_t>(to),
                          match.data());
    else
        match_inside(y.data(), shape.data(), taps, r, energy, static_cast<size_t>(from), static_cast<size_t>(to),
                     match.data());
    for (long n = to; n < size; ++n) match[static_cast<size_t>(n)] = match_at_edge(y, shape, reach, energy, n);
}

// The point of the match's strongest value within `look` of `c`: `c`
// itself unless another is stronger, else the first of the strongest; and
// that value. The clock waits on this at every point, so the strongest is
// found by a tree of maxima and its place by comparisons side by side,
// rather than in one chain through the window; a NaN would make the order
// matter, and takes the chain.
namespace {

struct Strongest {
    long at;
    float value;
};

// Sixteen lanes over the window, those beyond it 0 (a value never stronger
// than the window's own, and never first among equals).
constexpr size_t LANES = 16;

Strongest strongest_near(const std::vector<float>& match, long c, long look) {
    const auto len = static_cast<size_t>(2 * look + 1);
    if (c - look >= 0 && static_cast<size_t>(c - look) + LANES <= match.size() && len <= LANES) {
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
        std::array<float, LANES> v;
        for (size_t j = 0; j < LANES; ++j) v[j] = j < len ? std::fabs(m[j]) : 0.0f;
        bool odd = false;
        for (size_t j = 0; j < LANES; ++j) odd |= v[j] != v[j];
        if (!odd) {
            const float strongest = *std::max_element(v.begin(), v.end());
            uint32_t equal = 0;
            for (size_t j = 0; j < LANES; ++j) equal |= static_cast<uint32_t>(v[j] == strongest) << j;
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

}  // namespace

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
constexpr double PULL = 0.3, LENGTH_PULL = 0.01;

std::vector<double> match_clock(const std::vector<float>& match, double from, double to, double nominal, double half,
                                std::vector<double>& halves) {
    std::vector<double> t{from};
    halves.assign(1, half);
    // About the points there will be, so that they seldom move.
    const double expect = std::max(0.0, (to - from) / half) * 1.25 + 16;
    if (expect < 1e8) {
        t.reserve(static_cast<size_t>(expect));
        halves.reserve(static_cast<size_t>(expect));
    }
    double now = from;
    const long look = static_cast<long>(nominal / 3);
    while (now + half <= to + nominal / 2) {
        now += half;
        const long c = nearest(now);
        const Strongest best = strongest_near(match, c, look);
        // Pulled or not as the match says, chosen without a branch (the
        // match decides it at every point).
        const bool pull = best.value > 0.5f;
        const double err = static_cast<double>(best.at - c) + (c - now);
        const double pulled = now + PULL * err;
        // Noise alone can pull the length anywhere (a clock that shrinks
        // to nothing never ends): it stays within half and twice the
        // nominal length, beyond any tape's speed.
        const double longer = std::clamp(half + LENGTH_PULL * err, nominal / 2, 2 * nominal);
        now = pull ? pulled : now;
        half = pull ? longer : half;
        t.push_back(now);
        halves.push_back(half);
    }
    return t;
}

}  // namespace tarnu::audio::cells
