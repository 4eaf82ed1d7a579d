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

#include "audio/stage.hpp"

namespace tarnu::audio {

class LocalLevel : public BlockStage<float, Leveled> {
public:
    explicit LocalLevel(size_t width);
    static LocalLevel fixed(float level);
    void flow(std::span<const float> in, std::vector<Leveled>& out) override;
    void drain(std::vector<Leveled>& out) override;

private:
    void take(size_t count);
    void take_wide(size_t count);
    void take_widest(size_t count);
    void take_lanes(size_t count);
    void give(std::vector<Leveled>& out, uint64_t until);
    size_t width_;
    bool fixed_ = false;
    float fixed_level_ = 0;
    std::vector<float> window_;   // the last width - 1 magnitudes, then the new ones
    std::vector<float> a_, b_;    // scratch of the doubling
    std::vector<Leveled> given_;  // scratch of give(), only ever grown
    // Samples not yet given out, and the largest |x| of the window ending
    // at each: sample next_ is at x_start_ and peak_start_.
    std::vector<float> x_, peak_;
    size_t x_start_ = 0, peak_start_ = 0;
    uint64_t next_ = 0, taken_ = 0;
};

}  // namespace tarnu::audio
