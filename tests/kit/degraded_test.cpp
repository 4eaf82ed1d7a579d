// Synthetic tapes damaged as real ones are, conditioned and decoded by the
// converter: the data must come out exactly, every record verified.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sndfile.h>
#include <vector>

#include "measure/damage/degrade.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

using degrade::Kind;

struct Damage {
    const char* name;
    Kind kind;
    std::function<std::vector<float>(std::vector<float>)> apply;
};

std::vector<float> noise20(std::vector<float> x) {
    degrade::add_noise(x, 20, 7);
    return x;
}
std::vector<float> level02(std::vector<float> x) {
    degrade::scale(x, 0.2);
    return x;
}
std::vector<float> dc20(std::vector<float> x) {
    degrade::offset(x, 20.0 / 128);
    return x;
}
std::vector<float> inverted(std::vector<float> x) {
    degrade::scale(x, -1);
    return x;
}
std::vector<float> slow3(std::vector<float> x) { return degrade::speed(x, 0.97); }
std::vector<float> fast3(std::vector<float> x) { return degrade::speed(x, 1.03); }
std::vector<float> wow15(std::vector<float> x) { return degrade::wow(x, 0.015, 1.0); }
std::vector<float> dips30(std::vector<float> x) {
    degrade::dips(x, 0.3, 30, 200);
    return x;
}
std::vector<float> band(std::vector<float> x) {
    degrade::band_limit(x, 150, 3000);
    return x;
}
std::vector<float> worn(std::vector<float> x) {
    degrade::band_limit(x, 150, 3000);
    degrade::dips(x, 0.3, 30, 200);
    degrade::add_noise(x, 20, 8);
    return x;
}
std::vector<float> slow4_band_noise(std::vector<float> x) {
    x = degrade::speed(x, 0.96);
    degrade::band_limit(x, 150, 3000);
    degrade::add_noise(x, 15, 9);
    return x;
}

class Degraded : public ::testing::TestWithParam<Damage> {};

TEST_P(Degraded, DecodesExactly) {
    const auto data = learn::sample_data(2 * 64, 31);
    const auto& d = GetParam();
    const auto x = d.apply(degrade::tape({data}, d.kind, 44100.0, 90.0, 1.0));
    const DecodeReport r = condition_and_decode(x);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], data);
    EXPECT_EQ(r.records_good, 2);
}

const Damage DAMAGES[] = {
    {"square_noise_20dB", Kind::Square, noise20},     {"spikes_noise_20dB", Kind::Spikes, noise20},
    {"sine_noise_20dB", Kind::Sine, noise20},         {"square_level_x0_2", Kind::Square, level02},
    {"spikes_level_x0_2", Kind::Spikes, level02},     {"square_dc_plus_20", Kind::Square, dc20},
    {"spikes_dc_plus_20", Kind::Spikes, dc20},        {"square_inverted", Kind::Square, inverted},
    {"spikes_inverted", Kind::Spikes, inverted},      {"square_speed_minus_3", Kind::Square, slow3},
    {"square_speed_plus_3", Kind::Square, fast3},     {"sine_speed_minus_3", Kind::Sine, slow3},
    {"spikes_speed_plus_3", Kind::Spikes, fast3},     {"square_wow_1_5", Kind::Square, wow15},
    {"sine_wow_1_5", Kind::Sine, wow15},              {"square_dips_30", Kind::Square, dips30},
    {"spikes_dips_30", Kind::Spikes, dips30},         {"sine_dips_30", Kind::Sine, dips30},
    {"square_band_150_3k", Kind::Square, band},       {"spikes_band_150_3k", Kind::Spikes, band},
    {"sine_band_150_3k", Kind::Sine, band},           {"square_band_dips_noise", Kind::Square, worn},
    {"sine_slow4_band_noise15", Kind::Sine, slow4_band_noise},
};

INSTANTIATE_TEST_SUITE_P(Kit, Degraded, ::testing::ValuesIn(DAMAGES), [](const auto& info) { return info.param.name; });

// Hiss between two tape files must not be taken for tape signal: a false
// data mark in it would make the converter read garbage as a tape header.
TEST(Conditioning, HissBetweenFilesIsSilenced) {
    const auto a = learn::sample_data(2 * 64, 32), b = learn::sample_data(64, 33);
    std::vector<float> x(44100 * 3, 0.0f);
    const auto two = degrade::tape({a, b}, Kind::Square, 44100.0, 90.0, 5.0);
    x.insert(x.end(), two.begin(), two.end());
    degrade::add_noise(x, 20, 10);
    Conditioned c = condition(x);
    EXPECT_GT(c.squelched, 100u);
    const DecodeReport r = decode_samples(c.samples);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0], a);
    EXPECT_EQ(r.files[1], b);
    // Output in the hiss before the first file stays on the centre line.
    for (size_t i = 0; i < 44100 * 2; ++i) ASSERT_NEAR(c.samples[i], 128, 1) << "at sample " << i;
}

// Timing recovery puts every bit on the nominal clock whatever the speed.
TEST(Conditioning, TimingRecoveryRedrawsBitsOnTheNominalClock) {
    const auto data = learn::sample_data(64, 34);
    const auto slow = degrade::speed(degrade::tape({data}, Kind::Square, 44100.0, 90.0, 1.0), 0.95);
    const auto changes = find_changes(slow, ConditionOptions{});
    ASSERT_GT(changes.size(), 1000u);
    const double half = TAPE_RATE / BIT_RATE / 2;
    for (size_t i = 1; i < changes.size(); ++i) {
        const double units = (changes[i] - changes[i - 1]) / half;
        ASSERT_NEAR(units, std::nearbyint(units), 1e-6) << "change " << i;
        ASSERT_TRUE(std::nearbyint(units) == 1 || std::nearbyint(units) == 2) << "change " << i;
    }
}

// A dropout inside a tape file is drawn as long as it lasted: after it the
// changes stand where they stand without it. The drawn clock runs ahead of
// a slow recording; had it jumped back to the recording's time over the
// dropout, 5 % of the seconds before it would stand there as bits that
// never were.
TEST(Conditioning, DropoutInsideATapeFileKeepsTheDrawnClock) {
    const auto data = learn::sample_data(8 * 64, 37);
    const auto slow = degrade::speed(degrade::tape({data}, Kind::Square, 44100.0, 90.0, 1.0), 0.95);
    for (const Reading r : {Reading::fast, Reading::careful}) {
        SCOPED_TRACE(static_cast<int>(r));
        const ConditionOptions o = ConditionOptions{}.read_with(r);
        const auto clean = find_changes(slow, o);
        auto dropped = slow;
        // 20 ms of silence, 0.4 s before the tape signal ends: inside the
        // last records.
        size_t end = dropped.size();
        while (end > 0 && std::fabs(dropped[end - 1]) < 0.1f) --end;
        const size_t at = end - static_cast<size_t>(0.4 * 44100);
        std::fill(dropped.begin() + static_cast<std::ptrdiff_t>(at), dropped.begin() + static_cast<std::ptrdiff_t>(at + 882), 0.0f);
        const auto damaged = find_changes(dropped, o);
        ASSERT_GT(clean.size(), 1000u);
        ASSERT_GT(damaged.size(), 1000u);
        // The 12 s of leader and records before it put the drawn clock 0.6 s
        // ahead; the last change stands where it does undamaged, to a bit.
        EXPECT_LT(std::fabs(damaged.back() - clean.back()), TAPE_RATE / BIT_RATE);
        EXPECT_GT(clean.back() - clean.front(), 3 * TAPE_RATE);
    }
}

TEST(Conditioning, KeepingTheTimingFollowsTheRecording) {
    const auto data = learn::sample_data(64, 35);
    const auto slow = degrade::speed(degrade::tape({data}, Kind::Square, 44100.0, 90.0, 1.0), 0.95);
    ConditionOptions keep;
    keep.retime = false;
    const auto changes = find_changes(slow, keep);
    const double span = changes.back() - changes.front();
    const auto nominal = find_changes(slow, ConditionOptions{});
    EXPECT_NEAR(span / (nominal.back() - nominal.front()), 1 / 0.95, 0.002);
}

// The spike shaping is the synthesiser's own: the canonical tape signal of
// a known bit pattern comes out sample for sample.
TEST(Conditioning, ShapesLikeTheSynthesiser) {
    synth::SignalWriter w;
    const auto data = learn::sample_data(64, 36);
    w.add_silence(0.1);
    w.add_bytes(synth::tape_image(data).bytes);
    w.add_silence(0.1);
    std::vector<double> changes;
    for (size_t i = 1; i < w.samples().size(); ++i) {
        // A level change shows as a jump of more than half the peak.
        const int jump = w.samples()[i] - w.samples()[i - 1];
        if (std::abs(jump) > 45) changes.push_back(static_cast<double>(i));
    }
    const auto shaped = shape_canonical(changes, w.samples().size());
    // The synthesiser's first level is low, so its first change rises; ours too.
    EXPECT_EQ(shaped, w.samples());
}

}  // namespace
}  // namespace tarnu::kit::test

namespace tarnu::kit::test {
namespace {

// The hysteresis follows the shape: signals that rest at their levels get
// the low one, spikes that rest near the centre line the high one (raised
// by as little as they rest off the line: halfway to their peaks).
struct ShapeCase {
    const char* name;
    Kind kind;
    double hysteresis;
    double above = 0;  // how far above `hysteresis` it may be
};
class SignalShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SignalShape, ChoosesTheHysteresis) {
    const auto x = degrade::tape({learn::sample_data(64, 37)}, GetParam().kind, 44100.0, 90.0, 1.0);
    Conditioned stats;
    find_changes(x, ConditionOptions{}, &stats);
    EXPECT_GE(stats.hysteresis, GetParam().hysteresis) << "duty " << stats.duty;
    EXPECT_LE(stats.hysteresis, GetParam().hysteresis + GetParam().above) << "duty " << stats.duty;
}
INSTANTIATE_TEST_SUITE_P(Kit, SignalShape,
                         ::testing::Values(ShapeCase{"square", Kind::Square, ConditionOptions{}.level_hysteresis},
                                           ShapeCase{"sine", Kind::Sine, ConditionOptions{}.level_hysteresis},
                                           ShapeCase{"spikes", Kind::Spikes, ConditionOptions{}.spike_hysteresis, 0.05}),
                         [](const auto& i) { return i.param.name; });

// A worn tape: band limits, level dips and noise at 15 dB together. The
// dips sink the square wave close to a threshold made for spikes; the
// lower threshold of resting signals keeps every change.
TEST(Conditioning, WornSquareWaveTapeNeedsTheLowerThreshold) {
    const auto data = learn::sample_data(3 * 64, 5);
    auto x = degrade::tape({data}, Kind::Square, 44100.0, 90.0, 1.0);
    degrade::band_limit(x, 150, 3000);
    degrade::dips(x, 0.3, 30, 200);
    degrade::add_noise(x, 15, 4);
    const DecodeReport r = condition_and_decode(x);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], data);
    // The thresholds compared on their own, without the decisions over
    // whole cells that follow them.
    ConditionOptions threshold;
    threshold.cell_decisions = false;
    const DecodeReport lower = condition_and_decode(x, threshold);
    ASSERT_EQ(lower.files.size(), 1u);
    EXPECT_EQ(lower.files[0], data);
    ConditionOptions spike_threshold = threshold;
    spike_threshold.hysteresis = spike_threshold.spike_hysteresis;
    const DecodeReport worse = condition_and_decode(x, spike_threshold);
    EXPECT_TRUE(worse.files.empty() || worse.files[0] != data || worse.first_copy_bad > lower.first_copy_bad);
}

// A degraded recording written beyond full scale (a resampled square wave
// overshoots) is clipped in the file, not wrapped round to the other end.
TEST(DegradedFiles, SamplesBeyondFullScaleAreClipped) {
    WorkFolder dir;
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_U8}) {
        const std::vector<float> x{1.3f, -1.3f, 0.5f};
        {
            const auto out = degrade::create_sound("over.wav", 48000, 1, format);
            ASSERT_TRUE(out);
            ASSERT_EQ(sf_writef_float(out.get(), x.data(), 3), 3);
        }
        SF_INFO info{};
        SNDFILE* in = sf_open("over.wav", SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        std::vector<float> back(3);
        EXPECT_EQ(sf_readf_float(in, back.data(), 3), 3);
        sf_close(in);
        EXPECT_GT(back[0], 0.95f) << "format " << format;
        EXPECT_LT(back[1], -0.95f) << "format " << format;
        EXPECT_NEAR(back[2], 0.5f, 0.01f) << "format " << format;
    }
}

}  // namespace
}  // namespace tarnu::kit::test
