#include "audio/input/polyphase.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>

#include "audio/filters/wide_lanes.hpp"

namespace tarnu::audio {

namespace {

// Beyond these a table of taps for every phase grows large; such odd rate
// pairs go to the general resampler.
constexpr int64_t MAX_UP = 2048;
constexpr int64_t MAX_DOWN = 8192;
// A longer filter is no faster than soxr's, whose stages share the work.
constexpr int MAX_TAPS = 64;

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

}  // namespace

std::optional<PolyphaseDesign> design_polyphase(double from, double to, const ToneBand& band) {
    if (from <= 0 || to <= 0 || from != std::floor(from) || to != std::floor(to) || from > 1e7 || to > 1e7) return {};
    const auto f = static_cast<int64_t>(from), t = static_cast<int64_t>(to);
    const int64_t g = std::gcd(f, t);
    PolyphaseDesign d;
    d.up = t / g;
    d.down = f / g;
    if (d.up > MAX_UP || d.down > MAX_DOWN) return {};
    // Both come from within fold_hz of the slower rate: going down, what
    // folds about the output rate to below fold_hz; going up, the mirror
    // images (about the input rate) of what lies below it.
    const double slower = std::min(from, to);
    d.stop_hz = slower - band.fold_hz;
    if (band.pass_hz >= slower / 2 || d.stop_hz <= band.pass_hz) return {};
    d.cutoff_hz = (band.pass_hz + d.stop_hz) / 2;
    // Kaiser's formulas for the window's shape and the filter's length (in
    // inputs) for a stop band `stop_db` down over a transition band that
    // wide.
    const double a = band.stop_db;
    d.beta = a > 50 ? 0.1102 * (a - 8.7) : a > 21 ? 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21) : 0.0;
    const double width = 2 * std::numbers::pi * (d.stop_hz - band.pass_hz) / from;
    const double length = (a - 7.95) / (2.285 * width);
    if (!(length < MAX_TAPS)) return {};
    d.taps = 2 * std::max(1, static_cast<int>(std::ceil(length / 2)));

    const double half = d.taps / 2.0, i0_beta = bessel_i0(d.beta), scale = 2 * d.cutoff_hz / from;
    d.coef.resize(static_cast<size_t>(d.up * d.taps));
    d.first.resize(static_cast<size_t>(d.up));
    std::vector<double> h(static_cast<size_t>(d.taps));
    for (int64_t m = 0; m < d.up; ++m) {
        d.first[static_cast<size_t>(m)] = m * d.down / d.up;
        const double frac = static_cast<double>(m * d.down % d.up) / static_cast<double>(d.up);
        double sum = 0;
        for (int k = 0; k < d.taps; ++k) {
            // From the input taken by tap k to the output's moment, in inputs.
            const double at = frac + (half - 1) - k;
            const double u = at / half;
            const double window = std::abs(u) >= 1 ? 0.0 : bessel_i0(d.beta * std::sqrt(1 - u * u)) / i0_beta;
            h[static_cast<size_t>(k)] = scale * sinc(scale * at) * window;
            sum += h[static_cast<size_t>(k)];
        }
        // Every phase passes a steady level unchanged.
        for (int k = 0; k < d.taps; ++k) d.coef[static_cast<size_t>(m * d.taps + k)] = static_cast<float>(h[static_cast<size_t>(k)] / sum);
    }
    return d;
}

bool Polyphase::suits(double from, double to, const ToneBand& band) { return design_polyphase(from, to, band).has_value(); }

void Polyphase::start(double rate) {
    Stage::start(rate);
    std::optional<PolyphaseDesign> d = design_polyphase(rate, to_, band_);
    if (!d) throw std::invalid_argument("no short resampling filter suits " + std::to_string(rate) + " to " + std::to_string(to_));
    d_ = std::move(*d);
    rows_ = static_cast<size_t>(d_.first.back()) + static_cast<size_t>(d_.taps);
    held_.assign(static_cast<size_t>(d_.taps / 2 - 1), 0.0f);
    across_.assign(rows_ * LANES, 0.0f);
    made_.assign(static_cast<size_t>(d_.up) * LANES, 0.0f);
    sums_.assign(static_cast<size_t>(d_.up) * LANES, 0.0f);
    taken_ = given_ = 0;
}

// The same loops compiled twice: for any x86-64, and for processors with
// AVX, whose vectors hold eight floats. Neither fuses a multiply and an
// add, and every output is summed tap by tap in the same order, so both
// give the same samples.
void Polyphase::batch_narrow(size_t at) { batch_lanes(at); }
WIDE_LANES void Polyphase::batch_wide(size_t at) { batch_lanes(at); }

namespace {

using F4 = float __attribute__((vector_size(16)));

F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store4(float* p, const F4& v) { std::memcpy(p, &v, sizeof v); }

// Rows a, b, c, d become columns.
void transpose4(F4& a, F4& b, F4& c, F4& d) {
    const F4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F4 cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

// to[j * to_stride + i] = from[i * from_stride + j] for the `rows` rows and
// `cols` columns (a multiple of four) of `from`, four by four.
void transpose(const float* from, size_t from_stride, float* to, size_t to_stride, size_t rows, size_t cols) {
    const size_t rows4 = rows / 4 * 4;
    for (size_t i = 0; i < rows4; i += 4)
        for (size_t j = 0; j < cols; j += 4) {
            F4 a = load4(from + i * from_stride + j), b = load4(from + (i + 1) * from_stride + j),
               c = load4(from + (i + 2) * from_stride + j), d = load4(from + (i + 3) * from_stride + j);
            transpose4(a, b, c, d);
            store4(to + j * to_stride + i, a);
            store4(to + (j + 1) * to_stride + i, b);
            store4(to + (j + 2) * to_stride + i, c);
            store4(to + (j + 3) * to_stride + i, d);
        }
    for (size_t i = rows4; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) to[j * to_stride + i] = from[i * from_stride + j];
}

}  // namespace

void Polyphase::batch_lanes(size_t at) {
    const auto down = static_cast<size_t>(d_.down), up = static_cast<size_t>(d_.up), taps = static_cast<size_t>(d_.taps);
    // Cycle c's inputs become column c of `across`: row i holds input i of
    // every cycle.
    transpose(held_.data() + at, down, across_.data(), LANES, LANES, rows_ / 4 * 4);
    for (size_t c = 0; c < LANES; ++c)
        for (size_t i = rows_ / 4 * 4; i < rows_; ++i) across_[i * LANES + c] = held_[at + c * down + i];
    const float* across = across_.data();
    const float* coef = d_.coef.data();
    float* sums = sums_.data();
    for (size_t m = 0; m < up; ++m) {
        float acc[LANES] = {};
        const float* h = coef + m * taps;
        const float* x = across + static_cast<size_t>(d_.first[m]) * LANES;
        for (size_t k = 0; k < taps; ++k) {
            const float hk = h[k];
            const float* row = x + k * LANES;
            for (size_t c = 0; c < LANES; ++c) acc[c] += hk * row[c];
        }
        std::memcpy(sums + m * LANES, acc, sizeof acc);
    }
    // Row m of `sums` holds output m of every cycle: in order, cycle by cycle.
    transpose(sums, LANES, made_.data(), up, up, LANES);
}

void Polyphase::batch(size_t at, size_t count, std::vector<float>& out) {
    if (lanes_ == Lanes::Best && wide_lanes()) batch_wide(at);
    else batch_narrow(at);
    out.insert(out.end(), made_.begin(), made_.begin() + static_cast<std::ptrdiff_t>(count));
    given_ += count;
}

void Polyphase::flow(std::span<const float> in, std::vector<float>& out) {
    held_.insert(held_.end(), in.begin(), in.end());
    taken_ += in.size();
    const auto down = static_cast<size_t>(d_.down);
    const size_t span = (LANES - 1) * down + rows_;
    size_t at = 0;
    for (; held_.size() - at >= span; at += LANES * down) batch(at, static_cast<size_t>(d_.up) * LANES, out);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Polyphase::drain(std::vector<float>& out) {
    // As many outputs as the input's length at the new rate, rounded; the
    // input beyond its end is silence.
    const auto up = static_cast<uint64_t>(d_.up), down = static_cast<uint64_t>(d_.down);
    const uint64_t total = (taken_ * up + down / 2) / down;
    const size_t span = (LANES - 1) * static_cast<size_t>(down) + rows_;
    size_t at = 0;
    while (given_ < total) {
        if (held_.size() - at < span) held_.resize(at + span, 0.0f);
        batch(at, static_cast<size_t>(std::min<uint64_t>(total - given_, up * LANES)), out);
        at += LANES * static_cast<size_t>(down);
    }
    held_.clear();
}

}  // namespace tarnu::audio
