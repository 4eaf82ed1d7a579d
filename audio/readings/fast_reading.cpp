// The fast reading, for clean recordings:
//   [resample to 44.1 kHz] -> DC removal | hum filter -> [high-pass both ways]
//     -> low-pass both ways -> local level
//     -> slicer -> glitches -> squelch -> timing recovery
// The threshold's changes are redrawn on the nominal bit clock as they come.
#include "audio/changes/glitches.hpp"
#include "audio/changes/squelch.hpp"
#include "audio/changes/timing.hpp"
#include "audio/readings/careful_reading.hpp"
#include "audio/readings/fast_reading.hpp"

namespace tarnu::audio {

FrontStages fast_front(double rate, const ConditionOptions& o) { return careful_front(rate, o); }

ChangeStages fast_changes(const ConditionOptions& o) {
    ChangeStages c;
    if (o.glitch_bits > 0) c.push_back(std::make_unique<Glitches>(o.glitch_bits * SAMPLES_PER_BIT));
    if (o.squelch) c.push_back(std::make_unique<Squelch>(SAMPLES_PER_BIT));
    if (o.retime) c.push_back(std::make_unique<Timing>(SAMPLES_PER_BIT));
    return c;
}

}  // namespace tarnu::audio
