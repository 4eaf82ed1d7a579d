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

// A run is compared in pieces of this many bits, each at the shift of the
// piece before it unless the copy slipped there.
constexpr int PIECE_BITS = 32;
// Bits a copy may lose or gain in one hidden slip (a cell doubled or
// missed without a bit going unsure).
constexpr int MOST_SLIP = 4;
// Bits given up on either side of where a piece slipped.
constexpr int SLIP_GUARD = 3;
// A slip is taken only with this many disagreements at the old shift (and
// as many bits that the shift changes), and this many bits agreeing after
// it: a wrong candidate that passes its checksum differs from the tape in
// a few bits, a copy out of step with it in about half.
constexpr int MIN_SLIP_EVIDENCE = 8;
constexpr int MIN_SLIP_REST = 48;

// Compares bits [from, to) of a run, laid with its first bit at record
// index `at`, with the candidate (inside the record) and with the zero gap
// after it; bits where the copy shows damage are skipped.
struct Compared {
    int compared = 0, wrong = 0;
};
Compared compare(const RecordBits& candidate, std::span<const SoftBit> bits, const TrustedRun& run, int at, int from, int to,
                 const DamageMask& damaged) {
    Compared c;
    for (int k = std::max(from, 0); k < std::min(to, run.size()); ++k) {
        const int index = at + k;
        if (index < 0 || (index < RECORD_BITS && damaged[static_cast<size_t>(index)])) continue;
        if (index >= SPAN_BITS) break;
        const uint8_t want = index < RECORD_BITS ? candidate[static_cast<size_t>(index)] : 0;
        ++c.compared;
        c.wrong += bits[static_cast<size_t>(run.begin + k)].bit != want;
    }
    return c;
}

void agree_on(int at, int from, int to, const DamageMask& damaged, Backing& backing) {
    for (int k = from; k < to; ++k) {
        const int index = at + k;
        if (index >= 0 && index < RECORD_BITS && !damaged[static_cast<size_t>(index)])
            backing.agreed[static_cast<size_t>(index)] = true;
    }
}

// The candidate's bits [from, to) (record indexes) that differ from the
// bits d further on: how far a shift by d changes what is compared.
int changes_under_shift(const RecordBits& candidate, int from, int to, int d) {
    int n = 0;
    for (int i = std::max(from, 0); i < to && i < RECORD_BITS; ++i) {
        const int j = i + d;
        if (j < 0 || j >= RECORD_BITS) continue;
        n += candidate[static_cast<size_t>(i)] != candidate[static_cast<size_t>(j)];
    }
    return n;
}

// One run against the candidate, piece by piece from shift `at`. Where a
// piece disagrees, the copy may have slipped there (a cell doubled or
// missed without a bit going unsure): the slip is taken only when the whole
// rest of the run agrees at the new shift and clearly disagrees at the old
// one, on bits that the shift changes (data that repeats at the shift's
// period tells nothing about where a copy stands), so that a candidate's
// own few wrong bits are never passed off as a slip of the other copy.
void walk(const RecordBits& candidate, std::span<const SoftBit> bits, const TrustedRun& run, int at, int from, int to,
          const DamageMask& damaged, Backing& backing) {
    for (int p = from; p < to; p += PIECE_BITS) {
        const int e = std::min(to, p + PIECE_BITS);
        const Compared here = compare(candidate, bits, run, at, p, e, damaged);
        if (here.compared == 0) continue;
        if (here.wrong == 0) {
            backing.compared += here.compared;
            agree_on(at, p, e, damaged, backing);
            continue;
        }
        bool slipped = false;
        for (int q = p; q < e && !slipped; ++q) {
            if (compare(candidate, bits, run, at, p, q - SLIP_GUARD, damaged).wrong != 0) break;
            const Compared old_rest = compare(candidate, bits, run, at, q + SLIP_GUARD, to, damaged);
            if (old_rest.wrong < MIN_SLIP_EVIDENCE) break;
            for (int d = -MOST_SLIP; d <= MOST_SLIP && !slipped; ++d) {
                if (d == 0) continue;
                const Compared rest = compare(candidate, bits, run, at + d, q + SLIP_GUARD, to, damaged);
                if (rest.wrong != 0 || rest.compared < MIN_SLIP_REST) continue;
                if (changes_under_shift(candidate, at + q + SLIP_GUARD, at + to, d) < MIN_SLIP_EVIDENCE) continue;
                backing.compared += compare(candidate, bits, run, at, p, q - SLIP_GUARD, damaged).compared + rest.compared;
                agree_on(at, p, q - SLIP_GUARD, damaged, backing);
                agree_on(at + d, q + SLIP_GUARD, to, damaged, backing);
                slipped = true;
            }
        }
        if (slipped) return;
        backing.compared += here.compared;
        backing.disagree += here.wrong;
    }
}

}  // namespace

DamageMask damage_of(const std::vector<const CopyBits*>& readings_of_copy) {
    DamageMask damaged{};
    for (const CopyBits* copy : readings_of_copy) {
        if (!copy->from_mark || copy->bits.empty()) continue;
        const CopyTrust trust = judge_copy(copy->bits, {}, copy->bit_length);
        std::array<bool, RECORD_BITS> sure{};
        for (const TrustedRun& run : trust.runs)
            for (int i = run.begin; i < run.end && i < RECORD_BITS; ++i) sure[static_cast<size_t>(i)] = true;
        for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = damaged[i] || !sure[i];
    }
    return damaged;
}

void back_with(const RecordBits& candidate, const CopyBits& copy, const DamageMask& damaged, Backing& backing) {
    const CopyTrust trust = judge_copy(copy.bits, {}, copy.bit_length);
    if (!(trust.bit_length > 0)) return;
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
        const bool clean_start = copy.from_mark && run.begin == 0;
        const int from = clean_start ? 0 : std::min(EDGE_BITS, run.size() / 4);
        const int to = run.size() - std::min(EDGE_BITS, run.size() / 4);
        // Where the run starts: the shift within reach at which its first
        // piece agrees best.
        int best_at = lo, best_wrong = -1;
        for (int at = lo; at <= hi; ++at) {
            const Compared c = compare(candidate, copy.bits, run, at, from, std::min(to, from + PIECE_BITS), damaged);
            if (c.compared == 0) continue;
            if (best_wrong < 0 || c.wrong < best_wrong) best_at = at, best_wrong = c.wrong;
        }
        if (best_wrong < 0) continue;
        walk(candidate, copy.bits, run, best_at, from, to, damaged, backing);
    }
}

void back_with_own(const std::vector<const CopyBits*>& own, const DamageMask& damaged, Backing& backing) {
    for (const CopyBits* copy : own) {
        const CopyTrust trust = judge_copy(copy->bits, {}, copy->bit_length);
        for (const TrustedRun& run : trust.runs)
            for (int i = run.begin; i < run.end && i < RECORD_BITS; ++i)
                if (!damaged[static_cast<size_t>(i)]) backing.agreed[static_cast<size_t>(i)] = true;
    }
}

}  // namespace tarnu::archive
