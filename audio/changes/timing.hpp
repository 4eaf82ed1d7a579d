// Timing recovery: redraws each run of level changes on the nominal bit
// clock. Every interval becomes a whole number of half bits, measured
// against a half-bit length that follows the recording's speed; a pause of
// more than four bits is drawn at its own length when it is a dropout, and
// longer ones start a new run at its own time (audio/changes/pause.hpp).
// This takes out speed errors and wow.
#pragma once

#include <algorithm>

#include "audio/chain/stage.hpp"
#include "audio/changes/pause.hpp"

namespace tarnu::audio {

class Timing : public ChangeStage {
public:
    explicit Timing(double samples_per_bit) : nominal_(samples_per_bit / 2), half_(nominal_) {}
    void flow(std::span<const double> in, std::vector<double>& out) override;
    // A change that goes on a run comes at least a half bit after the last
    // drawn; one that starts a run, no earlier than it came in. Once no
    // change has come for longer than a pause the clock runs on over, any
    // change still to come starts a run: without that, the samples of a
    // long stretch with no change (a level held for minutes) were all kept
    // waiting for one.
    double earliest_out(double upstream) const override {
        if (first_ || (upstream - previous_ > PAUSE_HALVES * nominal_ &&
                       !runs_on(upstream, previous_, since_, half_, nominal_)))
            return upstream;
        return std::min(upstream, drawn_ + nominal_);
    }

private:
    double nominal_, half_;
    double drawn_ = 0;
    double previous_ = 0;   // the last change taken in
    double since_ = 0;      // the change the clock last started at
    bool first_ = true;
};

}  // namespace tarnu::audio
