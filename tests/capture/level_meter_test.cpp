// The level meter: dBFS figures per channel and window, and the flags a
// person at the deck needs (clipping, too low to read, a channel with
// nothing on it).
#include "capture/level_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarnu::capture {
namespace {

constexpr double RATE = 44100;

// `seconds` of frames, channel c's sample at frame i given by `at(i, c)`.
std::vector<float> frames(double seconds, int channels, const std::function<double(int64_t, int)>& at,
                          int64_t from = 0) {
    const auto n = static_cast<size_t>(std::llround(seconds * RATE));
    std::vector<float> x(n * static_cast<size_t>(channels));
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            x[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(at(from + static_cast<int64_t>(i), c));
    return x;
}

// A tone in the tape's band at `amplitude` (full scale 1).
double tone(int64_t i, double amplitude) { return amplitude * std::sin(2 * M_PI * 1379 * static_cast<double>(i) / RATE); }

double db(double level) { return 20 * std::log10(level); }

TEST(LevelMeter, PeakAndRmsOfAWindowInDbfs) {
    struct Case {
        double amplitude, peak_db, rms_db;
    };
    // A sine's RMS lies 3 dB under its peak.
    const Case cases[] = {{0.5, db(0.5), db(0.5 / std::sqrt(2.0))},
                          {0.01, -40, db(0.01 / std::sqrt(2.0))},
                          {0, LevelMeter::SILENT_DB, LevelMeter::SILENT_DB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        LevelMeter meter(RATE, 1);
        meter.take(frames(0.1, 1, [&](int64_t i, int) { return tone(i, c.amplitude); }));
        ASSERT_EQ(meter.windows(), 1);
        EXPECT_NEAR(meter.levels()[0].peak_db, c.peak_db, 0.01);
        EXPECT_NEAR(meter.levels()[0].rms_db, c.rms_db, 0.05);
    }
}

TEST(LevelMeter, WindowsDoNotDependOnHowTheFramesCame) {
    const auto x = frames(1.05, 2, [](int64_t i, int c) { return tone(i, c ? 0.2 : 0.7) * (1 + 0.5 * std::sin(static_cast<double>(i) * 1e-4)); });
    LevelMeter whole(RATE, 2), pieces(RATE, 2);
    whole.take(x);
    for (size_t at = 0, n = 2; at < x.size(); at += n, n = n * 3 % 1999 * 2 + 2)
        pieces.take({x.data() + at, std::min(n, x.size() - at)});
    ASSERT_EQ(whole.windows(), 10);
    ASSERT_EQ(pieces.windows(), 10);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(whole.levels()[c].peak_db, pieces.levels()[c].peak_db);
        EXPECT_EQ(whole.levels()[c].rms_db, pieces.levels()[c].rms_db);
    }
}

TEST(LevelMeter, CountsClippedSamplesAndForgetsTheFlagAfterTheRecentSeconds) {
    LevelMeter meter(RATE, 2);
    // Channel 1 flat out at full scale for a tenth of a second; channel 2
    // just under the clip level.
    meter.take(frames(0.1, 2, [](int64_t i, int c) { return c ? tone(i, 0.98) : (i % 2 ? 1.0 : -1.0); }));
    EXPECT_EQ(meter.levels()[0].clipped, 4410);
    EXPECT_TRUE(meter.levels()[0].clipping);
    EXPECT_EQ(meter.levels()[1].clipped, 0);
    EXPECT_FALSE(meter.levels()[1].clipping);
    ASSERT_EQ(meter.warnings(), std::vector<std::string>{"channel 1 clips: turn the level down"});

    meter.take(frames(LevelMeter::RECENT_SECONDS - 0.2, 2, [](int64_t i, int) { return tone(i, 0.5); }));
    EXPECT_TRUE(meter.levels()[0].clipping);
    meter.take(frames(0.2, 2, [](int64_t i, int) { return tone(i, 0.5); }));
    EXPECT_FALSE(meter.levels()[0].clipping);
    EXPECT_EQ(meter.levels()[0].clipped, 4410);
    EXPECT_TRUE(meter.warnings().empty());
}

// The readable level: the 16-bit step (-90.3 dBFS) must lie under the
// decoder's silence gate, 3 % (-30.5 dB) of the signal's level.
TEST(LevelMeter, TheLowestReadableLevelStandsTheSixteenBitStepAboveTheSilenceGate) {
    EXPECT_NEAR(db(lowest_readable_level()), -90.31 + 30.46, 0.01);
}

TEST(LevelMeter, TellsASignalTooLowToReadOnlyOverTheRecentSeconds) {
    struct Case {
        double amplitude_db;
        int channels;
        bool too_low;
    };
    const double edge = db(lowest_readable_level());
    const Case cases[] = {{edge - 1, 1, true}, {edge + 1, 1, false}, {edge - 1, 2, true}, {-20, 2, false}, {-200, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude_db);
        const double a = std::pow(10, c.amplitude_db / 20);
        LevelMeter meter(RATE, c.channels);
        const auto signal = [&](int64_t i, int) { return tone(i, a); };
        meter.take(frames(LevelMeter::RECENT_SECONDS - 0.1, c.channels, signal));
        for (const ChannelLevel& l : meter.levels()) EXPECT_FALSE(l.too_low) << "judged before the recent seconds are full";
        meter.take(frames(0.1, c.channels, signal));
        for (const ChannelLevel& l : meter.levels()) {
            EXPECT_EQ(l.too_low, c.too_low);
            EXPECT_FALSE(l.dead);
        }
        const auto w = meter.warnings();
        EXPECT_EQ(w.size(), c.too_low ? 1u : 0u);
        if (c.too_low) {
            EXPECT_NE(w[0].find("too low to read: turn the level up"), std::string::npos) << w[0];
        }
    }
}

// One loud stretch in the recent seconds is enough: pauses between the
// blocks are no reason to warn.
TEST(LevelMeter, APauseBetweenBlocksIsNotTooLow) {
    LevelMeter meter(RATE, 1);
    meter.take(frames(0.5, 1, [](int64_t i, int) { return tone(i, 0.3); }));
    meter.take(frames(LevelMeter::RECENT_SECONDS - 0.5, 1, [](int64_t, int) { return 0.0; }));
    EXPECT_FALSE(meter.levels()[0].too_low);
    meter.take(frames(0.6, 1, [](int64_t, int) { return 0.0; }));
    EXPECT_TRUE(meter.levels()[0].too_low);
}

TEST(LevelMeter, TellsAChannelThatCarriesNothingWhileAnotherCarriesTheTape) {
    LevelMeter meter(RATE, 2);
    meter.take(frames(LevelMeter::RECENT_SECONDS, 2, [](int64_t i, int c) { return c ? 1e-5 * (i % 2) : tone(i, 0.1); }));
    EXPECT_FALSE(meter.levels()[0].dead);
    EXPECT_FALSE(meter.levels()[0].too_low);
    EXPECT_TRUE(meter.levels()[1].dead);
    EXPECT_FALSE(meter.levels()[1].too_low);
    EXPECT_EQ(meter.warnings(), std::vector<std::string>{"channel 2 carries nothing: check the cable"});
    EXPECT_NEAR(meter.levels()[0].loudest_db, -20, 0.01);
}

}  // namespace
}  // namespace tarnu::capture
