// One pass of a reading up to the local level's input, block by block:
// from the samples kept by an earlier pass when they are whole, else read
// from the source and filtered.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "audio/chain/front.hpp"
#include "audio/chain/replay.hpp"
#include "audio/input/sources.hpp"

namespace tarnu::audio {

// One block of a pass as the filters give it out, before the local level.
// `x` is the block itself, in `own` or in storage that holds until the
// next block.
struct FilteredBlock {
    std::vector<float> own;
    std::span<const float> x;
    bool end = false;  // the pass's last block, what the stages held back
    double done = 0;   // share of the pass read
};

// One pass up to the local level, block by block: from the samples kept by
// an earlier pass when they are whole, else read from the source and
// filtered (kept in `keep`, when given, for the later passes). The stages
// may be run in two parts: next() reads and runs those before `cut`,
// rest() the ones after, each part with state of its own, so that two
// threads can run them.
class FrontPass {
public:
    FrontPass(MonoSource& source, Front& front, Replay& replay, bool keep, size_t cut)
        : source_(source), front_(front), replay_(replay), from_replay_(replay.ready()),
          kept_(keep && !from_replay_ ? &replay : nullptr), cut_(std::min(cut, front.stages())) {}
    // Work for a thread of its own: reading and filtering.
    bool reads() const { return !from_replay_; }
    bool in_two() const { return cut_ < front_.stages(); }
    // Sets `b` to the next block; false once the last one was given.
    bool next(FilteredBlock& b) {
        if (ended_) return false;
        if (from_replay_) {
            source_.check_stop();
            b.x = replay_.block(at_);
            at_ += b.x.size();
            ended_ = b.x.empty();
            b.done = replay_.fraction(at_);
        } else {
            in_.clear();
            ended_ = !source_.next(in_);
            b.x = ended_ ? front_.filter_drain({}, 0, cut_, first_) : front_.filter(in_, 0, cut_, first_);
            b.done = source_.fraction();
            if (!in_two()) keep(b.x, ended_);
        }
        b.end = ended_;
        return true;
    }
    // The stages after the cut on a block next() gave.
    void rest(FilteredBlock& b) {
        b.x = b.end ? front_.filter_drain(b.x, cut_, front_.stages(), rest_)
                    : front_.filter(b.x, cut_, front_.stages(), rest_);
        keep(b.x, b.end);
    }

private:
    void keep(std::span<const float> x, bool end) {
        if (!kept_) return;
        kept_->keep(x);
        if (end) kept_->complete();
    }
    MonoSource& source_;
    Front& front_;
    Replay& replay_;
    bool from_replay_;
    Replay* kept_;
    size_t cut_;
    Front::Buffers first_, rest_;
    std::vector<float> in_;
    size_t at_ = 0;
    bool ended_ = false;
};

// A block that holds its samples itself, to be handed to another thread.
FilteredBlock own_copy(const FilteredBlock& b);
inline size_t samples_of(const FilteredBlock& b) { return b.x.size(); }

}  // namespace tarnu::audio
