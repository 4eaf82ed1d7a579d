#include "audio/cells/cell_match.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/filters/wide_lanes.hpp"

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

}  // namespace tarnu::audio::cells
