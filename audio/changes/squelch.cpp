#include "audio/changes/squelch.hpp"

#include <algorithm>
#include <cmath>

namespace tarnu::audio {

void Squelch::flow(std::span<const double> in, std::vector<double>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    for (double t : in) {
        bool good = false;
        if (seen_ > 0) {
            const double units = (t - changes_.back()) / half_;
            const double whole = std::nearbyint(units);
            good = (whole == 1 || whole == 2) && std::fabs(units - whole) < 0.3;
        }
        changes_.push_back(t);
        good_.push_back(good ? 1 : 0);
        ++seen_;
    }
    // Change i is judged once the change SPAN after it is known.
    if (seen_ > SPAN) judge(seen_ - SPAN, 0, out);
}

void Squelch::upstream_at(double earliest) {
    if (next_ < seen_ && seen_ >= 2 && earliest - changes_.back() > QUIET) judge(seen_, seen_, ready_);
}

void Squelch::drain(std::vector<double>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    if (seen_ < 2) {
        // One change alone has no spacing to judge it by.
        for (uint64_t i = next_; i < seen_; ++i) count_dropped(changes_[i - base_]);
        dropped_ += seen_ - next_;
        next_ = seen_;
        return;
    }
    judge(seen_, seen_, out);
}

void Squelch::count_dropped(double at) {
    ++dropped_;
    if (!(at >= 0)) return;
    // A change can stand no later than the recording's end: the counts stay
    // within one for every tenth of a second of it.
    const auto w = static_cast<size_t>(at / SQUELCH_WINDOW);
    if (w >= dropped_windows_.size()) dropped_windows_.resize(w + 1, 0);
    if (dropped_windows_[w] < UINT16_MAX) ++dropped_windows_[w];
}

// `total`: the number of changes when it is known, 0 before.
void Squelch::judge(uint64_t until, uint64_t total, std::vector<double>& out) {
    for (uint64_t i = next_; i < until; ++i) {
        const uint64_t lo = i > SPAN ? i - SPAN : 0;  // spacings lo+1 .. hi
        const uint64_t hi = total ? std::min(total - 1, i + SPAN) : i + SPAN;
        int left = 0, right = 0;  // good spacings lo+1 .. i, and i+1 .. hi
        for (uint64_t j = lo + 1; j <= i; ++j) left += good_[j - base_];
        for (uint64_t j = i + 1; j <= hi; ++j) right += good_[j - base_];
        const int good = left + right;
        // Until the end is known, change i + 1 is.
        const bool next_known = total == 0 || i + 1 < total;
        const bool own_bad = !((i > 0 && good_[i - base_]) || (next_known && good_[i + 1 - base_]));
        const bool at_edge = i == lo || i == hi || 2 * left < static_cast<int>(i - lo) ||
                             2 * right < static_cast<int>(hi - i);
        if (!(own_bad && at_edge) && hi > lo && 4 * good >= 3 * static_cast<int>(hi - lo))
            out.push_back(changes_[i - base_]);
        else
            count_dropped(changes_[i - base_]);
    }
    next_ = std::max(next_, until);
    // Keep the changes from next - SPAN on.
    const uint64_t keep_from = next_ > SPAN ? next_ - SPAN : 0;
    if (keep_from > base_ + 4096) {
        const auto drop = static_cast<std::ptrdiff_t>(keep_from - base_);
        changes_.erase(changes_.begin(), changes_.begin() + drop);
        good_.erase(good_.begin(), good_.begin() + drop);
        base_ = keep_from;
    }
}

}  // namespace tarnu::audio
