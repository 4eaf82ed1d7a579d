// The filtered reading, for humming and band-limited recordings:
//   [resample to 44.1 kHz] -> DC removal | hum filter -> [high-pass both ways]
//     -> low-pass both ways -> local level
//     -> slicer -> glitches -> squelch -> timing recovery
// The fast reading after a hum filter, the hysteresis of spike signals set
// from where they rest (ConditionOptions::read_with). It reads real
// cassettes through a narrow band under noise that the cell decisions lose
// (kit_survey worn: "1-pole band noise 15"), and humming tapes that the
// fast reading loses. Measured over parts of a long recording, as the fast
// one is.
#include "audio/filters/biquad.hpp"
#include "audio/filters/click_repair.hpp"
#include "audio/filters/both_ways.hpp"
#include "audio/filters/dc_removal.hpp"
#include "audio/filters/hum_filter.hpp"
#include "audio/input/resample.hpp"
#include "audio/readings/fast_reading.hpp"
#include "audio/readings/filtered_reading.hpp"

namespace tarnu::audio {

FrontStages filtered_front(double rate, const ConditionOptions& o) {
    FrontStages s;
    // At the tape rate already, the resampling would only copy.
    if (rate != TAPE_RATE) s.add(std::make_unique<TapeResample>(TAPE_RATE));
    if (o.click_repair) s.add(std::make_unique<ClickRepair>());
    s.add(std::make_unique<DcRemoval>(static_cast<size_t>(o.dc_window_ms * TAPE_RATE / 1000.0)));
    s.cut_here();
    if (o.hum_cutoff_hz > 0) s.add(std::make_unique<HumFilter>(o.hum_cutoff_hz));
    if (o.highpass_hz > 0) s.add(std::make_unique<BothWays>(Biquad::highpass(o.highpass_hz, TAPE_RATE)));
    if (o.lowpass_hz > 0) s.add(std::make_unique<BothWays>(Biquad::lowpass(o.lowpass_hz, TAPE_RATE)));
    return s;
}

// The changes as the fast reading takes them.
ChangeStages filtered_changes(const ConditionOptions& o) { return fast_changes(o); }

}  // namespace tarnu::audio
