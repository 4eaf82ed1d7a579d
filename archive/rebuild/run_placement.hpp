// Where the trusted runs of a record's two copies stand in the record.
//
// A run that starts a copy right after its data mark stands at the record's
// first bit. Every other run follows a stretch whose bits the decoder may
// have lost or doubled, so its place is known only roughly, from the time
// that passed since the run before it (or since the mark). The search tries
// every place within that reach and weighs each by how well the run agrees
// with the other copy's runs where they overlap, with the zero gap that
// follows every copy, and with the time estimate. It keeps every set of
// places that is about as well supported as the best one, so that the
// caller can tell an unambiguous rebuild from a guess.
#pragma once

#include <array>
#include <vector>

#include "archive/rebuild/bit_trust.hpp"
#include "archive/rebuild/rebuild.hpp"

namespace tarnu::archive {

// Bits after the record that are known: the 8 zero bytes before the next block.
inline constexpr int GAP_BITS = 64;
// Indexes of the record's bits and the gap after it, where two copies can be compared.
inline constexpr int SPAN_BITS = RECORD_BITS + GAP_BITS;

struct PlacementModel {
    // How often a trusted bit is wrong all the same. Sets the weights: an
    // agreeing pair of bits counts ln(2(1 - e)), a disagreeing one ln(2e),
    // against the chance agreement of unrelated bits.
    double wrong_bit_rate = 0.01;
    // Spread of a time estimate in bits: a fixed part for where a cell
    // closes, and a part growing with the length of the stretch measured,
    // for speed that wanders (wow) within it.
    double timing_spread = 0.25;
    double timing_spread_per_bit = 0.015;
    // Extra spread when the copy's mark was lost and its start is only
    // known from the spacing of the blocks.
    double lost_mark_spread = 2.0;
    // Placements within this much log-likelihood of the best count as
    // equally supported: ln(1000), a thousand to one.
    double support_range = 6.9;
    // Most placements followed at once; more means the evidence is too thin.
    size_t max_states = 512;
};

struct PlacedRuns {
    struct Run {
        int copy = 0;        // 0 first copy, 1 second
        TrustedRun run;
    };
    struct Placement {
        std::vector<int> offsets;  // record index of each run's first bit, by run
        double support = 0;        // log-likelihood against chance
    };
    std::vector<Run> runs;
    std::vector<Placement> placements;  // best first; those within the support range of the best
    bool too_many = false;              // the search had to give up placements: the evidence is too thin
};

PlacedRuns place_runs(const std::array<const CopyBits*, 2>& copies, const std::array<CopyTrust, 2>& trust,
                      const PlacementModel& model = {});

}  // namespace tarnu::archive
