// The short resampling filter prepare takes above 44.1 kHz: tones of the
// tape band come out as the same tones at the new rate, what would fold
// into the band is taken out, the length is what soxr gives, and the two
// builds of its loops give the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "audio/input/polyphase.hpp"
#include "audio/input/resample.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

std::vector<float> tone(double hz, double rate, double seconds, double amplitude = 0.5) {
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return x;
}

std::vector<float> run(Stage& s, double rate, const std::vector<float>& x, size_t block = 8192) {
    s.start(rate);
    std::vector<float> out;
    for (size_t at = 0; at < x.size(); at += block)
        s.flow(std::span<const float>(x).subspan(at, std::min(block, x.size() - at)), out);
    s.drain(out);
    return out;
}

// Root mean square of `y` less `want` (by index) away from both ends, in dB
// against `amplitude`.
double residual_db(const std::vector<float>& y, const std::function<double(size_t)>& want, double amplitude) {
    double sum = 0;
    size_t n = 0;
    for (size_t j = 2000; j + 2000 < y.size(); ++j, ++n) sum += std::pow(y[j] - want(j), 2);
    return 20 * std::log10(std::sqrt(sum / static_cast<double>(n)) / amplitude);
}

const double RATES[] = {48000, 96000, 88200, 192000, 50000};

TEST(Polyphase, TonesOfTheTapeBandComeOutAsThemselves) {
    for (const double rate : RATES)
        for (const double hz : {300.0, 1400.0, 3000.0, 5000.0}) {
            Polyphase p(44100);
            const auto y = run(p, rate, tone(hz, rate, 0.5));
            const double err =
                residual_db(y, [hz](size_t j) { return 0.5 * std::sin(2 * std::numbers::pi * hz * j / 44100.0); }, 0.5);
            EXPECT_LT(err, -80) << rate << " Hz, tone " << hz << " Hz";
        }
}

// Tones above the new rate's band that would land within 6 kHz of the
// bottom once at 44.1 kHz.
TEST(Polyphase, WhatWouldFoldIntoTheTapeBandIsTakenOut) {
    struct Case {
        double rate, hz;
    };
    for (const Case c : {Case{96000, 40000}, Case{96000, 45000}, Case{88200, 40000}, Case{192000, 42000},
                         Case{192000, 85000}, Case{192000, 90000}}) {
        Polyphase p(44100);
        const auto y = run(p, c.rate, tone(c.hz, c.rate, 0.5));
        EXPECT_LT(residual_db(y, [](size_t) { return 0.0; }, 0.5), -90) << c.rate << " Hz, tone " << c.hz << " Hz";
    }
}

TEST(Polyphase, GivesAsManySamplesAsSoxr) {
    for (const double rate : {48000.0, 96000.0})
        for (const size_t n : {0ul, 1ul, 2ul, 159ul, 160ul, 161ul, 5119ul, 5120ul, 5121ul, 100003ul}) {
            const std::vector<float> x(n, 0.25f);
            Polyphase p(44100);
            Resample r(44100, prepare_quality());
            EXPECT_EQ(run(p, rate, x).size(), run(r, rate, x).size()) << rate << " Hz, " << n << " samples";
        }
}

TEST(Polyphase, BothBuildsOfTheLoopsGiveTheSameSamples) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0, 0.3f);
    std::vector<float> x(200000);
    for (auto& v : x) v = noise(rng);
    for (const double rate : RATES) {
        Polyphase best(44100), narrow(44100, {}, Polyphase::Lanes::Narrow);
        EXPECT_EQ(run(best, rate, x, 4097), run(narrow, rate, x, 1000)) << rate << " Hz";
    }
}

TEST(Polyphase, NoDesignWhereTheRatesLeaveNoRoom) {
    struct Case {
        double from;
        bool short_filter;
    };
    // 8 kHz holds nothing above 4 kHz, 11.025 kHz leaves 25 Hz between the
    // band and its mirror (thousands of taps); 44,101 needs 44,100 phases;
    // below 44.1 kHz soxr is kept.
    for (const Case c : {Case{48000, true}, Case{96000, true}, Case{192000, true}, Case{44100, false},
                         Case{22050, false}, Case{44101, false}, Case{48000.5, false}})
        EXPECT_EQ(TapeResample::short_filter(c.from, 44100), c.short_filter) << c.from;
    EXPECT_FALSE(design_polyphase(8000, 44100));
    EXPECT_FALSE(design_polyphase(11025, 44100));
    Polyphase p(44100);
    EXPECT_THROW(p.start(8000), std::invalid_argument);
    // Whatever it takes, the resampler of prepare gives the rate's length.
    for (const double from : {48000.0, 22050.0, 44101.0, 44100.0}) {
        TapeResample r(44100);
        EXPECT_NEAR(static_cast<double>(run(r, from, std::vector<float>(static_cast<size_t>(from), 0.1f)).size()), 44100, 1)
            << from;
    }
}

}  // namespace
}  // namespace tarnu::kit::test
