// Drops level changes that follow the previous one by less than `min_gap`
// samples, two at a time: a noise spike that crosses both thresholds adds
// such a pair. Holds back the last change, the only one that can still be
// dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class Glitches : public ChangeStage {
public:
    explicit Glitches(double min_gap) : min_gap_(min_gap) {}
    void flow(std::span<const double> in, std::vector<double>& out) override;
    void drain(std::vector<double>& out) override;
    double earliest_out(double upstream) const override {
        if (!ready_.empty()) upstream = std::min(upstream, ready_.front());
        return holding_ ? std::min(held_, upstream) : upstream;
    }
    // A change held while no change can come within `min_gap` of it stays:
    // it is given out with the next flow, not kept waiting for a change
    // that may not come for minutes.
    void upstream_at(double earliest) override;
    size_t dropped() const { return dropped_; }

private:
    double min_gap_;
    bool holding_ = false;
    double held_ = 0;
    size_t dropped_ = 0;
    std::vector<double> ready_;
};

}  // namespace tarnu::audio
