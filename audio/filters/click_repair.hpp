// Crackle: clicks of a few ms added to the tape signal (dust, a scratch, a
// static discharge), up to full scale. Left in, a click spoils more than
// the bits under it: it lifts the local level that the slicer's thresholds
// follow and moves the signal off its centre line, so that the threshold
// on one side is out of reach while it lasts, and its mean moves the DC
// level taken off for tens of ms around it.
//
// The stage finds a click as a short stretch that goes far beyond what the
// signal does on either side of it, and repairs it there. It looks at the
// signal in blocks of 2.5 bits (a level change comes at least every bit,
// and a signal of spikes shows one sign a change: every block holds both of
// the signal's extremes, whatever the bits). A block's highest and lowest
// sample and the share of its samples beyond half its own reach (the
// signal's shape, as the conditioner measures it) are compared with the
// medians of the 8 blocks (20 bits) before it and of the 8 after it, those
// of the louder side: at the end of a silence or a dropout the signal is on
// the side after it, and the block there is far beyond nothing. A run of
// far blocks no longer than LONGEST_CLICK is a click; a longer one (a
// louder passage, a tape file starting) is left alone.
//   - A signal that rests at its levels (square waves, half sines) never
//     goes farther from the centre of its reach than the reach's half
//     width: a block beyond twice that holds a click, and every sample
//     beyond the reach is set back to its edge. (Under the click such a
//     signal cannot be told from it: the excursion is all that is taken.)
//   - A signal that rests near its centre line (spikes, playback that falls
//     back between its changes) is off it only around its changes, for the
//     share of a block that the blocks before show (the median of the last
//     16 of every 8th block, some 0.2 s). A click holds it off
//     for the click's whole length: a block that goes beyond the reach by a
//     third of its half width, with a share of samples that far off where
//     the signal rests at least halfway from that usual share to all of
//     them, holds a click. (A third: the shift that takes a threshold at half
//     the level, the lowest the spike readings use, out of reach on one
//     side, (1 - 0.5) / (1 + 0.5).) The click is the slow part and the
//     spikes of the changes the fast one: the running median over half a
//     bit (shorter than the gap between two changes, longer than a spike)
//     follows the click and not the spikes. It is taken off, less the line
//     between its values at the ends of the stretch, so nothing jumps there.
// A click's stretch is repaired with a block either side.
//
// What the blocks around show is measured again where a block comes near
// the edge of the reach last measured (half of the far margin), and every
// 8 blocks in any case; a block well within it cannot be far.
//
// Before the DC removal, so that a click's mean does not move the DC level
// around it. Holds back some 12 blocks (30 bits), more while a run lasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/chain/stage.hpp"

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
        float hi = 0, lo = 0;  // its own
        float duty = -1;       // its shape (below 0: not measured yet)
        float mid() const { return 0.5f * (hi + lo); }
    };
    // What the signal does around a block: the medians of the louder side.
    struct Around {
        float upper = 0, lower = 0;  // its reach
        float rest = 0;              // where it rests (the blocks' midpoints)
        bool at_centre = false;      // it rests near its centre line (when its shape was asked for)
        size_t from = 0, to = 0;     // the blocks of the side
        float half() const { return 0.5f * (upper - lower); }
    };
    void measure_blocks(bool at_end);
    void decide(size_t until);
    Around around(size_t j);
    float duty(size_t j);
    void measure_shape(Around& a);
    bool far(size_t j, Around& a, bool sample_share);
    float share_off_rest(size_t j, const Around& a);
    void close_run(size_t end);
    void clamp_to_reach(size_t block, const Around& a);
    void take_off_median(size_t from_block, size_t to_block);
    void emit(size_t until_block, std::vector<float>& out);
    const Block& block(size_t j) const { return blocks_[j - block_from_]; }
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
    size_t decided_ = 0;             // blocks known far or not
    size_t emitted_ = 0;             // blocks given out
    Around last_;                    // what was measured around block measured_at_
    size_t measured_at_ = 0;
    bool have_last_ = false;
    std::deque<float> shares_;       // shares off the rest, sampled every 8 blocks
    bool in_run_ = false;
    size_t run_start_ = 0;
    Around run_around_;              // what the signal does around the run's first block
    size_t repaired_ = 0;
    std::vector<float> scratch_;
};

}  // namespace tarnu::audio
