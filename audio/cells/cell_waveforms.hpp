// Better cell decisions: the waveforms of the stretches between two clock
// points are learnt from the decisions so far, around every stretch of the
// recording, and each stretch is scored by its squared distance from the
// waveform its decisions call for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnu::audio::cells {

// `y`: the signal against its level; `times`: the clock's points;
// `change`: the decisions at them so far (as best_path gives them), replaced
// by the better ones; `width`: samples of a waveform; `forced`: the state of
// the first point, or -1.
void waveform_decisions(const std::vector<float>& y, const std::vector<double>& times, std::vector<uint8_t>& change,
                        size_t width, int forced);

}  // namespace tarnu::audio::cells
