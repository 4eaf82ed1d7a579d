// The blocks of a pass at the local level. With two threads, the reading
// and filtering run on a thread of their own ahead of the local level and
// the stages after it; with three, in a measuring pass, the filtering after
// the cut runs on one more. The cell decisions take a piece of the signal
// at a time and then decide it at once: the last queue holds half as much
// (2 MiB), so that the reading and filtering go on meanwhile; holding a
// whole piece was measured no faster. Between the two filtering threads
// the queue only evens out the filters' bursts (the backward runs give out
// up to about 150,000 samples at once).
#pragma once

#include <memory>
#include <vector>

#include "audio/cells/cell_decisions.hpp"
#include "audio/chain/feeder.hpp"
#include "audio/chain/front_pass.hpp"

namespace tarnu::audio {

// One block of a pass as the local level gives it out.
struct LeveledBlock {
    std::vector<Leveled> x;
    bool end = false;
    double done = 0;
};

class LeveledFeed {
public:
    static constexpr double QUEUED_BITS = CellDecisions::PIECE_BITS / 2, BETWEEN_BITS = 8192;
    // `split`: whether the filters may take a thread of their own.
    LeveledFeed(MonoSource& source, Front& front, Replay& replay, bool keep, int threads, bool split);
    ~LeveledFeed();
    // The filters give out bursts (up to about 150,000 samples); the local
    // level and the stages after it take them a part at a time, so that
    // what one part passes between them stays in the processor's cache.
    static constexpr size_t LEVEL_BLOCK = 8192;
    // Fills `b` with the next block; false once the last one was given.
    bool next(LeveledBlock& b);

private:
    Front& front_;
    FrontPass pass_;
    FilteredBlock filtered_;
    size_t at_ = 0;         // how much of filtered_ the local level has taken
    bool pending_ = false;  // filtered_ has more to take
    std::unique_ptr<Feeder<FilteredBlock>> first_;   // reading and the stages before the cut
    std::unique_ptr<Feeder<FilteredBlock>> feeder_;  // the rest; both stopped and joined before the pass goes
};

}  // namespace tarnu::audio
