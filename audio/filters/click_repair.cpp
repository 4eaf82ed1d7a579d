#include "audio/filters/click_repair.hpp"

#include <algorithm>
#include <cmath>

#include "audio/chain/condition.hpp"

namespace tarnu::audio {

namespace {

// What a sample counts for in the measures: a value that is not a number
// as 0, one out of all reason (the measures would overflow) as its bound.
inline float measured(float v) {
    constexpr float BOUND = 1e6f;
    return v == v ? std::clamp(v, -BOUND, BOUND) : 0.0f;
}

}  // namespace

void ClickRepair::start(double rate) {
    Stage::start(rate);
    block_ = std::max<size_t>(4, static_cast<size_t>(std::lround(BLOCK_BITS * rate / BIT_RATE)));
    // Half a bit in all: a spike's few samples are a minority of it.
    median_half_ = std::max<size_t>(1, static_cast<size_t>(std::lround(0.25 * rate / BIT_RATE)));
}

uint64_t ClickRepair::block_end(size_t j) const { return std::min<uint64_t>(block_start(j) + block_, taken_); }

void ClickRepair::flow(std::span<const float> in, std::vector<float>& out) {
    held_.insert(held_.end(), in.begin(), in.end());
    taken_ += in.size();
    measure_blocks(false);
    if (measured_ > SIDE_BLOCKS) decide(measured_ - SIDE_BLOCKS);
    // The block before a run may still be repaired with it, as may the
    // last one decided when a run starts right after it.
    const size_t until = in_run_ ? run_start_ : decided_;
    emit(until > 0 ? until - 1 : 0, out);
}

void ClickRepair::drain(std::vector<float>& out) {
    measure_blocks(true);
    decide(measured_);
    if (in_run_) close_run(measured_);  // the recording ends in it
    emit(measured_, out);
}

// Every whole block taken in (at the end the part left too): its highest,
// lowest and mean sample, and the share of its samples beyond half its own
// reach from the middle of it.
void ClickRepair::measure_blocks(bool at_end) {
    while (block_start(measured_) < taken_) {
        const uint64_t first = block_start(measured_), last = block_end(measured_);
        if (last - first < block_ && !at_end) break;
        const float* x = samples_at(first);
        const size_t n = static_cast<size_t>(last - first);
        float hi = measured(x[0]), lo = hi;
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const float v = measured(x[i]);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
            sum += v;
        }
        const float middle = 0.5f * (hi + lo), quarter = 0.25f * (hi - lo);
        size_t beyond = 0;
        for (size_t i = 0; i < n; ++i) beyond += std::fabs(measured(x[i]) - middle) > quarter ? 1 : 0;
        Block b;
        b.hi = hi;
        b.lo = lo;
        b.mean = static_cast<float>(sum / static_cast<double>(n));
        b.duty = static_cast<float>(beyond) / static_cast<float>(n);
        blocks_.push_back(b);
        ++measured_;
    }
}

// The medians around each block up to `until`, and whether the block goes
// far beyond what the signal does there; a run of far blocks is closed when
// it ends.
void ClickRepair::decide(size_t until) {
    for (; decided_ < until; ++decided_) {
        const size_t j = decided_;
        for (; window_to_ < std::min(measured_, j + SIDE_BLOCKS + 1); ++window_to_) {
            const Block& w = block(window_to_);
            hi_.add(w.hi);
            lo_.add(w.lo);
            mean_.add(w.mean);
            duty_.add(w.duty);
        }
        for (; window_from_ + SIDE_BLOCKS < j; ++window_from_) {
            const Block& w = block(window_from_);
            hi_.remove(w.hi);
            lo_.remove(w.lo);
            mean_.remove(w.mean);
            duty_.remove(w.duty);
        }
        Block& b = block(j);
        b.upper = hi_.median();
        b.lower = lo_.median();
        b.rest = mean_.median();
        b.at_centre = duty_.median() < RESTING;
        const float centre = 0.5f * (b.upper + b.lower), half = 0.5f * (b.upper - b.lower);
        b.far = b.at_centre ? far_at_centre(j, b) : (b.hi > centre + 2 * half || b.lo < centre - 2 * half);
        if (b.far && !in_run_) {
            in_run_ = true;
            run_start_ = j;
        } else if (!b.far && in_run_) {
            close_run(j);
        }
    }
}

// For a signal that rests near its centre line: whether block `j` is held
// off where the signal rests far longer than the blocks before it were.
bool ClickRepair::far_at_centre(size_t j, const Block& b) {
    const float off = (b.upper - b.lower) / 6;  // a third of the half width
    const uint64_t first = block_start(j), last = block_end(j);
    const float* x = samples_at(first);
    size_t beyond = 0;
    for (size_t i = 0; i < last - first; ++i) beyond += std::fabs(measured(x[i]) - b.rest) > off ? 1 : 0;
    const float share = static_cast<float>(beyond) / static_cast<float>(last - first);
    if (shares_.size() < SIDE_BLOCKS) {
        shares_.push_back(share);
        return false;
    }
    scratch_.assign(shares_.begin(), shares_.end());
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2), scratch_.end());
    const float usual = scratch_[scratch_.size() / 2];
    const bool far = off > 0 && share > usual && share >= 0.5f * (usual + 1.0f);
    if (!far) {
        // The usual share: of the last blocks that were not held off.
        shares_.push_back(share);
        if (shares_.size() > 2 * SIDE_BLOCKS) shares_.pop_front();
    }
    return far;
}

// The run of far blocks [run_start_, end) has ended: a click when short.
void ClickRepair::close_run(size_t end) {
    in_run_ = false;
    if (end - run_start_ > LONGEST_CLICK) return;
    const size_t from = run_start_ > 0 ? run_start_ - 1 : 0;
    const size_t to = std::min(measured_, end + 1);
    if (block(run_start_).at_centre) {
        take_off_median(from, to);
    } else {
        for (size_t k = from; k < to; ++k) clamp_to_reach(k);
    }
    ++repaired_;
}

void ClickRepair::clamp_to_reach(size_t j) {
    const Block& b = block(j);
    const uint64_t first = block_start(j), last = block_end(j);
    float* x = samples_at(first);
    for (size_t i = 0; i < last - first; ++i)
        if (x[i] == x[i]) x[i] = std::clamp(x[i], b.lower, b.upper);
}

void ClickRepair::take_off_median(size_t from_block, size_t to_block) {
    const uint64_t first = block_start(from_block), last = block_end(to_block - 1);
    const size_t n = static_cast<size_t>(last - first);
    const size_t at = static_cast<size_t>(first - held_from_);
    std::vector<float> slow(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t c = at + i;
        const size_t a = c >= median_half_ ? c - median_half_ : 0, z = std::min(held_.size(), c + median_half_ + 1);
        scratch_.clear();
        for (size_t k = a; k < z; ++k) scratch_.push_back(measured(held_[k]));
        std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2),
                         scratch_.end());
        slow[i] = scratch_[scratch_.size() / 2];
    }
    float* x = samples_at(first);
    const float s0 = slow[0], s1 = slow[n - 1];
    for (size_t i = 0; i < n; ++i) {
        const float along = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        x[i] -= slow[i] - (s0 + (s1 - s0) * along);
    }
}

void ClickRepair::emit(size_t until_block, std::vector<float>& out) {
    if (until_block <= emitted_) return;
    const uint64_t from = block_start(emitted_), to = std::min<uint64_t>(block_start(until_block), taken_);
    out.insert(out.end(), held_.begin() + static_cast<std::ptrdiff_t>(from - held_from_),
               held_.begin() + static_cast<std::ptrdiff_t>(to - held_from_));
    emitted_ = until_block;
    // The samples given out go once they are a good part of what is held;
    // the blocks once neither the window nor a run can reach back to them.
    const uint64_t given = to - held_from_;
    if (given >= held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(given));
        held_from_ = to;
    }
    const size_t keep = std::min({emitted_ > 0 ? emitted_ - 1 : 0, window_from_, in_run_ ? run_start_ : emitted_});
    while (block_from_ < keep) {
        blocks_.pop_front();
        ++block_from_;
    }
}

}  // namespace tarnu::audio
