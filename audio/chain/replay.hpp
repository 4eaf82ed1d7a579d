// What the stages before the local level gave out over a whole pass, kept
// while it is short enough: the later passes then take it from here
// instead of reading and filtering the recording again. They are the same
// samples either way, the local level being the first stage that a pass
// sets up differently.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnu::audio {

class Replay {
public:
    static constexpr size_t BLOCK_TAKEN = 8192;
    // `expected`: the samples the pass should give (0: unknown). A pass
    // known to be too long is not kept at all.
    Replay(int64_t expected, size_t at_most) : at_most_(at_most) {
        if (expected <= 0 || static_cast<uint64_t>(expected) > at_most) full_ = true;
        else x_.reserve(std::min(at_most, static_cast<size_t>(expected) + BLOCK_TAKEN));
    }
    void keep(std::span<const float> x) {
        if (full_) return;
        if (x_.size() + x.size() > at_most_) {
            full_ = true;
            std::vector<float>().swap(x_);
            return;
        }
        x_.insert(x_.end(), x.begin(), x.end());
    }
    void complete() { complete_ = !full_; }
    // Whole and ready to be taken again.
    bool ready() const { return complete_; }
    std::span<const float> block(size_t at) const {
        const size_t from = std::min(at, x_.size());
        return std::span<const float>(x_).subspan(from, std::min(BLOCK_TAKEN, x_.size() - from));
    }
    double fraction(size_t at) const {
        return x_.empty() ? 1.0 : std::min(1.0, static_cast<double>(at) / static_cast<double>(x_.size()));
    }

private:
    size_t at_most_;
    std::vector<float> x_;
    bool full_ = false, complete_ = false;
};

}  // namespace tarnu::audio
