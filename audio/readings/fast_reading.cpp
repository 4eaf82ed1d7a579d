// The fast reading, for clean recordings, streaming:
//   [resample to 44.1 kHz] -> DC removal | [high-pass both ways]
//     -> low-pass both ways -> local level
//     -> slicer -> glitches -> squelch -> timing recovery
// The threshold's changes are redrawn on the nominal bit clock as they
// come. No cell decisions, and as chosen (ConditionOptions::read_with) no
// hum filter: what they read more (hum, worn and noisy tape) is the careful
// reading's work, where the fast one leaves records unsettled. A long recording's level and shape are
// measured over spaced parts of it (audio/chain/conditioner.cpp).
#include "audio/changes/glitches.hpp"
#include "audio/changes/squelch.hpp"
#include "audio/changes/timing.hpp"
#include "audio/filters/biquad.hpp"
#include "audio/filters/click_repair.hpp"
#include "audio/filters/both_ways.hpp"
#include "audio/filters/dc_removal.hpp"
#include "audio/input/resample.hpp"
#include "audio/readings/fast_reading.hpp"

namespace tarnu::audio {

FrontStages fast_front(double rate, const ConditionOptions& o) {
    FrontStages s;
    // At the tape rate already, the resampling would only copy.
    if (rate != TAPE_RATE) s.add(std::make_unique<TapeResample>(TAPE_RATE));
    if (o.click_repair) s.add(std::make_unique<ClickRepair>());
    s.add(std::make_unique<DcRemoval>(static_cast<size_t>(o.dc_window_ms * TAPE_RATE / 1000.0)));
    s.cut_here();
    if (o.highpass_hz > 0) s.add(std::make_unique<BothWays>(Biquad::highpass(o.highpass_hz, TAPE_RATE)));
    if (o.lowpass_hz > 0) s.add(std::make_unique<BothWays>(Biquad::lowpass(o.lowpass_hz, TAPE_RATE)));
    return s;
}

ChangeStages fast_changes(const ConditionOptions& o) {
    ChangeStages c;
    if (o.glitch_bits > 0) c.push_back(std::make_unique<Glitches>(o.glitch_bits * SAMPLES_PER_BIT));
    if (o.squelch) c.push_back(std::make_unique<Squelch>(SAMPLES_PER_BIT));
    if (o.retime) c.push_back(std::make_unique<Timing>(SAMPLES_PER_BIT));
    return c;
}

}  // namespace tarnu::audio
