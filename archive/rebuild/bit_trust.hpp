// Which of a copy's decided bits can be trusted: the stretches the decoder
// read surely, away from the damage around them.
#pragma once

#include <span>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

// How a bit is judged. Every limit is relative to what the copy itself
// shows on its undamaged bits, so that a quiet, a loud, a fast or a slow
// recording is judged alike.
struct TrustRules {
    // A cell that is cut short or runs long by more than this fraction of
    // the bit length comes from a disturbed stretch: a whole cell lies
    // within about two samples of the bit length (a bit does not last a
    // whole number of samples, and the speed wanders a little), while a
    // cell that runs to the decoder's length limit is three samples long.
    double length_tolerance = 0.07;
    // A bit is sure when its margin is at least this fraction of the copy's
    // typical margin (its upper-quartile margin: most of a copy is
    // undamaged). Whole cells of a healthy copy come as low as a third of
    // it, where the decoder's cells take up the odd sample.
    double margin_fraction = 0.2;
    // Bits given up on either side of a disturbed stretch: the decoder finds
    // its footing again over a few cells, and may decide them surely but
    // wrongly.
    int guard = 3;
    // A shorter run of sure bits is too short to be placed reliably.
    int min_run = 24;
};

// A run of trusted bits: indexes [begin, end) into the copy's bits.
struct TrustedRun {
    int begin = 0;
    int end = 0;
    int size() const { return end - begin; }
};

struct CopyTrust {
    double bit_length = 0;            // the copy's bit length in samples (0: too few bits to tell)
    std::vector<TrustedRun> runs;     // earliest first
};

// `expected_bit_length` (0: none) is the bit length of the blocks around
// the copy; the copy's own is used only when it is near that.
CopyTrust judge_copy(std::span<const SoftBit> bits, const TrustRules& rules = {}, double expected_bit_length = 0);

// Splits run `run` of the copy where the decoder lost or gained a bit
// without noticing, somewhere shortly before bit `at` (an index into the
// copy's bits): the guard bits before `at` and the bit after it are given
// up, and a part left shorter than a run can be is dropped.
void split_run(CopyTrust& trust, size_t run, int at, const TrustRules& rules = {});

}  // namespace tarnu::archive
