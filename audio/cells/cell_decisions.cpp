#include "audio/cells/cell_decisions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "audio/cells/cell_clock.hpp"
#include "audio/cells/cell_match.hpp"
#include "audio/cells/cell_trellis.hpp"
#include "audio/cells/cell_waveforms.hpp"
#include "audio/changes/pause.hpp"

namespace tarnu::audio {

namespace {

using namespace cells;

// A pause in the changes found longer than PAUSE_HALVES ends a run of tape
// signal, as in the timing recovery (four bits). Within a run the clock
// runs on over changes the threshold missed; over a dropout the drawn clock
// runs on at the speed measured before it (audio/changes/pause.hpp).
constexpr double PAUSE = PAUSE_HALVES;

// A run of changes found without a pause.
struct Run {
    size_t first = 0, last = 0;   // changes first..last
    double half = 0;              // half-bit length at its start, from the changes
    std::vector<double> times;    // the time of every point of the run's clock
    std::vector<uint8_t> change;  // at every point: bit 0 a change, bit 1 the level after it is +1,
                                  // bit 2 it starts a bit
};

// The runs of changes, each with its speed measured over its first 64
// changes: whole numbers of half bits between changes, against a half-bit
// length that follows the recording's speed.
constexpr size_t SPEED_CHANGES = 64;
std::vector<Run> find_runs(std::span<const double> changes, double nominal) {
    std::vector<Run> runs;
    double half = nominal;
    long place = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        const double gap = i ? changes[i] - changes[i - 1] : std::numeric_limits<double>::infinity();
        if (gap > PAUSE * nominal) {
            half = nominal;
            place = 0;
            runs.push_back({i, i, nominal, {}, {}});
            continue;
        }
        const double units = std::max(1.0, std::nearbyint(gap / half));
        if (units <= 2) half += 0.05 * (gap / units - half);
        place += static_cast<long>(units);
        Run& r = runs.back();
        r.last = i;
        if (i - r.first <= SPEED_CHANGES) r.half = (changes[i] - changes[r.first]) / static_cast<double>(place);
    }
    return runs;
}

// First decisions: a positive match is a change to +1; a change counts when
// its match is more than half a full one. Each point is added as the clock
// finds it.
void first_decision(const std::vector<float>& match, double t, Trellis& first, int forced) {
    const double m = at(match, nearest(t));
    Gains g;
    for (size_t p = 0; p < KINDS; ++p) {
        const int level = (p & 4) ? 1 : -1;
        g[p] = (p & 1) ? -level * m - 0.5 : 0.0;
    }
    first.add(g, forced);
}

// Where the signal is lost (a dropout), the decisions would still draw a
// change at the start of every bit, in a tape signal that is not there, and
// the decoder would take them for sound bits, where the threshold's changes
// show it cells cut short or long. So where more than four bits in a row
// (the timing recovery's pause) start at a local level below a quarter of
// the run's median, the threshold's changes are drawn instead, each at its
// nearest clock point, as the timing recovery draws them, unless at least
// 3 of 4 points agree with the decisions: a clean signal that dips keeps
// its decisions; in a dropout the noise's changes mark the stretch as
// damaged for the decoder and a rebuild from both copies.
void mark_lost_signal(Run& r, const std::vector<float>& level, const std::vector<double>& changes) {
    std::vector<float> lv;
    for (size_t k = 0; k < r.times.size(); k += 8) lv.push_back(at(level, nearest(r.times[k])));
    std::nth_element(lv.begin(), lv.begin() + static_cast<std::ptrdiff_t>(lv.size() / 2), lv.end());
    const float typical = lv[lv.size() / 2];
    constexpr size_t LOST = 4;
    size_t from = 0, count = 0;  // the bit starts in a row at a low level: first point, how many
    size_t next = r.first;  // the first change found not yet looked at
    auto clear = [&](size_t to) {
        if (count > LOST) {
            // The threshold's changes, each at its nearest point.
            const double t0 = r.times[from], t1 = r.times[to - 1];
            while (next <= r.last && changes[next] < t0) ++next;
            std::vector<uint8_t> found(to - from, 0);
            // The first point at or after each change: the clock's points
            // rise, and so do the changes, so it moves on from the last.
            size_t after = from;
            double previous = -std::numeric_limits<double>::infinity();
            for (; next <= r.last && changes[next] <= t1; ++next) {
                if (changes[next] < previous) after = from;
                previous = changes[next];
                while (after < to && r.times[after] < changes[next]) ++after;
                size_t j = after;
                if (j > from && (j == to || changes[next] - r.times[j - 1] < r.times[j] - changes[next])) --j;
                found[std::min(j, to - 1) - from] ^= 1;
            }
            // Where at least 3 of 4 points agree (a clean signal that dips),
            // the decisions stand.
            size_t agree = 0;
            for (size_t k = from; k < to; ++k) agree += (r.change[k] & 1) == found[k - from];
            if (4 * agree < 3 * (to - from))
                for (size_t k = from; k < to; ++k)
                    r.change[k] = static_cast<uint8_t>((r.change[k] & ~1u) | found[k - from]);
        }
        count = 0;
    };
    for (size_t k = 1; k < r.change.size(); ++k) {
        if (!(r.change[k] & 4)) continue;
        if (at(level, nearest(r.times[k])) > 0.25f * typical) {
            clear(k);
            continue;
        }
        if (count++ == 0) from = k;
    }
    clear(r.change.size());
}

// The trellis state of a point from its decisions (bits 1 and 2 swap).
int state_of(uint8_t change) { return (change & 1) | ((change & 2) ? 4 : 0) | ((change & 4) ? 2 : 0); }

}  // namespace

void decide_piece(const std::vector<float>& x, const std::vector<float>& level, const std::vector<double>& changes,
                  double half_bit, double emit_to, RunCarry& carry, std::vector<double>& out) {
    if (changes.empty() && !carry.going) return;
    std::vector<float> y, match;
    normalise(x, level, y);
    change_match(y, changes, half_bit, match);
    const auto width = static_cast<size_t>(std::lround(half_bit));
    Run r;
    r.first = 0;
    r.last = changes.empty() ? 0 : changes.size() - 1;
    const bool going = carry.going;
    if (!going) {
        // The first run's speed is measured over its first changes alone.
        const size_t speed = std::min(changes.size(), SPEED_CHANGES + 1);
        const std::vector<Run> runs = find_runs(std::span(changes.data(), speed), half_bit);
        r.half = runs.front().half;
        carry.now = changes.front();
        carry.half = r.half;
        carry.index = 0;
        const bool on = runs_on(changes.front(), carry.pause_from, carry.since, carry.pause_half, half_bit);
        carry.start = after_pause(changes.front(), carry.pause_from, carry.after, carry.since, carry.pause_half, half_bit);
        if (!on) carry.since = changes.front();
    }
    const double to = changes.empty() ? carry.now : changes.back();
    std::vector<double> halves;
    const int forced = going ? carry.state : -1;
    {
        Trellis first;
        first.begin(static_cast<size_t>(std::clamp((to - carry.now) / half_bit, 0.0, 1e8) * 1.25) + 16);
        r.times = match_clock(match, carry.now, std::max(to, carry.now), half_bit, carry.half, halves,
                              [&](double t) { first_decision(match, t, first, forced); });
        r.change = first.path();
    }
    waveform_decisions(y, r.times, r.change, width, forced);
    // The points given out: beyond the one carried, up to the piece's end
    // (the rest is looked ahead on and decided with the next piece).
    size_t end = r.times.size();
    if (emit_to < std::numeric_limits<double>::infinity())
        while (end > 1 && r.times[end - 1] >= emit_to) --end;
    // The trellis state carried on is the decisions', before the lost
    // signal's are drawn over them.
    const uint8_t last = r.change[end - 1];
    if (!changes.empty()) mark_lost_signal(r, level, changes);
    for (size_t k = going ? 1 : 0; k < end; ++k)
        if (r.change[k] & 1) {
            out.push_back(carry.start + static_cast<double>(carry.index + k) * half_bit);
            carry.after = out.back();
        }
    carry.going = true;
    carry.pause_from = changes.empty() ? carry.pause_from : changes.back();
    carry.now = r.times[end - 1];
    carry.half = halves[end - 1];
    carry.state = state_of(last);
    carry.index += end - 1;
}

std::vector<double> decide_cells(const std::vector<float>& x, const std::vector<float>& level,
                                 const std::vector<double>& changes, double half_bit, double after) {
    std::vector<double> out;
    out.reserve(changes.size());
    RunCarry before;
    for (const Run& r : find_runs(changes, half_bit)) {
        RunCarry carry;
        carry.after = out.empty() ? after : out.back();
        carry.pause_from = before.pause_from;
        carry.pause_half = before.going ? before.half : 0;
        carry.since = before.since;
        const std::vector<double> run(changes.begin() + static_cast<std::ptrdiff_t>(r.first),
                                      changes.begin() + static_cast<std::ptrdiff_t>(r.last + 1));
        decide_piece(x, level, run, half_bit, std::numeric_limits<double>::infinity(), carry, out);
        before = carry;
    }
    return out;
}

void CellDecisions::take(std::span<const Leveled> samples) {
    const size_t at = x_.size();
    x_.resize(at + samples.size());
    level_.resize(at + samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        x_[at + i] = samples[i].x;
        level_[at + i] = samples[i].level;
    }
}

void CellDecisions::upstream_at(double earliest) {
    // A run that no change can go on any more (none comes before
    // `earliest`, past a pause) is decided now, as the next change would
    // have it decided, and given out with the next flow: a long stretch
    // without a change after a run no longer keeps all its samples.
    if (!run_.empty() && earliest - run_.back() > PAUSE * half_) decide(ready_, true);
    // Without a run, only the stretch a run's first change looks back on.
    if (run_.empty() && !carry_.going) forget_before(earliest - 4 * half_);
}

void CellDecisions::forget_before(double t) {
    const auto keep_from = static_cast<uint64_t>(std::max(0.0, std::floor(t)));
    if (keep_from <= base_) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(keep_from - base_, x_.size()));
    x_.erase(x_.begin(), x_.begin() + static_cast<std::ptrdiff_t>(n));
    level_.erase(level_.begin(), level_.begin() + static_cast<std::ptrdiff_t>(n));
    base_ += n;
}

void CellDecisions::flow(std::span<const double> in, std::vector<double>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    for (double t : in) {
        if (!run_.empty() && t - run_.back() > PAUSE * half_) decide(out, true);
        else if (!run_.empty() && t - (carry_.going ? carry_.now : run_.front()) > piece_ + overlap_) decide(out, false);
        if (run_.empty() && !carry_.going) forget_before(t - 4 * half_);
        run_.push_back(t);
    }
}

void CellDecisions::drain(std::vector<double>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    decide(out, true);
}

// Decides the run so far: all of it when it has ended, else up to the last
// change less the overlap, carrying the clock and the decisions on.
void CellDecisions::decide(std::vector<double>& out, bool ended) {
    if (run_.empty() && !carry_.going) return;
    const double base = static_cast<double>(base_);
    std::vector<double> local(run_.size());
    for (size_t i = 0; i < run_.size(); ++i) local[i] = run_[i] - base;
    RunCarry c = carry_;
    c.now -= base;
    c.start -= base;
    c.after = last_ - base;
    const double emit_to = ended ? std::numeric_limits<double>::infinity() : run_.back() - overlap_ - base;
    const size_t before = out.size();
    c.pause_from -= base;
    c.since -= base;
    decide_piece(x_, level_, local, half_, emit_to, c, out);
    for (size_t i = before; i < out.size(); ++i) out[i] += base;
    if (out.size() > before) last_ = out.back();
    if (ended) {
        // The next run's clock takes up from this one's after a dropout.
        carry_ = RunCarry{};
        carry_.pause_from = c.pause_from + base;
        carry_.pause_half = c.going ? c.half : 0;
        carry_.since = c.since + base;
        run_.clear();
        return;
    }
    carry_ = c;
    carry_.now += base;
    carry_.start += base;
    carry_.pause_from += base;
    carry_.since += base;
    // Keep what the next piece looks back on from the point carried.
    const double keep = carry_.now - 2 * half_;
    run_.erase(run_.begin(), std::lower_bound(run_.begin(), run_.end(), keep));
    forget_before(keep - half_);
}

double CellDecisions::earliest_out(double upstream) const {
    if (!ready_.empty()) upstream = std::min(upstream, ready_.front());
    // A run going on draws on from the point carried.
    if (carry_.going) return std::min(upstream, carry_.start + static_cast<double>(carry_.index + 1) * half_);
    if (run_.empty()) return upstream;
    return std::min(upstream, after_pause(run_.front(), carry_.pause_from, last_, carry_.since, carry_.pause_half, half_));
}

}  // namespace tarnu::audio
