// Tape files in the TI-99/4A cassette format as a TZX image, for tape
// players. Biphase mark is a pulse to a 0 bit (the level changes at the
// cell's start and holds for the whole cell) and two half-cell pulses to a 1
// bit, so the signal is written as pulses of exactly the console's timing:
// the leader as one pure tone of 0 bits, everything from the header's data
// mark on as pulse sequences, silence as pauses.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/tape_synth.hpp"

namespace tarnu::synth {

// T-states of a bit cell at `bits_per_second`, made even so that a 1 bit's
// two halves are whole.
uint16_t tzx_cell(double bits_per_second);

// Half a second of silence, then each tape file followed by `gap_seconds`
// of silence, as the WAV recording has them.
std::vector<uint8_t> tzx_recording(const std::vector<TapeImage>& images, double bits_per_second = 1379.0,
                                   double gap_seconds = 5.0);

}  // namespace tarnu::synth
