#include "archive/rebuild/run_placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace tarnu::archive {

namespace {

using BitMap = std::array<int8_t, SPAN_BITS>;  // -1: no trusted bit there

struct State {
    std::vector<int> offsets;
    std::array<BitMap, 2> maps;
    double support = 0;
};

// A placement of the next run over one of the states: the state, where
// the run's first bit goes (-1: the run is not laid), the support then.
struct Candidate {
    size_t state = 0;
    int at = -1;
    double support = 0;
};

// Where a run is expected: the record index of its first bit, how far off
// that may be, and the least index it can take (past the run before it).
struct Expectation {
    double index = 0;
    double spread = 0;
    int least = 0;
    bool fixed = false;  // the run starts right after the mark
};

double run_bit_length(std::span<const SoftBit> bits, const TrustedRun& r, double fallback) {
    if (r.size() < 2) return fallback;
    return static_cast<double>(bits[static_cast<size_t>(r.end - 1)].position - bits[static_cast<size_t>(r.begin)].position) /
           (r.size() - 1);
}

class Search {
public:
    Search(const std::array<const CopyBits*, 2>& copies, const std::array<CopyTrust, 2>& trust,
           const PlacementModel& model)
        : copies_(copies), trust_(trust), model_(model) {
        agree_ = std::log(2.0 * (1.0 - model.wrong_bit_rate));
        disagree_ = std::log(2.0 * model.wrong_bit_rate);
    }

    PlacedRuns run() {
        collect_runs();
        std::vector<State> states(1);
        states[0].offsets.assign(out_.runs.size(), -1);
        for (auto& m : states[0].maps) m.fill(-1);
        std::vector<Candidate> next;
        for (size_t r : order_) {
            // Each state's placements of the run are weighed first and only
            // those kept are made: a state holds both copies' maps, and
            // hundreds of them times the dozens of places a run may take
            // were tens of MiB copied and sorted for each run.
            next.clear();
            best_ = -std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < states.size(); ++i) expand(states[i], i, r, next);
            const size_t keep = kept(next, 3 * model_.support_range);
            std::vector<State> made;
            made.reserve(keep);
            for (size_t k = 0; k < keep; ++k) {
                const Candidate& c = next[k];
                State t = states[c.state];
                if (c.at >= 0) {
                    t.offsets[r] = c.at;
                    lay(t, r, c.at);
                }
                t.support = c.support;
                made.push_back(std::move(t));
            }
            states = std::move(made);
        }
        states.resize(kept(states, model_.support_range));
        for (auto& s : states) out_.placements.push_back({std::move(s.offsets), s.support});
        return std::move(out_);
    }

private:
    // The runs of both copies that can reach into the record, in the order
    // of where they are expected, so that every run is placed after the run
    // before it in its copy.
    void collect_runs() {
        std::vector<std::pair<double, size_t>> keyed;
        for (int c = 0; c < 2; ++c) {
            const auto& bits = copies_[static_cast<size_t>(c)]->bits;
            const double length = trust_[static_cast<size_t>(c)].bit_length;
            for (const auto& r : trust_[static_cast<size_t>(c)].runs) {
                const double at = static_cast<double>(bits[static_cast<size_t>(r.begin)].position -
                                                      copies_[static_cast<size_t>(c)]->start) /
                                      length -
                                  1.0;
                if (at - 3 * spread_for(at, c) >= SPAN_BITS) break;
                keyed.push_back({at, out_.runs.size()});
                out_.runs.push_back({c, r});
                std::vector<int8_t>& own = run_bits_.emplace_back(static_cast<size_t>(r.size()));
                for (int k = 0; k < r.size(); ++k) own[static_cast<size_t>(k)] = bits[static_cast<size_t>(r.begin + k)].bit ? 1 : 0;
            }
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& k : keyed) order_.push_back(k.second);
    }

    double spread_for(double bits_measured, int copy) const {
        double s = model_.timing_spread + model_.timing_spread_per_bit * std::fabs(bits_measured);
        if (!copies_[static_cast<size_t>(copy)]->from_mark) s = std::hypot(s, model_.lost_mark_spread);
        return s;
    }

    // The run of the same copy placed before run r, if any.
    int previous_in_copy(size_t r) const {
        for (size_t k = r; k-- > 0;)
            if (out_.runs[k].copy == out_.runs[r].copy) return static_cast<int>(k);
        return -1;
    }

    Expectation expect(const State& s, size_t r) const {
        const auto& run = out_.runs[r];
        const CopyBits& copy = *copies_[static_cast<size_t>(run.copy)];
        const auto& bits = copy.bits;
        const double length = trust_[static_cast<size_t>(run.copy)].bit_length;
        const int64_t first_pos = bits[static_cast<size_t>(run.run.begin)].position;
        Expectation e;
        int p = previous_in_copy(r);
        while (p >= 0 && s.offsets[static_cast<size_t>(p)] < 0) p = previous_in_copy(static_cast<size_t>(p));
        if (p < 0) {
            if (copy.from_mark && run.run.begin == 0) {
                e.fixed = true;
                return e;
            }
            e.index = static_cast<double>(first_pos - copy.start) / length - 1.0;
            e.spread = spread_for(e.index, run.copy);
            return e;
        }
        const auto& prev = out_.runs[static_cast<size_t>(p)].run;
        const int last_index = s.offsets[static_cast<size_t>(p)] + prev.size() - 1;
        const double local = run_bit_length(bits, prev, length);
        const double bits_between =
            static_cast<double>(first_pos - bits[static_cast<size_t>(prev.end - 1)].position) / local;
        e.index = last_index + bits_between;
        e.spread = model_.timing_spread + model_.timing_spread_per_bit * bits_between;
        e.least = last_index + 1;
        return e;
    }

    // The placements of run r over state `s` (the state's index `i`), each
    // with the support it would have.
    void expand(const State& s, size_t i, size_t r, std::vector<Candidate>& next) const {
        const Expectation e = expect(s, r);
        int lo = 0, hi = 0;
        if (!e.fixed) {
            const double reach = std::max(1.0, std::ceil(3 * e.spread));
            lo = std::max(e.least, static_cast<int>(std::floor(e.index - reach)));
            hi = static_cast<int>(std::ceil(e.index + reach));
        }
        hi = std::min(hi, SPAN_BITS - 1);
        if (lo > hi) {
            next.push_back({i, -1, s.support});
            return;
        }
        // No bit can add more than an agreement: a placement whose prior
        // alone leaves it out of reach of the best found so far is not
        // weighed (the best at the end is no worse).
        const double most = agree_ * out_.runs[r].run.size();
        for (int at = lo; at <= hi; ++at) {
            double support = s.support;
            if (!e.fixed) {
                const double d = (at - e.index) / e.spread;
                support -= 0.5 * d * d;
            }
            if (support + most < best_ - 3 * model_.support_range) continue;
            support += evidence(s, r, at);
            best_ = std::max(best_, support);
            next.push_back({i, at, support});
        }
    }

    // The evidence for laying run r at `at` over state `s`: agreement with
    // the other copy's bits there and with the zero gap.
    // Counted, then weighed: the loop over the bits is the search's
    // costliest, and as counts of 8-bit values it runs in vector lanes.
    double evidence(const State& s, size_t r, int at) const {
        const std::vector<int8_t>& bits = run_bits_[r];
        const BitMap& other = s.maps[static_cast<size_t>(1 - out_.runs[r].copy)];
        const int n = std::min(static_cast<int>(bits.size()), SPAN_BITS - at);
        const int in_record = std::clamp(RECORD_BITS - at, 0, std::max(n, 0));
        int agree = 0, known = 0;
        for (int k = std::max(0, -at); k < in_record; ++k) {
            const int8_t o = other[static_cast<size_t>(at + k)];
            known += o >= 0;
            agree += o == bits[static_cast<size_t>(k)];
        }
        // The gap is zeros in both copies; count it once for each copy.
        int gap_zeros = 0;
        for (int k = in_record; k < n; ++k) gap_zeros += bits[static_cast<size_t>(k)] == 0;
        const int gap = n - in_record;
        return (agree + gap_zeros) * agree_ + (known - agree + gap - gap_zeros) * disagree_;
    }

    // Lays run r's bits into its copy's map at `at`.
    void lay(State& t, size_t r, int at) const {
        const std::vector<int8_t>& bits = run_bits_[r];
        BitMap& own = t.maps[static_cast<size_t>(out_.runs[r].copy)];
        const int n = std::min(static_cast<int>(bits.size()), SPAN_BITS - at);
        for (int k = 0; k < n; ++k) own[static_cast<size_t>(at + k)] = bits[static_cast<size_t>(k)];
    }

    // Orders the best of `items` (candidates or states) first and returns
    // how many are kept: those within `range` of the best, at most
    // max_states; alike ones stay in the order they came.
    template <class Item>
    size_t kept(std::vector<Item>& items, double range) {
        double best = items.front().support;
        for (const Item& c : items) best = std::max(best, c.support);
        // Only those in range are ordered.
        const auto in_range = std::stable_partition(items.begin(), items.end(),
                                                    [&](const Item& c) { return c.support >= best - range; });
        auto keep = static_cast<size_t>(in_range - items.begin());
        if (keep > model_.max_states) {
            // The best max_states of them, as ordering them all would leave
            // them: all above the max_states-th support, and of those at it
            // the first that came.
            keep = model_.max_states;
            out_.too_many = true;
            std::vector<double> supports;
            for (auto it = items.begin(); it != in_range; ++it) supports.push_back(it->support);
            std::nth_element(supports.begin(), supports.begin() + static_cast<std::ptrdiff_t>(keep - 1), supports.end(),
                             std::greater<>());
            const double least = supports[keep - 1];
            size_t above = 0;
            for (auto it = items.begin(); it != in_range; ++it) above += it->support > least;
            size_t at_least = keep - above;
            std::vector<Item> chosen;
            chosen.reserve(keep);
            for (auto it = items.begin(); it != in_range; ++it)
                if (it->support > least || (it->support == least && at_least > 0 && at_least--)) chosen.push_back(std::move(*it));
            std::move(chosen.begin(), chosen.end(), items.begin());
        }
        std::stable_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(keep),
                         [](const Item& a, const Item& b) { return a.support > b.support; });
        return keep;
    }

    const std::array<const CopyBits*, 2>& copies_;
    const std::array<CopyTrust, 2>& trust_;
    const PlacementModel& model_;
    double agree_ = 0, disagree_ = 0;
    mutable double best_ = 0;  // the best support weighed so far for the run being placed
    std::vector<std::vector<int8_t>> run_bits_;  // each run's bits, 0 or 1, by run
    PlacedRuns out_;
    std::vector<size_t> order_;
};

}  // namespace

PlacedRuns place_runs(const std::array<const CopyBits*, 2>& copies, const std::array<CopyTrust, 2>& trust,
                      const PlacementModel& model) {
    return Search(copies, trust, model).run();
}

}  // namespace tarnu::archive
