// The careful reading, for worn and noisy recordings:
//   [resample to 44.1 kHz] -> DC removal | hum filter -> [high-pass both ways]
//     -> low-pass both ways -> local level
//     -> slicer -> glitches -> squelch -> cell decisions
// The cell decisions weigh every change the threshold found against the
// evidence of its whole half-bit cell (audio/cells/cell_decisions.hpp).
#include "audio/cells/cell_decisions.hpp"
#include "audio/changes/glitches.hpp"
#include "audio/changes/squelch.hpp"
#include "audio/filters/biquad.hpp"
#include "audio/filters/click_repair.hpp"
#include "audio/filters/both_ways.hpp"
#include "audio/filters/dc_removal.hpp"
#include "audio/filters/hum_filter.hpp"
#include "audio/input/resample.hpp"
#include "audio/readings/careful_reading.hpp"

namespace tarnu::audio {

FrontStages careful_front(double rate, const ConditionOptions& o) {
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

ChangeStages careful_changes(const ConditionOptions& o) {
    ChangeStages c;
    if (o.glitch_bits > 0) c.push_back(std::make_unique<Glitches>(o.glitch_bits * SAMPLES_PER_BIT));
    if (o.squelch) c.push_back(std::make_unique<Squelch>(SAMPLES_PER_BIT));
    if (o.retime)
        c.push_back(std::make_unique<CellDecisions>(SAMPLES_PER_BIT,
                                                    o.cell_piece_bits > 0 ? o.cell_piece_bits : CellDecisions::PIECE_BITS));
    return c;
}

}  // namespace tarnu::audio
