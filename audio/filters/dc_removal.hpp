// Takes off the DC level: every sample minus the average of the original
// signal over a centred window of `width` samples (narrowed at both ends of
// the recording). Holds back half a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class DcRemoval : public Stage {
public:
    explicit DcRemoval(size_t width) : half_(width / 2), off_(width < 2) {}
    void flow(std::span<const float> in, std::vector<float>& out) override;
    void drain(std::vector<float>& out) override;

private:
    void emit(std::vector<float>& out, bool at_end);
    size_t half_;
    bool off_;
    // Original samples from index base_ on: the window behind the next
    // sample to give out and the look-ahead in front of it.
    std::vector<float> held_;
    uint64_t base_ = 0;
    uint64_t next_ = 0;      // index of the next sample to give out
    uint64_t seen_ = 0;      // samples taken in
    bool summed_ = false;    // the first window has been added up
    double sum_ = 0;
};

}  // namespace tarnu::audio
