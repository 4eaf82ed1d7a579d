#include "audio/chain/leveled_feed.hpp"

#include <algorithm>
#include <optional>

#include "audio/chain/condition.hpp"

namespace tarnu::audio {

namespace {

constexpr double SAMPLES_PER_BIT = TAPE_RATE / BIT_RATE;

}  // namespace

LeveledFeed::LeveledFeed(MonoSource& source, Front& front, Replay& replay, bool keep, int threads, bool split)
    : front_(front), pass_(source, front, replay, keep, threads >= 3 && split ? front.cut() : front.stages()) {
    if (threads < 2 || !pass_.reads()) return;
    if (pass_.in_two()) {
        first_ = std::make_unique<Feeder<FilteredBlock>>(
            static_cast<size_t>(BETWEEN_BITS * SAMPLES_PER_BIT),
            [this](const Feeder<FilteredBlock>::Put& put) {
                for (FilteredBlock b; pass_.next(b);) put(own_copy(b));
            },
            samples_of);
    }
    feeder_ = std::make_unique<Feeder<FilteredBlock>>(
        static_cast<size_t>(QUEUED_BITS * SAMPLES_PER_BIT),
        [this](const Feeder<FilteredBlock>::Put& put) {
            if (first_) {
                while (std::optional<FilteredBlock> b = first_->next()) {
                    pass_.rest(*b);
                    put(own_copy(*b));
                }
            } else {
                for (FilteredBlock b; pass_.next(b);) put(own_copy(b));
            }
        },
        samples_of);
}

LeveledFeed::~LeveledFeed() {
    feeder_.reset();  // the second part first: it takes from the first
    first_.reset();
}

bool LeveledFeed::next(LeveledBlock& b) {
    if (!pending_) {
        if (feeder_) {
            std::optional<FilteredBlock> got = feeder_->next();
            if (!got) return false;
            filtered_ = std::move(*got);
        } else if (!pass_.next(filtered_)) {
            return false;
        }
        pending_ = true;
        at_ = 0;
    }
    const size_t n = std::min(LEVEL_BLOCK, filtered_.x.size() - at_);
    b.x.clear();
    front_.level_flow(filtered_.x.subspan(at_, n), b.x);
    at_ += n;
    pending_ = at_ < filtered_.x.size();
    b.end = filtered_.end && !pending_;
    if (b.end) front_.level_drain(b.x);
    b.done = filtered_.done;
    return true;
}

}  // namespace tarnu::audio
