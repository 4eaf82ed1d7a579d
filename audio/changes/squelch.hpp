// Keeps the level changes around which at least 3 of 4 spacings are a half
// or a whole bit, give or take 30 % of a half bit. Tape signal passes
// whatever its level; hiss, whose crossings come at random, does not:
// measured over windows of 32 spacings, hiss through the tape-band low-pass
// has at most 70 % such spacings, tape signal nearly always more than 90 %.
// Hiss without its content below the hum filter's cut-off shows stretches
// of tape-like spacings more often than with it: over 32 spacings some
// passed, over 64 none do, so 32 are looked at on each side. A change
// neither of whose own spacings is tape-like, with mostly other spacings on
// one side, is not one of the tape signal's either: the filters ring before
// a tape file begins and after it ends. (Inside a tape file such a change
// is one that noise has moved, and is kept for the timing recovery to put
// right.) Holds back the 32 changes whose later spacings are not known yet.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

// Samples in one window of the counts of dropped changes: a tenth of a second.
inline constexpr int64_t SQUELCH_WINDOW = 4410;

class Squelch : public ChangeStage {
public:
    explicit Squelch(double samples_per_bit) : half_(samples_per_bit / 2) {}
    void flow(std::span<const double> in, std::vector<double>& out) override;
    void drain(std::vector<double>& out) override;
    double earliest_out(double upstream) const override {
        if (!ready_.empty()) upstream = std::min(upstream, ready_.front());
        return next_ < seen_ ? std::min(changes_[next_ - base_], upstream) : upstream;
    }
    // When no change comes for QUIET samples after the last, the changes
    // held back are judged as at the recording's end and given out with the
    // next flow: a change no tape signal follows within ten seconds has no
    // tape signal after it to be judged by, and a long stretch without a
    // change no longer keeps every sample after the last one waiting.
    void upstream_at(double earliest) override;
    size_t dropped() const { return dropped_; }
    // The changes dropped in each SQUELCH_WINDOW samples from the chain's
    // first: where there was sound that is not tape signal (hiss, speech,
    // music), which the recording's map tells from silence.
    const std::vector<uint16_t>& dropped_windows() const { return dropped_windows_; }

private:
    static constexpr uint64_t SPAN = 32;  // spacings looked at on each side
    void judge(uint64_t until, uint64_t total, std::vector<double>& out);
    double half_;
    // Changes from index base_ on, and whether the spacing that ends at each is good.
    std::vector<double> changes_;
    std::vector<uint8_t> good_;
    uint64_t base_ = 0, next_ = 0, seen_ = 0;
    size_t dropped_ = 0;
    std::vector<uint16_t> dropped_windows_;
    std::vector<double> ready_;
    static constexpr double QUIET = 10 * 44100.0;
    void count_dropped(double at);
};

}  // namespace tarnu::audio
