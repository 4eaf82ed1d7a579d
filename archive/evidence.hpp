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

#include "archive/rebuild.hpp"
#include "archive/record_bits.hpp"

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

// Compares the sure bits of `copy` with the candidate, adding to `backing`.
// `failed`: the copy's block was read whole and fails its checksum. A
// reading that redraws every cell (the cell decisions) fills a dropout with
// bits that look as sure as any; such a copy shows no damage of its own,
// and its sure bits are not evidence either way.
void back_with(const RecordBits& candidate, const CopyBits& copy, bool failed, Backing& backing);

// The candidate's own sure bits, from a copy whose checksum passed: each bit
// after the mark stands at its place in the record.
void back_with_own(const CopyBits& own, Backing& backing);

}  // namespace tarnu::archive
