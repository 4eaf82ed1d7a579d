// How far a copy's sure bits back a candidate record.
//
// A block whose checksum passes is still wrong once in 256 times that noise
// spoils it; what backs it is the other copy of the record (and the same
// copy in another reading): where their sure bits stand in the record, they
// must agree with it. A copy's sure bits are the runs that archive/
// bit_trust.hpp trusts. A run that starts right after a data mark that the
// decoder found stands at the record's first bit; every other run is placed
// where it agrees best with the candidate within the reach that the time
// since its copy's mark allows, so that the bits lost or gained in a
// dropout do not count against the candidate.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "archive/rebuild/rebuild.hpp"
#include "archive/rebuild/record_bits.hpp"

namespace tarnu::archive {

struct Backing {
    // Record bits (0..519) that some copy's sure bit agrees with.
    std::array<bool, RECORD_BITS> agreed{};
    int compared = 0;   // sure bits compared with the candidate
    int disagree = 0;   // of them, the ones that differ
    bool covered() const;
};

// The candidate as the bits after its data mark.
RecordBits record_bits_of(const std::array<uint8_t, 64>& data);

// Record bits where one copy shows damage: not sure in some reading that
// found the copy's data mark (so that its bits stand at their places). A
// reading that redraws every cell (the cell decisions) may fill a dropout
// with bits that look as sure as any; another reading of the same copy
// shows where the dropout is.
using DamageMask = std::array<bool, RECORD_BITS>;
DamageMask damage_of(const std::vector<const CopyBits*>& readings_of_copy);

// Compares the sure bits of `copy` with the candidate, adding to `backing`.
// A disagreement where `damaged` is set is not counted (nor is that bit
// agreed): there the copy's sure bit may be a reading's fill.
void back_with(const RecordBits& candidate, const CopyBits& copy, const DamageMask& damaged, Backing& backing);

// The candidate's own sure bits, from the readings of the copy it came from
// whose checksum passed: each bit after the mark stands at its place in the
// record, and is sure only where no reading of the copy shows damage.
void back_with_own(const std::vector<const CopyBits*>& own, const DamageMask& damaged, Backing& backing);

}  // namespace tarnu::archive
