#include "audio/chain/figures.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <utility>

namespace tarnu::audio {

FiguresMeter::FiguresMeter(int64_t expected, std::optional<double> exact_gate)
    : step_(std::max<int64_t>(1, expected / SPREAD)), gate_(exact_gate) {
    if (!gate_) {
        count_.assign(size_t{1} << CLASS_BITS, 0);
        beyond_.assign(count_.size(), 0);
        tally_.assign(TALLIES << CLASS_BITS, Tally{});
    }
}

void FiguresMeter::take(std::span<const Leveled> in) {
    const size_t size = in.size();
    // The levels of the first 2 x SPREAD samples.
    if (n_ < 2 * SPREAD) {
        const size_t m = std::min(size, static_cast<size_t>(2 * SPREAD - n_));
        for (size_t k = 0; k < m; ++k) every_.push_back(in[k].level);
    }
    n_ += static_cast<int64_t>(size);
    // Those at multiples of the step: more than 2 x SPREAD + 1 of them and
    // the spacing cannot fit the length, they are not kept.
    const auto step = static_cast<size_t>(step_);
    size_t j = static_cast<size_t>(to_spaced_) - 1;
    for (; j < size; j += step)
        if (step > 1 && static_cast<int64_t>(spaced_.size()) <= 2 * SPREAD + 1) spaced_.push_back(in[j].level);
    to_spaced_ = static_cast<int64_t>(j - size + 1);
    if (gate_) count_exactly(in);
    else count_by_class(in);
}

// Beyond half its level; twice |x| is exact as a float (or overflows to
// infinity where |x| is beyond half of any float level), so that this is
// the comparison of |x| with the exact half.
static inline bool beyond_half(const Leveled& s) { return 2.0f * std::fabs(s.x) > s.level; }

void FiguresMeter::count_exactly(std::span<const Leveled> in) {
    const double gate = *gate_;
    uint64_t active = 0, beyond = 0;
    for (const Leveled& s : in) {
        const bool counts = s.level > gate;
        active += counts;
        beyond += counts && beyond_half(s);
    }
    exact_active_ += active;
    exact_beyond_ += beyond;
}

// Consecutive samples go to TALLIES tables in turn: a table entry counted
// up waits on its last update, and the level mostly stays in one class.
void FiguresMeter::count_by_class(std::span<const Leveled> in) {
    // The tables' 32-bit counts are put into the totals before they can
    // overflow.
    constexpr size_t PIECE = size_t{1} << 30;
    if (in.size() > PIECE) {
        for (size_t at = 0; at < in.size(); at += PIECE) count_by_class(in.subspan(at, std::min(PIECE, in.size() - at)));
        return;
    }
    if (tallied_ + in.size() > 0xFFFFFFFFu) flush();
    tallied_ += in.size();
    Tally* const t = tally_.data();
    const size_t size = in.size();
    size_t k = 0;
    for (; k + TALLIES <= size; k += TALLIES) {
        for (size_t g = 0; g < TALLIES; ++g) {
            Tally& e = t[(g << CLASS_BITS) | level_class(in[k + g].level)];
            ++e.count;
            e.beyond += beyond_half(in[k + g]);
        }
    }
    for (; k < size; ++k) {
        Tally& e = t[level_class(in[k].level)];
        ++e.count;
        e.beyond += beyond_half(in[k]);
    }
}

void FiguresMeter::flush() {
    if (tally_.empty()) return;
    const size_t classes = size_t{1} << CLASS_BITS;
    for (size_t g = 0; g < TALLIES; ++g)
        for (size_t c = 0; c < classes; ++c) {
            Tally& e = tally_[(g << CLASS_BITS) | c];
            count_[c] += e.count;
            beyond_[c] += e.beyond;
            e = {};
        }
    tallied_ = 0;
}

bool FiguresMeter::spacing_fits() const {
    const int64_t step = std::max<int64_t>(1, n_ / SPREAD);
    return step == 1 || step == step_;
}

double FiguresMeter::level() const {
    if (n_ == 0) return 0;
    const int64_t step = std::max<int64_t>(1, n_ / SPREAD);
    std::vector<float> v = step == 1 ? every_ : spaced_;
    const size_t k = v.size() * 95 / 100;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

FiguresMeter::Share FiguresMeter::share(double gate) {
    flush();
    auto ratio = [](uint64_t beyond, uint64_t active) {
        return active ? static_cast<double>(beyond) / static_cast<double>(active) : 0.0;
    };
    if (gate_) {
        const double s = ratio(exact_beyond_, exact_active_);
        return {s, s};
    }
    // Classes wholly above the gate count; the one the gate falls in may
    // count in part.
    uint64_t active = 0, beyond = 0, part_count = 0, part_beyond = 0;
    for (size_t c = 0; c < count_.size(); ++c) {
        if (!count_[c]) continue;
        const auto lowest = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(c << CLASS_SHIFT)));
        const auto highest =
            static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>((c << CLASS_SHIFT) | 0xFFFFu)));
        if (lowest > gate) {
            active += count_[c];
            beyond += beyond_[c];
        } else if (highest > gate) {
            part_count += count_[c];
            part_beyond += beyond_[c];
        }
    }
    if (part_count == 0) {
        const double s = ratio(beyond, active);
        return {s, s};
    }
    // The least: only the part's samples within half their level count;
    // the most: only those beyond.
    return {ratio(beyond, active + part_count - part_beyond), ratio(beyond + part_beyond, active + part_beyond)};
}

}  // namespace tarnu::audio

namespace tarnu::audio {

void RestMeter::take(std::span<const Leveled> in) {
    // Every 8th sample of the recording: the first of them in this block.
    const auto skip = static_cast<size_t>((8 - n_ % 8) % 8);
    for (size_t k = skip; k < in.size(); k += 8) {
        const Leveled& s = in[k];
        if (s.level <= gate_) continue;
        const uint32_t bits = std::bit_cast<uint32_t>(std::fabs(s.x) / s.level);
        const uint32_t c = bits >> 16;
        if (pass_ == 1) {
            if (c == class_) ++count_[bits & 0xFFFFu];
            continue;
        }
        ++count_[c];
        if (c < low_ || c > high_) continue;
        kept_.push_back(bits);
        if (kept_.size() >= keep_at_most_) keep_fewer();
    }
    n_ += static_cast<int64_t>(in.size());
}

namespace {
// The entry of `count` holding the value of rank `rank`, and the rank left within it.
std::pair<uint32_t, uint64_t> find_rank(const std::vector<uint64_t>& count, uint64_t rank) {
    for (size_t c = 0; c < count.size(); ++c) {
        if (rank < count[c]) return {static_cast<uint32_t>(c), rank};
        rank -= count[c];
    }
    return {0, 0};
}
}  // namespace

void RestMeter::keep_fewer() {
    uint64_t total = 0;
    for (uint64_t c : count_) total += c;
    const uint32_t middle = find_rank(count_, total / 2).first;
    // Every value of a class in [low_, high_] is kept, so its count is that
    // of its values kept: widen from the middle while half the bound holds.
    uint32_t low = middle, high = middle;
    uint64_t held = count_[middle];
    bool wider = true;
    while (wider) {
        wider = false;
        if (low > low_ && held + count_[low - 1] <= keep_at_most_ / 2) held += count_[--low], wider = true;
        if (high < high_ && held + count_[high + 1] <= keep_at_most_ / 2) held += count_[++high], wider = true;
    }
    if (middle < low_ || middle > high_ || held > keep_at_most_ / 2) {
        // The middle is not wholly kept, or too full alone: keep nothing.
        low_ = 1;
        high_ = 0;
    } else {
        low_ = low;
        high_ = high;
    }
    std::erase_if(kept_, [&](uint32_t bits) { return (bits >> 16) < low_ || (bits >> 16) > high_; });
}

bool RestMeter::narrow() {
    uint64_t total = 0;
    for (uint64_t c : count_) total += c;
    if (total == 0) return false;
    // The element a sort would put at position total / 2.
    std::tie(class_, rank_) = find_rank(count_, total / 2);
    if (class_ >= low_ && class_ <= high_) {
        // Every value of its class was kept: the one of that rank among them.
        std::vector<uint32_t> own;
        for (uint32_t bits : kept_)
            if ((bits >> 16) == class_) own.push_back(bits);
        std::nth_element(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(rank_), own.end());
        found_median_ = std::bit_cast<float>(own[rank_]);
        found_ = true;
    }
    std::vector<uint32_t>().swap(kept_);
    std::fill(count_.begin(), count_.end(), 0);
    pass_ = 1;
    n_ = 0;
    return true;
}

float RestMeter::median() const {
    if (found_) return found_median_;
    const auto [low, unused] = find_rank(count_, rank_);
    (void)unused;
    return std::bit_cast<float>((class_ << 16) | low);
}

}  // namespace tarnu::audio
