#include "archive/evidence.hpp"

#include <algorithm>
#include <cmath>

#include "archive/bit_trust.hpp"
#include "archive/run_placement.hpp"

namespace tarnu::archive {

bool Backing::covered() const {
    return std::all_of(agreed.begin(), agreed.end(), [](bool b) { return b; });
}

RecordBits record_bits_of(const std::array<uint8_t, 64>& data) {
    RecordBits bits{};
    unsigned sum = 0;
    for (int k = 0; k < 65; ++k) {
        const unsigned v = k < 64 ? data[static_cast<size_t>(k)] : (sum & 0xFFu);
        if (k < 64) sum += v;
        for (int i = 0; i < 8; ++i) bits[static_cast<size_t>(8 * k + i)] = static_cast<uint8_t>((v >> (7 - i)) & 1u);
    }
    return bits;
}

namespace {

// Bits at either end of a run that follows or comes before damage, which
// are not counted against a candidate: a reading finds its footing again
// over a few cells after a dropout, and its cell decisions, which weigh a
// whole cell and its neighbours, may decide a bit or two there surely and
// wrongly (seen with two readings of one dropout: the careful reading's
// sure bits right at the dropout's edges differed from the record).
constexpr int EDGE_BITS = 8;

// Disagreements of run bits laid at `at`: with the candidate inside the
// record, with the zero gap after it; the bits at the run's damaged ends
// are left out.
int mismatches(const RecordBits& candidate, std::span<const SoftBit> bits, const TrustedRun& run, int at, bool clean_start,
               int& compared) {
    int wrong = 0;
    compared = 0;
    const int from = clean_start ? 0 : std::min(EDGE_BITS, run.size() / 4);
    const int to = run.size() - std::min(EDGE_BITS, run.size() / 4);
    for (int k = from; k < to; ++k) {
        const int index = at + k;
        if (index < 0) continue;
        if (index >= SPAN_BITS) break;
        const uint8_t want = index < RECORD_BITS ? candidate[static_cast<size_t>(index)] : 0;
        ++compared;
        wrong += bits[static_cast<size_t>(run.begin + k)].bit != want;
    }
    return wrong;
}

}  // namespace

void back_with(const RecordBits& candidate, const CopyBits& copy, bool failed, Backing& backing) {
    const CopyTrust trust = judge_copy(copy.bits, {}, copy.bit_length);
    if (!(trust.bit_length > 0)) return;
    // A copy that fails its checksum with every bit of it sure hides where
    // it went wrong: its sure bits say nothing.
    if (failed && copy.from_mark && !trust.runs.empty() && trust.runs.front().begin == 0 &&
        trust.runs.front().size() >= RECORD_BITS)
        return;
    const PlacementModel model;
    for (const TrustedRun& run : trust.runs) {
        const double expected =
            static_cast<double>(copy.bits[static_cast<size_t>(run.begin)].position - copy.start) / trust.bit_length - 1.0;
        int lo = 0, hi = 0;
        if (!(copy.from_mark && run.begin == 0)) {
            double spread = model.timing_spread + model.timing_spread_per_bit * std::fabs(expected);
            if (!copy.from_mark) spread = std::hypot(spread, model.lost_mark_spread);
            const double reach = std::max(1.0, std::ceil(3 * spread));
            lo = static_cast<int>(std::floor(expected - reach));
            hi = static_cast<int>(std::ceil(expected + reach));
        }
        if (lo >= SPAN_BITS || hi + run.size() <= 0) continue;
        int best_at = lo, best_wrong = -1, best_compared = 0;
        for (int at = lo; at <= hi; ++at) {
            int compared = 0;
            const int wrong = mismatches(candidate, copy.bits, run, at, copy.from_mark && run.begin == 0, compared);
            if (compared == 0) continue;
            if (best_wrong < 0 || wrong < best_wrong) best_at = at, best_wrong = wrong, best_compared = compared;
        }
        if (best_wrong < 0) continue;
        backing.compared += best_compared;
        backing.disagree += best_wrong;
        if (best_wrong > 0) continue;
        for (int k = 0; k < run.size(); ++k) {
            const int index = best_at + k;
            if (index >= 0 && index < RECORD_BITS) backing.agreed[static_cast<size_t>(index)] = true;
        }
    }
}

void back_with_own(const CopyBits& own, Backing& backing) {
    const CopyTrust trust = judge_copy(own.bits, {}, own.bit_length);
    for (const TrustedRun& run : trust.runs)
        for (int i = run.begin; i < run.end && i < RECORD_BITS; ++i) backing.agreed[static_cast<size_t>(i)] = true;
}

}  // namespace tarnu::archive
