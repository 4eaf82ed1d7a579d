// The whole-recording figures: the share of the time beyond half the local
// level, counted by level class, brackets the exact share (and is it where
// no class straddles the gate); counted against a gate exactly it is the
// exact share; the level is the 95th percentile of the evenly spaced levels;
// where spikes rest is the exact median of every 8th sample above the gate,
// in one pass or two;
// and none of it depends on the blocks the samples come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "audio/chain/figures.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

// Levels drifting over four decades, with samples on both sides of half
// their level, exactly at it, and at the extremes of float.
std::vector<Leveled> samples(size_t n) {
    std::mt19937 rng(8);
    std::vector<Leveled> v;
    float level = 0.5f;
    for (size_t i = 0; i < n; ++i) {
        if (rng() % 40 == 0) level = std::clamp(level * (0.8f + static_cast<float>(rng() % 400) / 1000), 1e-4f, 1.0f);
        const int kind = static_cast<int>(rng() % 100);
        float x = level * (static_cast<float>(rng() % 2001) / 1000 - 1);
        if (kind == 0) x = level / 2;
        if (kind == 1) x = -level / 2;
        Leveled s{x, level};
        if (kind == 2) s = {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()};
        if (kind == 3) s = {3e38f, 3.2e38f};
        v.push_back(s);
    }
    return v;
}

FiguresMeter meter_of(const std::vector<Leveled>& v, size_t block, std::optional<double> gate = {}) {
    FiguresMeter m(static_cast<int64_t>(v.size()), gate);
    for (size_t at = 0; at < v.size(); at += block)
        m.take(std::span<const Leveled>(v.data() + at, std::min(block, v.size() - at)));
    return m;
}

TEST(FiguresMeter, ShareBracketsTheExactShareWhateverTheBlocks) {
    const auto v = samples(900000);
    // The last: just below where a class starts.
    const double boundary = std::nextafter(0.25f, 0.0f);
    for (const double gate : {0.0, 0.003, 0.01, 0.02, 0.1, boundary}) {
        uint64_t active = 0, beyond = 0;
        for (const Leveled& s : v) {
            if (!(s.level > gate)) continue;
            ++active;
            beyond += std::fabs(static_cast<double>(s.x)) > 0.5 * static_cast<double>(s.level);
        }
        const double exact = static_cast<double>(beyond) / static_cast<double>(active);
        FiguresMeter::Share first{};
        for (const size_t block : {size_t{1} << 30, size_t{1}, size_t{8191}}) {
            const FiguresMeter::Share s = meter_of(v, block).share(gate);
            EXPECT_LE(s.low, exact) << "gate " << gate;
            EXPECT_GE(s.high, exact) << "gate " << gate;
            EXPECT_LT(s.high - s.low, 0.01) << "gate " << gate;
            if (block == size_t{1} << 30) first = s;
            EXPECT_EQ(s.low, first.low);
            EXPECT_EQ(s.high, first.high);
            const FiguresMeter::Share e = meter_of(v, block, gate).share(gate);
            EXPECT_EQ(e.low, exact) << "gate " << gate;
            EXPECT_EQ(e.high, exact) << "gate " << gate;
        }
        // A gate at the top of a class leaves no class in part.
        if (gate == boundary) {
            EXPECT_EQ(first.low, first.high);
        }
    }
}

TEST(FiguresMeter, LevelIsThe95thPercentileOfTheSpacedLevels) {
    for (const size_t n : {size_t{1000}, size_t{900000}}) {
        const auto v = samples(n);
        const size_t step = std::max<size_t>(1, n / 200000);
        std::vector<float> spaced;
        for (size_t i = 0; i < n; i += step) spaced.push_back(v[i].level);
        const size_t k = spaced.size() * 95 / 100;
        std::nth_element(spaced.begin(), spaced.begin() + static_cast<std::ptrdiff_t>(k), spaced.end());
        for (const size_t block : {size_t{1} << 30, size_t{3}, size_t{8192}}) {
            const FiguresMeter m = meter_of(v, block);
            EXPECT_TRUE(m.spacing_fits());
            EXPECT_EQ(m.samples(), static_cast<int64_t>(n));
            EXPECT_EQ(m.level(), spaced[k]) << n << " samples in blocks of " << block;
        }
    }
}

// Where spikes rest: the median of |x| against the level over every 8th
// sample of the recording above the gate, whatever the blocks: from the
// values the first pass kept when it could keep its class (narrowing to
// the middle as they fill the bound), from a second pass when it could not.
TEST(RestMeter, FindsTheMedianOfEvery8thSampleAboveTheGate) {
    const auto v = samples(300001);
    const double gate = 0.01;
    std::vector<float> ratios;
    for (size_t i = 0; i < v.size(); i += 8)
        if (v[i].level > gate) ratios.push_back(std::fabs(v[i].x) / v[i].level);
    const size_t half = ratios.size() / 2;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(half), ratios.end());
    struct Case {
        size_t keep;
        bool found;  // without a second pass
    };
    for (const Case c : {Case{RestMeter::KEEP_AT_MOST, true}, Case{2000, true}, Case{20, false}}) {
        for (const size_t block : {size_t{1} << 30, size_t{1}, size_t{8189}}) {
            RestMeter m(gate, c.keep);
            auto pass = [&] {
                for (size_t at = 0; at < v.size(); at += block)
                    m.take(std::span<const Leveled>(v.data() + at, std::min(block, v.size() - at)));
            };
            pass();
            ASSERT_TRUE(m.narrow());
            EXPECT_EQ(m.found(), c.found) << "keeping " << c.keep;
            if (!m.found()) pass();
            EXPECT_EQ(m.median(), ratios[half]) << "keeping " << c.keep << ", in blocks of " << block;
        }
    }
}

}  // namespace
}  // namespace tarnu::kit::test
