#include "archive/rebuild/bit_trust.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnu::archive {

namespace {

// The value below which the given fraction of `v` lies (v is reordered).
double quantile(std::vector<double>& v, double fraction) {
    if (v.empty()) return 0;
    const auto k = static_cast<size_t>(fraction * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// The copy's bit length: the usual distance between the closing samples of
// neighbouring bits.
double bit_length_of(std::span<const SoftBit> bits) {
    std::vector<double> steps;
    steps.reserve(bits.size());
    for (size_t i = 1; i < bits.size(); ++i)
        steps.push_back(static_cast<double>(bits[i].position - bits[i - 1].position));
    return quantile(steps, 0.5);
}

}  // namespace

CopyTrust judge_copy(std::span<const SoftBit> bits, const TrustRules& rules, double expected_bit_length) {
    CopyTrust out;
    // Too few bits to learn what the copy's undamaged bits look like.
    if (bits.size() < static_cast<size_t>(std::max(rules.min_run, 8))) return out;
    out.bit_length = bit_length_of(bits);
    if (expected_bit_length > 0 &&
        std::fabs(out.bit_length - expected_bit_length) > rules.length_tolerance * expected_bit_length)
        out.bit_length = expected_bit_length;
    if (!(out.bit_length > 0)) return out;

    std::vector<double> margins;
    margins.reserve(bits.size());
    for (const auto& b : bits) margins.push_back(std::isfinite(b.margin) ? b.margin : 0.0);
    const double typical = quantile(margins, 0.75);
    const double least_margin = rules.margin_fraction * typical;
    const double tolerance = rules.length_tolerance * out.bit_length;

    const size_t n = bits.size();
    std::vector<uint8_t> sure(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const auto& b = bits[i];
        const bool margin_ok = std::isfinite(b.margin) && b.margin > 0 && b.margin >= least_margin;
        const bool cell_ok = std::fabs(static_cast<double>(b.cell_length) - out.bit_length) <= tolerance;
        // The step from the bit before: a long one means cells went by
        // undecided or a bit was lost; a short one, a cell that was cut.
        const bool step_ok =
            i == 0 || std::fabs(static_cast<double>(b.position - bits[i - 1].position) - out.bit_length) <= tolerance;
        sure[i] = margin_ok && cell_ok && step_ok;
    }
    // Give up the guard bits next to every unsure bit.
    std::vector<uint8_t> trusted(sure);
    for (size_t i = 0; i < n; ++i) {
        if (sure[i]) continue;
        const size_t lo = i >= static_cast<size_t>(rules.guard) ? i - static_cast<size_t>(rules.guard) : 0;
        const size_t hi = std::min(n - 1, i + static_cast<size_t>(rules.guard));
        for (size_t k = lo; k <= hi; ++k) trusted[k] = 0;
    }
    for (size_t i = 0; i < n;) {
        if (!trusted[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && trusted[j]) ++j;
        if (j - i >= static_cast<size_t>(rules.min_run))
            out.runs.push_back({static_cast<int>(i), static_cast<int>(j)});
        i = j;
    }
    return out;
}

void split_run(CopyTrust& trust, size_t run, int at, const TrustRules& rules) {
    if (run >= trust.runs.size()) return;
    const TrustedRun whole = trust.runs[run];
    // Bits that follow a slip agree with the other copy by chance half the
    // time, so the slip may lie a guard's width before the first disagreement.
    const TrustedRun before{whole.begin, std::max(whole.begin, at - 1 - rules.guard)};
    const TrustedRun after{std::min(whole.end, at + 2), whole.end};
    trust.runs.erase(trust.runs.begin() + static_cast<std::ptrdiff_t>(run));
    auto where = trust.runs.begin() + static_cast<std::ptrdiff_t>(run);
    if (after.size() >= rules.min_run) where = trust.runs.insert(where, after);
    if (before.size() >= rules.min_run) trust.runs.insert(where, before);
}

}  // namespace tarnu::archive
