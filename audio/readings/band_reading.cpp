// The band reading, for playback through a narrow band (a deck's low-pass,
// a noisy band-limited copy):
//   [resample to 44.1 kHz] -> DC removal -> low-pass both ways -> local level
//     -> slicer at the low threshold -> glitches -> squelch -> timing recovery
// The fast reading's stages, its slicer set lower for signals that rest at
// their levels (ConditionOptions::read_with, BAND_LEVEL_HYSTERESIS). Through
// a narrow band, the half-bit cells of a 1 (2.76 kHz) come out much weaker
// than the whole-bit cells of a 0 (1.38 kHz), while the local level follows
// the strong ones: at the usual threshold the slicer misses the weak swings
// and whole runs of 1 bits are lost. The timing recovery and the glitch
// pairs take out the noise crossings the lower threshold lets in.
#include "audio/readings/band_reading.hpp"

#include "audio/readings/fast_reading.hpp"

namespace tarnu::audio {

FrontStages band_front(double rate, const ConditionOptions& o) { return fast_front(rate, o); }

ChangeStages band_changes(const ConditionOptions& o) { return fast_changes(o); }

}  // namespace tarnu::audio
