// `tarnu-kit calibrate`: the four bit templates learned from a recording,
// through the decoder's own cell capture and phase choice. The decoder runs
// over the recording with the built-in templates; the cells it compares are
// kept with the bit it decided. Cells whose bit is known for certain are
// averaged per bit and phase:
//   - the leader and the gaps before each block: long runs of 0 bits while
//     the decoder looks for a data mark (the first and last few cells of a
//     run are left out, as they may straddle something else);
//   - every block whose checksum verifies: the eight 1 bits of its data mark
//     and all its 528 bits.
// Each cell is brought to the templates' reference level (peak deviation 90)
// by the level the decoder measured for its tape file, because the decoder
// scales the templates by that level again.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "archive/readings/decode_model.hpp"

namespace tarnu::kit {

struct Calibration {
    Templates templates{};
    std::array<long, 4> cells{};      // cells averaged per template (bit 0 pos, 0 neg, 1 pos, 1 neg)
    long verified_blocks = 0;         // record copies whose checksum verified in the learning run
    DecodeReport with_defaults;       // decoding with the built-in templates
    DecodeReport with_learned;        // decoding with the learned ones
};

// A template for which no cell was found keeps the built-in one.
Calibration calibrate(const std::vector<uint8_t>& samples);

}  // namespace tarnu::kit
