// The local level of the signal: for every sample, the largest |x| within
// `width` samples before it (itself included) and the largest within
// `width` samples after it, the smaller of the two. It follows a falling
// level at once and a rising one with no overshoot before the rise. Holds
// back `width` - 1 samples.
//
// With a fixed level, every sample gets that level instead (one threshold
// for the whole recording).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class LocalLevel : public BlockStage<float, Leveled> {
public:
    explicit LocalLevel(size_t width);
    static LocalLevel fixed(float level);
    void flow(std::span<const float> in, std::vector<Leveled>& out) override;
    void drain(std::vector<Leveled>& out) override;

private:
    void take(size_t count);
    void take_lanes(size_t count);
    void give(std::vector<Leveled>& out, uint64_t until);
    size_t width_;
    bool fixed_ = false;
    float fixed_level_ = 0;
    // The last width - 1 samples (before the first, zeros), then the new
    // ones; between flows it holds every sample not yet given out.
    std::vector<float> window_;
    std::vector<float> a_, b_, m_;  // scratch of the doubling: magnitudes in m_
    std::vector<Leveled> given_;    // scratch of give(), only ever grown
    // The largest |x| of the window ending at each sample not yet given
    // out, and at the width - 1 after it: sample next_ is at peak_start_.
    std::vector<float> peak_;
    size_t peak_start_ = 0;
    uint64_t next_ = 0, taken_ = 0;
};

}  // namespace tarnu::audio
