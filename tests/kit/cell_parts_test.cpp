// The parts of the cell decisions on their own: the trellis finds the best
// path the signal's rules allow, the clock's strongest match is the first
// of the strongest with its own point preferred, the match with a change
// does not depend on where in the signal the samples lie, and the signal
// against its level is 0 where there is no level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "audio/cells/cell_clock.hpp"
#include "audio/cells/cell_match.hpp"
#include "audio/cells/cell_trellis.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio::cells;

// The score of decisions on the points (bit 0 a change, bit 1 the level
// after it +1, bit 2 it starts a bit) under the signal's rules, scored by
// `g[k][kind]`, from the best state before the first point (a state's bits:
// level +1, starts a bit, changed) that leads to them; -infinity where none
// does, or where they break the rules or the first point's state is not
// `forced`. `choice` gives only the changes (bit k for point k): then any
// levels and starts that follow from the state before count.
double score_of(const std::vector<Gains>& g, const std::vector<uint8_t>* path, uint32_t choice, int forced) {
    double best = -std::numeric_limits<double>::infinity();
    for (int before = 0; before < 8; ++before) {
        int level = (before & 4) ? 1 : -1;
        bool starts = !(before & 2), changed = before & 1;
        double score = 0;
        bool keeps_rules = true;
        for (size_t k = 0; k < g.size(); ++k) {
            const bool change = path ? ((*path)[k] & 1) : ((choice >> k) & 1);
            if (starts && !change) keeps_rules = false;
            score += g[k][kind(level, changed, change)];
            if (change) level = -level;
            const int state = (level > 0 ? 4 : 0) | (starts ? 2 : 0) | (change ? 1 : 0);
            if (path && (*path)[k] != ((change ? 1 : 0) | (level > 0 ? 2 : 0) | (starts ? 4 : 0))) keeps_rules = false;
            if (k == 0 && forced >= 0 && state != forced) keeps_rules = false;
            changed = change;
            starts = !starts;
        }
        if (keeps_rules) best = std::max(best, score);
    }
    return best;
}

// The highest score of all decisions on the points that keep the rules.
double best_by_trying_all(const std::vector<Gains>& g, int forced) {
    double best = -std::numeric_limits<double>::infinity();
    for (uint32_t choice = 0; choice < (1u << g.size()); ++choice) best = std::max(best, score_of(g, nullptr, choice, forced));
    return best;
}

TEST(CellTrellis, FindsTheBestPathTheRulesAllow) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> gain(-1, 1);
    for (int trial = 0; trial < 60; ++trial) {
        const size_t n = 1 + static_cast<size_t>(trial % 10);
        std::vector<Gains> g(n);
        for (Gains& step : g)
            for (double& v : step) v = gain(rng);
        // Free, and forced into each state a point can be in.
        for (int forced : {-1, 0, 1, 3, 4, 5, 7}) {
            const auto found = best_path(n, [&](size_t k, Gains& out) { out = g[k]; }, forced);
            ASSERT_EQ(found.size(), n);
            EXPECT_DOUBLE_EQ(score_of(g, &found, 0, forced), best_by_trying_all(g, forced))
                << "trial " << trial << ", forced " << forced;
        }
    }
}

// The clock's rule for the strongest match near its point `c`: `c` unless
// another within `look` is stronger, else the first of the strongest; a
// NaN is never stronger.
long strongest_by_rule(const std::vector<float>& m, long c, long look) {
    long best = c;
    for (long n = c - look; n <= c + look; ++n)
        if (std::fabs(at(m, n)) > std::fabs(at(m, best))) best = n;
    return best;
}

TEST(CellClock, StrongestMatchIsTheFirstOfTheStrongestOwnPointFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> m;
        long c, look, expect;
    };
    // Windows of 11 (look 5) with stronger values just outside them.
    const std::vector<Case> cases = {
        {{9, 0, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, 6, 5, 6},       // its own point
        {{9, 0, 0.6f, 0, 0, 0, -0.6f, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, 6, 5, 6},   // ties with its own
        {{9, 0, 0.2f, 0.7f, 0, 0, 0.6f, 0, -0.7f, 0, 0, 0, 9, 0, 0, 0, 0, 0}, 6, 5, 3},  // first of equals
        {{9, 0, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, -0.8f, 9, 0, 0, 0, 0, 0, 0}, 6, 5, 11},  // the window's last
        {{9, 0, 0, nan, 0, 0, 0.1f, 0.3f, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, 6, 5, 7},  // a NaN is not stronger
        {{9, 0, 0, 0.5f, 0, 0, nan, 0.3f, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, 6, 5, 6},  // nothing beats a NaN point
        {{0, 0.4f, 0, 0, 0.2f, 0, 0}, 3, 5, 1},                                        // beyond both ends
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& t = cases[i];
        EXPECT_EQ(strongest_near(t.m, t.c, t.look).at, t.expect) << "case " << i;
        EXPECT_EQ(strongest_by_rule(t.m, t.c, t.look), t.expect) << "case " << i;
    }
    // Many windows of few distinct values (ties everywhere), anywhere in
    // the match, its ends included.
    std::mt19937 rng(5);
    std::vector<float> m(200);
    for (int trial = 0; trial < 2000; ++trial) {
        for (float& v : m) v = static_cast<float>(static_cast<int>(rng() % 5) - 2) * 0.25f;
        const long look = 1 + static_cast<long>(rng() % 7);
        const long c = static_cast<long>(rng() % m.size());
        const Strongest s = strongest_near(m, c, look);
        ASSERT_EQ(s.at, strongest_by_rule(m, c, look)) << "trial " << trial;
        ASSERT_EQ(s.value, std::fabs(at(m, s.at)));
    }
}

// The clock rounds its points as std::lround does, halves away from zero,
// by its own quicker ways.
TEST(CellClock, PointsRoundAsLround) {
    std::vector<double> values = {0.0, 0.49999999999999994, 0.5, 1.5, 2.5, 1e6 + 0.5, 1e6 + 0.4999999, 0x1p51 - 0.5,
                                  0x1p51 + 0.5, 0x1p52 + 1, -0.5, -1.5, -2.5, -0.49999999999999994, -1e6 - 0.5};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> any(-1e7, 1e7);
    for (int i = 0; i < 1000; ++i) values.push_back(any(rng));
    for (int k = 0; k < 1000; ++k) values.push_back(k + 0.5);
    for (double v : values) {
        EXPECT_EQ(nearest(v), std::lround(v)) << v;
        EXPECT_EQ(nearest_point(v), static_cast<double>(std::lround(v))) << v;
    }
}

// The match of a signal delayed by some samples (zeros before it, as the
// signal is taken to be beyond its ends) is the match delayed: outputs at
// the signal's ends, and those in every place of the blocks the match is
// worked out in, are the same to the bit.
TEST(CellMatch, MatchDoesNotDependOnWhereTheSamplesLie) {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 0.3f);
    std::vector<float> y(3001);
    std::vector<double> changes;
    float level = 1;
    for (size_t n = 0; n < y.size(); ++n) {
        if (n % 16 == 3) {
            level = -level;
            changes.push_back(static_cast<double>(n) - 0.4);
        }
        y[n] = level + noise(rng);
    }
    std::vector<float> match;
    change_match(y, changes, 15.98, match);
    ASSERT_EQ(match.size(), y.size());
    for (size_t delay : {1, 5, 16, 17, 250, 256, 263}) {
        std::vector<float> later(delay, 0.0f);
        later.insert(later.end(), y.begin(), y.end());
        std::vector<double> moved;
        for (double c : changes) moved.push_back(c + static_cast<double>(delay));
        std::vector<float> m;
        change_match(later, moved, 15.98, m);
        size_t differ = 0;
        for (size_t n = 0; n < y.size(); ++n) differ += m[n + delay] != match[n];
        EXPECT_EQ(differ, 0u) << "delay " << delay;
    }
}

TEST(CellMatch, SignalAgainstItsLevelIsZeroWithoutOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> xs = {0.5f, -0.5f, 0.25f, 1.0f, -2.0f, 3.0f, 0.5f, nan, 0.1f};
    const std::vector<float> levels = {0.5f, 1.0f, 0.0f, -1.0f, 4.0f, nan, 2.0f, 1.0f, 0.0f};
    const std::vector<float> expects = {1.0f, -0.5f, 0.0f, 0.0f, -0.5f, 0.0f, 0.25f, nan, 0.0f};
    // Three times over, so that every case falls in a block of samples
    // taken together and some in the few left over.
    std::vector<float> x, level, expect;
    for (int i = 0; i < 3; ++i) {
        x.insert(x.end(), xs.begin(), xs.end());
        level.insert(level.end(), levels.begin(), levels.end());
        expect.insert(expect.end(), expects.begin(), expects.end());
    }
    std::vector<float> y;
    normalise(x, level, y);
    ASSERT_EQ(y.size(), x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        if (std::isnan(expect[n])) EXPECT_TRUE(std::isnan(y[n])) << n;
        else EXPECT_EQ(y[n], expect[n]) << n;
    }
}

}  // namespace
}  // namespace tarnu::kit::test
