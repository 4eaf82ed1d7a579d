#include "audio/filters/band_energy.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/input/channel.hpp"
#include "audio/filters/wide_lanes.hpp"

namespace tarnu::audio {

namespace {

// Adds the squares of `n` samples of each of C channels to their energies,
// each channel in order; the channels side by side, in locals, so that
// every sum waits on its own addition only.
template <size_t C>
void add_squares_of(const std::vector<std::vector<double>>& y, size_t n, std::vector<double>& energy) {
    double e[C];
    const double* ys[C];
    for (size_t c = 0; c < C; ++c) {
        e[c] = energy[c];
        ys[c] = y[c].data();
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < C; ++c) e[c] += ys[c][i] * ys[c][i];
    for (size_t c = 0; c < C; ++c) energy[c] = e[c];
}

}  // namespace

Biquad BandEnergy::band(double rate) { return Biquad::bandpass(1000.0, rate, 0.5); }

BandEnergy::BandEnergy(int channels, double rate, size_t warm_up)
    : band_(band(rate)), channels_(static_cast<size_t>(std::max(1, channels))), warm_(warm_up),
      x_(channels_), y_(channels_), carried_(channels_), energy_(channels_, 0.0) {
    if (warm_ == 0) {
        // The start from rest shrinks to 2^-120 of the state, far below what
        // a double resolves; as long again lets the last-bit differences
        // that rounding leaves behind die out too.
        const double r = band_.pole_radius();
        const double steps = r > 0 && r < 1 ? 240 * std::log(2.0) / -std::log(r) : 1e9;
        warm_ = static_cast<size_t>(std::clamp(steps, 64.0, 1e9));
    }
    // A long warm-up for every chunk would cost more than it saves.
    side_by_side_ = channels_ <= MAX_SIDE_BY_SIDE && warm_ <= CHUNK / 4;
    const size_t held = side_by_side_ ? SEGMENT : CHUNK;
    for (size_t c = 0; c < channels_; ++c) {
        x_[c].resize(held);
        y_[c].resize(held);
    }
}

void BandEnergy::take(const float* frames, size_t count) {
    const size_t held = side_by_side_ ? SEGMENT : CHUNK;
    while (count > 0) {
        const size_t n = std::min(count, held - held_);
        for (size_t c = 0; c < channels_; ++c) {
            float* x = x_[c].data() + held_;
            const float* in = frames + c;
            for (size_t i = 0; i < n; ++i) x[i] = tamed(in[i * channels_]);
        }
        frames += n * channels_;
        count -= n;
        held_ += n;
        if (held_ == held) {
            if (side_by_side_) segment();
            else finish();
        }
    }
}

std::vector<double> BandEnergy::energies() {
    finish();
    return energy_;
}

void BandEnergy::run_alone(size_t c, size_t k, size_t from, size_t to, State& s) {
    Biquad::Bank<1> f(band_);
    f.z1[0] = s.z1;
    f.z2[0] = s.z2;
    const float* x = x_[c].data() + k * CHUNK;
    double* y = y_[c].data() + k * CHUNK;
    double in[1], out[1];
    for (size_t t = from; t < to; ++t) {
        in[0] = x[t];
        f.step(in, out);
        y[t] = out[0];
    }
    s = {f.z1[0], f.z2[0]};
}

// The same loop compiled twice: for any x86-64, and for processors with
// AVX. Both round every operation alike (neither fuses a multiply and an
// add), so they give the same samples.
template <size_t N>
void BandEnergy::lanes_narrow(size_t c, State (&warmed)[N], State (&ended)[N]) { lanes<N>(c, warmed, ended); }
template <size_t N>
WIDE_LANES void BandEnergy::lanes_wide(size_t c, State (&warmed)[N], State (&ended)[N]) { lanes<N>(c, warmed, ended); }

// Every chunk but the first warms up from rest on the end of the chunk
// before it; the first goes on from the state carried. Each step computes
// as Biquad::step does, four lanes to a vector of the compiler's own.
template <size_t N>
void BandEnergy::lanes(size_t c, State (&warmed)[N], State (&ended)[N]) {
    static_assert(N % 4 == 0, "vectors of four lanes");
    constexpr size_t H = N / 4;
    using V = double __attribute__((vector_size(32)));
    const Biquad::Bank<1> f(band_);
    const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    const float* x = x_[c].data();
    double* y = y_[c].data();
    V z1[H] = {}, z2[H] = {}, o[H];
    auto step = [&](const V& v, size_t h) {
        o[h] = b0 * v + z1[h];
        z1[h] = b1 * v - a1 * o[h] + z2[h];
        z2[h] = b2 * v - a2 * o[h];
    };
    for (size_t t = CHUNK - warm_; t < CHUNK; ++t)
        for (size_t h = 0; h < H; ++h) {
            // Lane k warms up on the end of chunk k - 1; lane 0 on nothing.
            V v;
            for (size_t j = 0; j < 4; ++j) {
                const size_t k = 4 * h + j;
                v[j] = k == 0 ? 0.0 : static_cast<double>(x[(k - 1) * CHUNK + t]);
            }
            step(v, h);
        }
    for (size_t k = 0; k < N; ++k) warmed[k] = {z1[k / 4][k % 4], z2[k / 4][k % 4]};
    z1[0][0] = carried_[c].z1;
    z2[0][0] = carried_[c].z2;
    for (size_t t = 0; t < CHUNK; ++t) {
        for (size_t h = 0; h < H; ++h) {
            V v;
            for (size_t j = 0; j < 4; ++j) v[j] = static_cast<double>(x[(4 * h + j) * CHUNK + t]);
            step(v, h);
        }
        for (size_t k = 0; k < N; ++k) y[k * CHUNK + t] = o[k / 4][k % 4];
    }
    for (size_t k = 0; k < N; ++k) ended[k] = {z1[k / 4][k % 4], z2[k / 4][k % 4]};
}

void BandEnergy::segment() {
    for (size_t c = 0; c < channels_; ++c) {
        State warmed[LANES], ended[LANES];
        if (wide_lanes()) lanes_wide<LANES>(c, warmed, ended);
        else lanes_narrow<LANES>(c, warmed, ended);
        // Where a chunk's warmed-up start is not exactly where the chunk
        // before it ended, it is filtered again from there.
        State truth = ended[0];
        for (size_t k = 1; k < LANES; ++k) {
            if (std::memcmp(&warmed[k], &truth, sizeof truth) == 0) truth = ended[k];
            else run_alone(c, k, 0, CHUNK, truth);
        }
        carried_[c] = truth;
    }
    add_squares(SEGMENT);
    held_ = 0;
}

void BandEnergy::finish() {
    for (size_t c = 0; c < channels_; ++c) run_alone(c, 0, 0, held_, carried_[c]);
    add_squares(held_);
    held_ = 0;
}

double BandEnergy::cross(size_t a, size_t b) const {
    if (cross_.empty() || a == b || a >= channels_ || b >= channels_) return 0;
    return cross_[std::min(a, b) * channels_ + std::max(a, b)];
}

void BandEnergy::add_squares(size_t n) {
    // Apart from the energies, whose sums stay those of one run.
    if (channels_ > 1 && channels_ <= MAX_SIDE_BY_SIDE) {
        cross_.resize(channels_ * channels_, 0.0);
        for (size_t a = 0; a < channels_; ++a)
            for (size_t b = a + 1; b < channels_; ++b) {
                double sum = cross_[a * channels_ + b];
                const double *ya = y_[a].data(), *yb = y_[b].data();
                for (size_t i = 0; i < n; ++i) sum += ya[i] * yb[i];
                cross_[a * channels_ + b] = sum;
            }
    }
    switch (channels_) {
    case 1: add_squares_of<1>(y_, n, energy_); break;
    case 2: add_squares_of<2>(y_, n, energy_); break;
    default:
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < channels_; ++c) energy_[c] += y_[c][i] * y_[c][i];
    }
}

}  // namespace tarnu::audio
