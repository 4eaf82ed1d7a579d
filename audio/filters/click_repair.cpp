#include "audio/filters/click_repair.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/chain/condition.hpp"

namespace tarnu::audio {

namespace {

// A measure of a block that is not a number (the block held one) counts as
// 0: a window of medians must keep an order.
inline float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// The middle value (of an even count the upper middle one); `v` is
// reordered. The windows are short: sorted by insertion, which for a few
// values beats a selection.
float median_of(std::vector<float>& v) {
    if (v.empty()) return 0.0f;
    if (v.size() <= 2 * ClickRepair::SIDE_BLOCKS + 1) {
        for (size_t i = 1; i < v.size(); ++i) {
            const float t = v[i];
            size_t k = i;
            for (; k > 0 && v[k - 1] > t; --k) v[k] = v[k - 1];
            v[k] = t;
        }
        return v[v.size() / 2];
    }
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

void ClickRepair::start(double rate) {
    Stage::start(rate);
    block_ = std::max<size_t>(8, static_cast<size_t>(std::lround(BLOCK_BITS * rate / BIT_RATE)));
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

// Every whole block taken in (at the end the part left too): its highest
// and lowest sample, four lanes at a time (a sample that is not a number
// changes neither).
void ClickRepair::measure_blocks(bool at_end) {
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
    constexpr size_t LANES = sizeof(Lanes) / sizeof(float);
    while (block_start(measured_) < taken_) {
        const uint64_t first = block_start(measured_), last = block_end(measured_);
        if (last - first < block_ && !at_end) break;
        const float* x = samples_at(first);
        const size_t n = static_cast<size_t>(last - first);
        constexpr float NONE = std::numeric_limits<float>::infinity();
        Lanes hi = {-NONE, -NONE, -NONE, -NONE}, lo = -hi;
        size_t i = 0;
        for (; i + LANES <= n; i += LANES) {
            Lanes v;
            std::memcpy(&v, x + i, sizeof v);
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        float top = -NONE, bottom = NONE;
        for (size_t k = 0; k < LANES; ++k) {
            top = hi[k] > top ? hi[k] : top;
            bottom = lo[k] < bottom ? lo[k] : bottom;
        }
        for (; i < n; ++i) {
            top = x[i] > top ? x[i] : top;
            bottom = x[i] < bottom ? x[i] : bottom;
        }
        Block b;
        b.hi = finite(top);
        b.lo = finite(bottom);
        blocks_.push_back(b);
        ++measured_;
    }
}

// The share of block `j`'s samples beyond half its own reach from the
// middle of it, measured once, when first asked for.
float ClickRepair::duty(size_t j) {
    Block& b = blocks_[j - block_from_];
    if (b.duty < 0) {
        const uint64_t first = block_start(j), last = block_end(j);
        const float* x = samples_at(first);
        const float middle = b.mid(), quarter = 0.25f * (b.hi - b.lo);
        int beyond = 0;
        for (size_t i = 0; i < last - first; ++i) beyond += std::fabs(x[i] - middle) > quarter ? 1 : 0;
        b.duty = static_cast<float>(beyond) / static_cast<float>(last - first);
    }
    return b.duty;
}

// The medians of the blocks before `j` (up to SIDE_BLOCKS) and of those
// after it, of the louder side (its shape is measured apart, when needed).
ClickRepair::Around ClickRepair::around(size_t j) {
    Around best;
    float loudest = -1;
    for (const bool after : {false, true}) {
        const size_t from = after ? j + 1 : (j > SIDE_BLOCKS ? j - SIDE_BLOCKS : 0);
        const size_t to = after ? std::min(measured_, j + 1 + SIDE_BLOCKS) : j;
        if (from >= to) continue;
        Around a;
        const auto median = [&](auto of) {
            scratch_.clear();
            for (size_t k = from; k < to; ++k) scratch_.push_back(of(block(k)));
            return median_of(scratch_);
        };
        a.upper = median([](const Block& b) { return b.hi; });
        a.lower = median([](const Block& b) { return b.lo; });
        if (!(a.half() > loudest)) continue;
        loudest = a.half();
        a.rest = median([](const Block& b) { return b.mid(); });
        a.from = from;
        a.to = to;
        best = a;
    }
    return best;
}

// Whether each block up to `until` goes far beyond what the signal does
// around it; a run of far blocks is closed when it ends.
void ClickRepair::decide(size_t until) {
    for (; decided_ < until; ++decided_) {
        const size_t j = decided_;
        const Block& b = block(j);
        // Only near the edge of the reach last measured can a block be far.
        const float margin = last_.half() / 6;
        const bool periodic = !have_last_ || j >= measured_at_ + SIDE_BLOCKS;
        const bool near_edge = b.hi > last_.upper + margin || b.lo < last_.lower - margin;
        bool is_far = false;
        if (periodic || near_edge) {
            Around a = around(j);
            if (periodic) {
                last_ = a;
                measured_at_ = j;
                have_last_ = true;
            }
            is_far = far(j, a, periodic);
            if (is_far && !in_run_) run_around_ = a;
        }
        if (is_far && !in_run_) {
            in_run_ = true;
            run_start_ = j;
        } else if (!is_far && in_run_) {
            close_run(j);
        }
    }
}

float ClickRepair::share_off_rest(size_t j, const Around& a) {
    const float off = a.half() / 3;
    const uint64_t first = block_start(j), last = block_end(j);
    const float* x = samples_at(first);
    int beyond = 0;
    for (size_t i = 0; i < last - first; ++i) beyond += std::fabs(x[i] - a.rest) > off ? 1 : 0;
    return static_cast<float>(beyond) / static_cast<float>(last - first);
}

// Whether the signal on the side `a` rests near its centre line.
void ClickRepair::measure_shape(Around& a) {
    scratch_.clear();
    for (size_t k = a.from; k < a.to; ++k) scratch_.push_back(duty(k));
    a.at_centre = median_of(scratch_) < RESTING;
}

// Whether block `j` holds a click, against what the signal does around it
// (its shape measured when needed); `sample_share`: the block's share off
// the rest counts for the usual one.
bool ClickRepair::far(size_t j, Around& a, bool sample_share) {
    const Block& b = block(j);
    const float half = a.half(), centre = 0.5f * (a.upper + a.lower);
    if (!(half > 0)) return false;
    const float off = half / 3;
    // Only a block beyond the reach by a third of its half width can be
    // far for either shape (beyond twice the half width is beyond that).
    const bool beyond_reach = b.hi > a.upper + off || b.lo < a.lower - off;
    if (beyond_reach) measure_shape(a);
    if (beyond_reach && !a.at_centre) return b.hi > centre + 2 * half || b.lo < centre - 2 * half;
    if (!beyond_reach && !sample_share) return false;
    const float share = share_off_rest(j, a);
    bool is_far = false;
    if (beyond_reach && 2 * shares_.size() >= SIDE_BLOCKS) {
        scratch_.assign(shares_.begin(), shares_.end());
        const float usual = median_of(scratch_);
        is_far = share > usual && share >= 0.5f * (usual + 1.0f);
    }
    if (sample_share && !is_far) {
        shares_.push_back(share);
        if (shares_.size() > 2 * SIDE_BLOCKS) shares_.pop_front();
    }
    return is_far;
}

// The run of far blocks [run_start_, end) has ended: a click when short.
void ClickRepair::close_run(size_t end) {
    in_run_ = false;
    if (end - run_start_ > LONGEST_CLICK) return;
    const size_t from = run_start_ > 0 ? run_start_ - 1 : 0;
    const size_t to = std::min(measured_, end + 1);
    if (run_around_.at_centre) {
        take_off_median(from, to);
    } else {
        for (size_t k = from; k < to; ++k) clamp_to_reach(k, run_around_);
    }
    ++repaired_;
}

void ClickRepair::clamp_to_reach(size_t j, const Around& a) {
    const uint64_t first = block_start(j), last = block_end(j);
    float* x = samples_at(first);
    for (size_t i = 0; i < last - first; ++i)
        if (x[i] > a.upper) x[i] = a.upper;
        else if (x[i] < a.lower) x[i] = a.lower;
}

void ClickRepair::take_off_median(size_t from_block, size_t to_block) {
    const uint64_t first = block_start(from_block), last = block_end(to_block - 1);
    const size_t n = static_cast<size_t>(last - first);
    const size_t at = static_cast<size_t>(first - held_from_);
    // The running median from what is held (narrowed where that ends).
    std::vector<float> slow(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t c = at + i;
        const size_t a = c >= median_half_ ? c - median_half_ : 0, z = std::min(held_.size(), c + median_half_ + 1);
        scratch_.clear();
        for (size_t k = a; k < z; ++k) scratch_.push_back(finite(held_[k]));
        slow[i] = median_of(scratch_);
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
    // a block once neither the side before a block to decide nor a run
    // reaches back to it.
    // (Kept: the running median's reach before the first sample still to
    // give out, so that a repair there sees what it would see whole, and
    // the blocks whose shape a block still to decide may ask for.)
    const uint64_t behind = block_start(decided_ > SIDE_BLOCKS ? decided_ - SIDE_BLOCKS : 0);
    const uint64_t keep_from = std::min(to > median_half_ ? to - median_half_ : 0, behind);
    const uint64_t given = keep_from > held_from_ ? keep_from - held_from_ : 0;
    if (given > 0 && given >= held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(given));
        held_from_ = keep_from;
    }
    size_t keep = std::min(emitted_ > 0 ? emitted_ - 1 : 0, decided_ > SIDE_BLOCKS ? decided_ - SIDE_BLOCKS : 0);
    if (in_run_) keep = std::min(keep, run_start_ > 0 ? run_start_ - 1 : 0);
    while (block_from_ < keep) {
        blocks_.pop_front();
        ++block_from_;
    }
}

}  // namespace tarnu::audio
