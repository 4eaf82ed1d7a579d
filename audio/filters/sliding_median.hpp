// The median of a window of values that slides along a sequence: one value
// comes in and one goes out at a time, each in time linear in the window's
// length (a sorted copy of the window is kept), so that a window of a few
// dozen values costs a few dozen moves a step instead of a selection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarnu::audio {

class SlidingMedian {
public:
    void add(float v) { sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), v), v); }
    // `v` must be in the window.
    void remove(float v) {
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), v);
        if (it != sorted_.end() && *it == v) sorted_.erase(it);
    }
    // The middle value (of an even count, the upper of the two middle ones:
    // always one of the values); 0 for an empty window.
    float median() const { return sorted_.empty() ? 0.0f : sorted_[sorted_.size() / 2]; }
    size_t size() const { return sorted_.size(); }
    void clear() { sorted_.clear(); }

private:
    std::vector<float> sorted_;
};

}  // namespace tarnu::audio
