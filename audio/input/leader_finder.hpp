// Finding a leader in a signal one sample at a time (audio/input/leader_rate.hpp
// tells how): level changes against the local peak, the runs of their
// spacings, and a run of at least LEADER_CELLS equal ones followed by the
// data mark's half spacings.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "audio/input/leader_rate.hpp"

namespace tarnu::audio {

// The level changes of the signal, one sample at a time, and the runs of
// their spacings.
class LeaderFinder {
    // A spacing counts as a whole cell within this share of the run's mean, as
    // a half cell within this share of half of it: halfway between a whole
    // cell and a half one, far beyond wow and the jitter of a change's place.
    static constexpr double SPACING_TOLERANCE = 0.25;
    // The threshold of a change, against the local peak: low enough for the
    // peaks of a spike signal, whose next one comes a cell later, high enough
    // above the ripple between them.
    static constexpr double THRESHOLD = 0.3;
    // Time constants in seconds of the file's own rate (which may be wrong by a
    // large factor, so both are far from the cell's 0.73 ms): the DC taken off
    // below 20 Hz, the peak held for about 10 ms.
    static constexpr double DC_HZ = 20, PEAK_SECONDS = 0.01;
    // Below this the signal is digital silence, not a level to change against.
    static constexpr double FLOOR = 1e-4;

public:
    explicit LeaderFinder(double rate)
        : dc_(1 - 2 * std::numbers::pi * DC_HZ / rate), decay_(std::exp(-1 / (PEAK_SECONDS * rate))) {}

    // True once the leader is found (cell() then gives its cell).
    bool add(float x) {
        const double y = dc_ * (y_ + x - x_);
        x_ = x;
        peak_ = std::max(std::fabs(y), peak_ * decay_);
        const double t = std::max(THRESHOLD * peak_, FLOOR);
        const bool up = !high_ && y > t, down = high_ && y < -t;
        if (up || down) {
            high_ = up;
            const double level = up ? t : -t;
            // Where between the two samples the signal crossed the threshold
            // (the threshold itself moves with the peak, hence the clamp).
            const double share = y != y_ ? std::clamp((level - y_) / (y - y_), 0.0, 1.0) : 1.0;
            const double at = static_cast<double>(n_ - 1) + share;
            if (seen_) spacing(at - last_change_);
            last_change_ = at;
            seen_ = true;
        }
        y_ = y;
        ++n_;
        return found_;
    }
    double cell() const { return cell_; }
    // Once found: the sample (from the first given) at which the leader's
    // run of equal spacings began, and the one at which its data mark ended.
    int64_t run_start() const { return run_start_; }
    int64_t found_at() const { return n_; }
    // Looks for the next leader from here on.
    void restart() {
        found_ = false;
        cells_ = 0;
        mark_spacings_ = 0;
    }

private:
    // Where the signal jumps within one sample (a square wave at a low
    // rate), a change's place is known to that sample only.
    static bool near(double d, double want) {
        return std::fabs(d - want) <= std::max(SPACING_TOLERANCE * want, 1.0);
    }

    // A spacing shorter than a whole cell and no glitch: one of the data mark's.
    static bool in_mark(double d, double cell) { return d >= 0.25 * cell && d <= 0.75 * cell; }

    void spacing(double d) {
        if (mark_spacings_ > 0) {
            // In the data mark after a leader.
            if (in_mark(d, cell_)) {
                ++mark_spacings_;
                mark_span_ += d;
                // Done once the mark's time is up (within a quarter cell).
                if (mark_span_ < (MARK_CELLS - 0.25) * cell_) return;
                found_ = mark_spacings_ >= MARK_SPACINGS;
                if (found_) return;
            }
            mark_spacings_ = 0;
        } else if (cells_ > 0) {
            const double mean = sum_ / static_cast<double>(cells_);
            if (near(d, mean)) {
                sum_ += d;
                ++cells_;
                return;
            }
            if (cells_ >= LEADER_CELLS && in_mark(d, mean)) {
                cell_ = mean;
                mark_spacings_ = 1;
                mark_span_ = d;
                return;
            }
        }
        // A run starts anew with this spacing.
        sum_ = d;
        cells_ = 1;
        run_start_ = static_cast<int64_t>(last_change_);
    }

    double dc_, decay_;
    double x_ = 0, y_ = 0, peak_ = 0;
    bool high_ = false, seen_ = false, found_ = false;
    int64_t n_ = 0;
    double last_change_ = 0;
    double sum_ = 0, cell_ = 0;
    int64_t cells_ = 0;
    int mark_spacings_ = 0;
    double mark_span_ = 0;
    int64_t run_start_ = 0;
};

}  // namespace tarnu::audio
