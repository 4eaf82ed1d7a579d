// What the wave display remembers of the trace it drew: the last samples
// with their bit markers, where the current record's copies began, and how
// many tape files have begun. The band keeps only the last sweep; when both
// copies of a record have failed, the person at the screen wants to see the
// whole stretch of both, which this keeps in a fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnu {

// A stretch of the trace: samples in the order drawn, the indices of the
// samples after which a bit marker was drawn, and of those after which a
// block's data mark was recognised.
struct WaveStretch {
    std::vector<uint8_t> samples;
    std::vector<uint32_t> markers;
    std::vector<uint32_t> blocks;
};

class WaveHistory {
public:
    // The samples kept: both copies of a record (2 x 74 bytes of 8 cells of
    // about 32 samples, some 38,000 samples) with room for a slow tape.
    static constexpr size_t CAPACITY = size_t{1} << 16;
    // Samples shown before the first copy's data mark was recognised: the
    // data mark itself and a little of the zeros before it.
    static constexpr uint64_t BEFORE_RECORD = 512;

    enum class Block { header, first_copy, other };

    // A sample drawn by the trace.
    void sample(int value) {
        if (kept_.empty()) kept_.assign(CAPACITY, 0);
        kept_[static_cast<size_t>(count_ & (CAPACITY - 1))] = static_cast<uint16_t>(value & 0xFF);
        ++count_;
    }
    // A bit marker drawn after the last sample.
    void marker() {
        if (count_ > 0) kept_[static_cast<size_t>((count_ - 1) & (CAPACITY - 1))] |= MARKER;
    }
    // The decoder recognised a block's data mark, after the last sample.
    void block_started(Block kind);

    uint64_t samples_drawn() const { return count_; }
    uint64_t tape_files_begun() const { return tape_files_; }
    // From a little before the current record's first copy to the last
    // sample drawn; at most CAPACITY samples (the latest).
    WaveStretch record_stretch() const;

private:
    static constexpr uint16_t MARKER = 0x100, BLOCK = 0x200;
    std::vector<uint16_t> kept_;  // a ring, allocated with the first sample
    uint64_t count_ = 0;
    uint64_t record_from_ = 0;
    uint64_t tape_files_ = 0;
};

}  // namespace tarnu
