#include "archive/arbiter/evidence.hpp"

#include <algorithm>
#include <cmath>

#include "archive/rebuild/bit_trust.hpp"
#include "archive/rebuild/run_placement.hpp"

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

// A run is compared in pieces of this many bits: a piece that agrees backs
// its bits, even when another piece of the run does not.
constexpr int PIECE_BITS = 32;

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

// One run against the candidate, piece by piece at shift `at`: each piece
// that agrees backs the bits it covers, each that does not counts its
// disagreements. A copy that slips unseen within a run (a cell doubled or
// missed without a bit going unsure) is not followed: whether the other
// copy or the candidate slipped cannot be told from the two (a candidate
// that slipped passes its checksum once in 256 times), so the slip counts
// against the candidate.
void walk(const RecordBits& candidate, std::span<const SoftBit> bits, const TrustedRun& run, int at, int from, int to,
          const DamageMask& damaged, Backing& backing) {
    for (int p = from; p < to; p += PIECE_BITS) {
        const int e = std::min(to, p + PIECE_BITS);
        const Compared here = compare(candidate, bits, run, at, p, e, damaged);
        backing.compared += here.compared;
        backing.disagree += here.wrong;
        if (here.compared > 0 && here.wrong == 0) agree_on(at, p, e, damaged, backing);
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
        // Where the run starts: the shift within reach at which the whole
        // run agrees best, of several alike the nearest to where its time
        // puts it. Data that repeats (a program's runs of one statement)
        // lets a piece agree at more than one shift.
        // Scored by the bits that agree less those that do not (a shift that
        // lays the run partly past the record compares fewer).
        int best_at = lo, best_score = 0;
        bool found = false;
        for (int at = lo; at <= hi; ++at) {
            const Compared c = compare(candidate, copy.bits, run, at, from, to, damaged);
            if (c.compared == 0) continue;
            const int score = c.compared - 2 * c.wrong;
            const bool nearer = std::fabs(at - expected) < std::fabs(best_at - expected);
            if (!found || score > best_score || (score == best_score && nearer)) best_at = at, best_score = score;
            found = true;
        }
        if (!found) continue;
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
