// The best sequence of decisions on the half-bit clock, under the tape
// signal's rules: changes alternate in direction, every bit starts with a
// change, a bit's middle may have one. A state is the level after a point
// (+1 or -1), whether the point starts a bit and whether it changed; the
// next point starts a bit when this one did not, and a point that starts a
// bit changes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnu::audio::cells {

inline constexpr double NONE = -std::numeric_limits<double>::infinity();

// What a step from one point to the next can be: the level between them,
// whether the point before changed and whether the point after changes.
constexpr size_t KINDS = 8;
constexpr size_t kind(int level, bool changed_before, bool changes_after) {
    return (level > 0 ? 4 : 0) | (changed_before ? 2 : 0) | (changes_after ? 1 : 0);
}
using Gains = std::array<double, KINDS>;

// A state's index: level after the point (bit 2 when +1), the point starts a
// bit (bit 1), it changed (bit 0). Only six are reached after the first
// point: a point that starts a bit always changes.
struct Trellis {
    // The scores of the states after the points so far; none before the first.
    std::array<double, 8> score{};
    std::vector<std::array<uint8_t, 8>> from;

    // A new path, of about `expect` points.
    void begin(size_t expect) {
        score.fill(0.0);
        from.clear();
        from.reserve(expect);
    }
    // The next point, `g` scoring the steps into it.
    void add(const Gains& g, int forced) {
        const size_t k = from.size();
        from.emplace_back();
        if (k == 0) step(k, g, forced);
        else step_on(k, g);
    }
    // The decisions of the best path through the points so far: at every
    // point bit 0 a change, bit 1 the level after it is +1, bit 2 it starts
    // a bit.
    std::vector<uint8_t> path() const {
        const size_t n = from.size();
        std::vector<uint8_t> change(n);
        auto s = static_cast<uint8_t>(std::max_element(score.begin(), score.end()) - score.begin());
        for (size_t k = n; k-- > 0;) {
            change[k] = static_cast<uint8_t>((s & 1) | ((s & 4) ? 2 : 0) | ((s & 2) ? 4 : 0));
            // The point's eight predecessors in one load that does not wait
            // on the state, the state's picked out of it: the way back is
            // one chain through all the points.
            if constexpr (std::endian::native == std::endian::little) {
                uint64_t row;
                std::memcpy(&row, from[k].data(), sizeof row);
                s = static_cast<uint8_t>(row >> (8 * s));
            } else {
                s = from[k][s];
            }
        }
        return change;
    }

    // The offers of a step into a point: into state `to` from a state
    // before, with the score of that kind of step. A state none reaches
    // keeps no score (a predecessor without one gives none: -inf plus a
    // score is never more than -inf).
    struct Offers {
        const std::array<double, 8>& score;
        const Gains& g;
        std::array<double, 8>& next;
        std::array<uint8_t, 8>& f;
        // From `s` alone.
        void only(int to, int s, size_t gs) {
            const double v = score[s] + g[gs];
            const bool take = v > NONE;
            next[to] = take ? v : NONE;
            f[to] = static_cast<uint8_t>(take ? s : 0);
        }
        // From the better of `a` and `b`, `a` when they are equal.
        void better(int to, int a, size_t ga, int b, size_t gb) {
            const double va = score[a] + g[ga], vb = score[b] + g[gb];
            const bool take_a = va > NONE;
            const double first = take_a ? va : NONE;
            const bool take_b = vb > first;
            next[to] = take_b ? vb : first;
            f[to] = static_cast<uint8_t>(take_b ? b : take_a ? a : 0);
        }
    };

    // One step into point `k`; `g[kind]` scores the step from the point
    // before. Each state's best predecessor is the one with the highest
    // score, the first of equals.
    void step(size_t k, const Gains& g, int forced) {
        std::array<double, 8> next;
        Offers o{score, g, next, from[k]};
        // Into a point that does not start a bit (from one that did: 2, 3
        // at level -1, 6, 7 at +1), holding the level or changing.
        o.better(0, 2, kind(-1, false, false), 3, kind(-1, true, false));
        o.better(1, 6, kind(1, false, true), 7, kind(1, true, true));
        o.better(4, 6, kind(1, false, false), 7, kind(1, true, false));
        o.better(5, 2, kind(-1, false, true), 3, kind(-1, true, true));
        // Into a point that starts a bit, always with a change.
        o.better(3, 4, kind(1, false, true), 5, kind(1, true, true));
        o.better(7, 0, kind(-1, false, true), 1, kind(-1, true, true));
        next[2] = next[6] = NONE;
        // A piece that goes on from the one before starts in the state the
        // one before ended in.
        if (k == 0 && forced >= 0)
            for (size_t s = 0; s < next.size(); ++s)
                if (static_cast<int>(s) != forced) next[s] = NONE;
        score = next;
    }

    // The same step after the first point, where states 2 and 6 (a bit
    // starting without a change) have no score: their offers are never
    // taken, and each of four states has one predecessor left.
    void step_on(size_t k, const Gains& g) {
        std::array<double, 8> next;
        Offers o{score, g, next, from[k]};
        o.only(0, 3, kind(-1, true, false));
        o.only(1, 7, kind(1, true, true));
        o.only(4, 7, kind(1, true, false));
        o.only(5, 3, kind(-1, true, true));
        o.better(3, 4, kind(1, false, true), 5, kind(1, true, true));
        o.better(7, 0, kind(-1, false, true), 1, kind(-1, true, true));
        next[2] = next[6] = NONE;
        score = next;
    }
};

// The decisions on a clock of `n` points: at every point bit 0 a change,
// bit 1 the level after it is +1, bit 2 it starts a bit. `gains(k, g)` fills
// the scores of the steps into point k; `forced`: the state of the first
// point, or -1 for any.
template <typename FillGains>
std::vector<uint8_t> best_path(size_t n, const FillGains& gains, int forced = -1) {
    Trellis t;
    t.begin(n);
    Gains g;
    for (size_t k = 0; k < n; ++k) {
        gains(k, g);
        t.add(g, forced);
    }
    return t.path();
}

}  // namespace tarnu::audio::cells
