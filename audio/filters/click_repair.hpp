// Crackle: clicks of a few ms added to the tape signal (dust, a scratch, a
// static discharge), up to full scale. A click spoils more than the bits
// under it when it is left in: it lifts the local level that the slicer's
// thresholds follow, and it moves the signal off its centre line, so that
// the threshold on one side is out of reach for as long as it lasts; and
// its mean moves the DC level taken off for tens of ms around it.
//
// The stage finds a click as a short stretch where the signal departs from
// what it does around it, and repairs it there. It looks at the signal in
// blocks of 2.5 bits (a level change comes at least every bit, and a signal
// of spikes shows one sign a change: each block holds both of the signal's
// extremes whatever the bits), and measures around each block, over the
// blocks within 8 either side (20 bits), the medians of their highest and
// lowest samples (the signal's reach), of their means (where it rests) and
// of the share of their samples beyond half their own reach (the signal's
// shape, as the conditioner measures it: a square wave or half sines spend
// most of their time there, spikes and tape playback that falls back to
// the centre line between changes a small part of it). A run of such
// blocks no longer than LONGEST_CLICK is a click: a leader starting, the
// level coming back after a dropout or a louder passage lasts on and moves
// the medians with it.
//   - A signal that rests at its levels is never farther from the centre of
//     its reach than the reach's half width: a block that goes beyond twice
//     that is a click, and every sample beyond the reach is set back to its
//     edge. (Such a signal under a click cannot be told from it: the
//     excursion is all that is taken.)
//   - A signal that rests near its centre line stays off it only around its
//     changes, for the share of a block the window's blocks show. A click
//     holds it off for its whole length: a block whose share of samples more
//     than a third of the half width from where the signal rests is at least
//     halfway from that usual share to all of them is a click. (A third: the
//     shift that takes a threshold at half the level, the lowest the spike
//     readings use, out of reach on one side: (1 - 0.5) / (1 + 0.5).) The
//     click is the slow part, the spikes of the changes the fast one: the
//     running median over half a bit (shorter than the gap between two
//     changes, longer than a spike) follows the click and not the spikes,
//     and is taken off, less the line between its values at the ends of the
//     stretch repaired, so that nothing jumps there.
// A click's stretch is repaired with a block either side.
//
// Before the DC removal, so that a click's mean does not move the DC level
// around it. Holds back some 12 blocks (30 bits), more while a run lasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/chain/stage.hpp"
#include "audio/filters/sliding_median.hpp"

namespace tarnu::audio {

class ClickRepair : public Stage {
public:
    static constexpr double BLOCK_BITS = 2.5;
    static constexpr size_t SIDE_BLOCKS = 8;
    static constexpr size_t LONGEST_CLICK = 4;
    // The shape measure's dividing line, the conditioner's own.
    static constexpr float RESTING = 0.4f;

    void start(double rate) override;
    void flow(std::span<const float> in, std::vector<float>& out) override;
    void drain(std::vector<float>& out) override;
    // Clicks repaired so far.
    size_t repaired() const { return repaired_; }

private:
    struct Block {
        float hi = 0, lo = 0, mean = 0, duty = 0;  // its own
        float upper = 0, lower = 0, rest = 0;     // the medians around it
        bool at_centre = false;                   // the signal around rests near its centre line
        bool far = false;
    };
    void measure_blocks(bool at_end);
    void decide(size_t until);
    bool far_at_centre(size_t j, const Block& b);
    void close_run(size_t end);
    void clamp_to_reach(size_t block);
    void take_off_median(size_t from_block, size_t to_block);
    void emit(size_t until_block, std::vector<float>& out);
    Block& block(size_t j) { return blocks_[j - block_from_]; }
    uint64_t block_start(size_t j) const { return static_cast<uint64_t>(j) * block_; }
    uint64_t block_end(size_t j) const;
    float* samples_at(uint64_t i) { return held_.data() + (i - held_from_); }

    size_t block_ = 80;              // samples a block
    size_t median_half_ = 8;         // the running median: this many samples either side
    std::vector<float> held_;        // samples from held_from_ on
    uint64_t held_from_ = 0;
    uint64_t taken_ = 0;             // samples taken in
    std::deque<Block> blocks_;       // from block_from_ on
    size_t block_from_ = 0;
    size_t measured_ = 0;            // blocks measured
    size_t decided_ = 0;             // blocks whose `far` is known
    size_t emitted_ = 0;             // blocks given out
    // The window's medians; the window of block decided_ holds
    // [window_from_, window_to_).
    SlidingMedian hi_, lo_, mean_, duty_;
    size_t window_from_ = 0, window_to_ = 0;
    std::deque<float> shares_;       // the last blocks' shares off the rest (signals at the centre)
    bool in_run_ = false;
    size_t run_start_ = 0;
    size_t repaired_ = 0;
    std::vector<float> scratch_;
};

}  // namespace tarnu::audio
