// Worn tapes and their copies: mains hum, strong noise, a cassette band with
// noise and lossy copies, on synthetic tapes and on real recordings,
// conditioned and decoded by the converter exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

#include "audio/filters/hum_filter.hpp"
#include "audio/chain/stage_run.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/lossy_copy.hpp"
#include "audio/output/prepare.hpp"
#include "audio/input/resample.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

using degrade::Codec;
using degrade::Kind;
using Apply = std::function<std::vector<float>(std::vector<float>)>;

// Damage of worn tapes, as functions of the recording.
Apply hum(double mains_hz, uint32_t seed) {
    return [=](std::vector<float> x) {
        degrade::hum(x, mains_hz, -12, 300, seed);
        return x;
    };
}
Apply noise(double snr_db, uint32_t seed) {
    return [=](std::vector<float> x) {
        degrade::add_noise(x, snr_db, seed);
        return x;
    };
}
Apply band_noise(double snr_db, uint32_t seed) {
    return [=](std::vector<float> x) {
        degrade::band_limit(x, 150, 3000);
        degrade::add_noise(x, snr_db, seed);
        return x;
    };
}
Apply hum_band_noise(double snr_db, uint32_t seed) {
    return [=](std::vector<float> x) {
        degrade::hum(x, 50, -12, 300, seed);
        return band_noise(snr_db, seed)(std::move(x));
    };
}
const Apply hum50 = hum(50, 21), hum60 = hum(60, 22), noise10 = noise(10, 23), noise6 = noise(6, 24),
            band_noise15 = band_noise(15, 25), hum_band_noise15 = hum_band_noise(15, 26);

// A worn copy: damage, or a lossy copy made with libsndfile.
struct Wear {
    Apply apply;
    std::optional<Codec> codec = std::nullopt;
    bool possible() const { return !codec || degrade::can_write(*codec); }
    std::string why_not() const { return std::string("the installed libsndfile cannot write ") + degrade::codec_name(*codec); }
    std::vector<float> on(std::vector<float> x) const {
        if (apply) x = apply(std::move(x));
        return codec ? degrade::round_trip(x, *codec) : x;
    }
};
const Wear mp3 = {{}, Codec::Mp3At96k}, ogg = {{}, Codec::VorbisLowest};

struct Worn {
    const char* name;
    Kind kind;
    Wear wear;
};

class WornSynthetic : public ::testing::TestWithParam<Worn> {};

TEST_P(WornSynthetic, DecodesExactly) {
    const auto& w = GetParam();
    if (!w.wear.possible()) GTEST_SKIP() << w.wear.why_not();
    const auto data = learn::sample_data(2 * 64, 41);
    const DecodeReport r = condition_and_decode(w.wear.on(degrade::tape({data}, w.kind, 44100.0, 90.0, 1.0)));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], data);
    EXPECT_EQ(r.records_good, 2);
}

const Worn SYNTHETIC[] = {
    {"square_hum_50", Kind::Square, {hum50}},         {"spikes_hum_50", Kind::Spikes, {hum50}},
    {"sine_hum_50", Kind::Sine, {hum50}},             {"square_hum_60", Kind::Square, {hum60}},
    {"spikes_hum_60", Kind::Spikes, {hum60}},         {"sine_hum_60", Kind::Sine, {hum60}},
    {"square_noise_10", Kind::Square, {noise10}},     {"spikes_noise_10", Kind::Spikes, {noise10}},
    {"sine_noise_10", Kind::Sine, {noise10}},         {"square_noise_6", Kind::Square, {noise6}},
    {"spikes_noise_6", Kind::Spikes, {noise6}},       {"square_band_noise_15", Kind::Square, {band_noise15}},
    {"spikes_band_noise_15", Kind::Spikes, {band_noise15}}, {"sine_band_noise_15", Kind::Sine, {band_noise15}},
    {"square_mp3_96k", Kind::Square, mp3},            {"spikes_mp3_96k", Kind::Spikes, mp3},
    {"sine_mp3_96k", Kind::Sine, mp3},                {"square_ogg_lowest", Kind::Square, ogg},
    // Decided over whole cells.
    {"sine_noise_6", Kind::Sine, {noise6}},           {"spikes_ogg_lowest", Kind::Spikes, ogg},
    {"sine_ogg_lowest", Kind::Sine, ogg},
};
INSTANTIATE_TEST_SUITE_P(Kit, WornSynthetic, ::testing::ValuesIn(SYNTHETIC), [](const auto& i) { return i.param.name; });

struct WornReal {
    const char* name;
    const char* file;
    Wear wear;
};

class WornRecording : public ::testing::TestWithParam<WornReal> {};

TEST_P(WornRecording, DecodesExactly) {
    const auto& w = GetParam();
    if (!w.wear.possible()) GTEST_SKIP() << w.wear.why_not();
    const Recording rec = read_recording(data_path(w.file));
    const DecodeReport r = condition_and_decode(w.wear.on(resample(rec.samples, rec.rate, TAPE_RATE)));
    EXPECT_TRUE(holds(r.files, known_data(data_path(w.file))));
    EXPECT_EQ(r.both_bad, 0);
}

const WornReal REAL[] = {
    {"print_hum_50", "real-print.s16.wav", {hum50}},
    {"print_hum_60", "real-print.s16.wav", {hum60}},
    {"print_noise_10", "real-print.s16.wav", {noise10}},
    {"print_noise_6", "real-print.s16.wav", {noise6}},
    {"print_band_noise_15", "real-print.s16.wav", {band_noise15}},
    {"print_mp3_96k", "real-print.s16.wav", mp3},
    {"cassette_hum_50", "tape-math-functions.wav", {hum50}},
    {"cassette_hum_60", "tape-math-functions.wav", {hum60}},
    {"cassette_noise_10", "tape-math-functions.wav", {noise10}},
    {"cassette_band_noise_15", "tape-astron-belt.wav", {band_noise15}},
    {"cassette_mp3_96k", "tape-math-functions.wav", mp3},
    // Decided over whole cells.
    {"print_ogg_lowest", "real-print.s16.wav", ogg},
    {"cassette_noise_6", "tape-slalom.wav", {noise6}},
    {"cassette_hum_band_noise_15", "tape-slalom.wav", {hum_band_noise15}},
    {"cassette_ogg_lowest", "tape-astron-belt.wav", ogg},
};
INSTANTIATE_TEST_SUITE_P(Kit, WornRecording, ::testing::ValuesIn(REAL), [](const auto& i) { return i.param.name; });

// The three cassette recordings decode as they are.
TEST(CassetteRecordings, PreparedDecodeExactly) {
    for (const char* name : {"tape-astron-belt.wav", "tape-math-functions.wav", "tape-slalom.wav"}) {
        const Prepared p = prepare_recording(data_path(name), 0, ConditionOptions{});
        const DecodeReport r = decode_samples(p.output.samples);
        EXPECT_TRUE(holds(r.files, known_data(data_path(name)))) << name;
        EXPECT_EQ(r.both_bad, 0) << name;
    }
}

// A cassette recording rests well off the centre line between the peaks
// before its level changes; a threshold halfway between that rest and the
// peaks keeps noise at 10 dB from making changes, where the fixed one of
// the spikes does not.
TEST(CassetteRecordings, HysteresisFromWhereTheSignalRests) {
    const Recording rec = read_recording(data_path("tape-astron-belt.wav"));
    auto x = resample(rec.samples, rec.rate, TAPE_RATE);
    Conditioned stats;
    find_changes(x, ConditionOptions{}, &stats);
    EXPECT_GT(stats.hysteresis, ConditionOptions{}.spike_hysteresis + 0.05);
    x = noise10(x);
    const KnownData known = known_data(data_path("tape-astron-belt.wav"));
    EXPECT_TRUE(holds(condition_and_decode(x).files, known));
    // The thresholds compared on their own, without the decisions over
    // whole cells that follow them.
    ConditionOptions threshold;
    threshold.cell_decisions = false;
    EXPECT_TRUE(holds(condition_and_decode(x, threshold).files, known));
    ConditionOptions fixed = threshold;
    fixed.rest_hysteresis = false;
    EXPECT_FALSE(holds(condition_and_decode(x, fixed).files, known));
}

// A lossy copy as the user has it, a file of its own: prepare reads it and
// its data comes out exactly.
TEST(LossyCopy, PreparedFromItsFile) {
    const auto data = learn::sample_data(64, 42);
    const auto x = degrade::tape({data}, Kind::Spikes, 44100.0, 90.0, 1.0);
    for (Codec codec : {Codec::Mp3At96k, Codec::VorbisLowest}) {
        if (!degrade::can_write(codec)) continue;
        WorkFolder dir;
        const char* name = codec == Codec::Mp3At96k ? "copy.mp3" : "copy.ogg";
        write_bytes(name, degrade::encode(x, codec));
        const Prepared p = prepare_recording(name, 0, ConditionOptions{});
        const DecodeReport r = decode_samples(p.output.samples);
        ASSERT_EQ(r.files.size(), 1u) << name;
        EXPECT_EQ(r.files[0], data) << name;
    }
}

// The MP3 copies are made at the bit rate they claim.
TEST(LossyCopy, Mp3IsWrittenAt96kbits) {
    if (!degrade::can_write(Codec::Mp3At96k)) GTEST_SKIP() << "the installed libsndfile cannot write MP3";
    std::vector<float> x(44100 * 4);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(0.1 * static_cast<double>(i)));
    const auto bytes = degrade::encode(x, Codec::Mp3At96k);
    EXPECT_NEAR(static_cast<double>(bytes.size()) * 8 / 4.0 / 1000, 96, 4);
}

// The hum filter: the same output whatever the blocks it is given, 50 Hz
// gone, the tape signal's fundamentals kept.
TEST(HumFilter, BlocksDoNotMatterAndTheHumGoes) {
    const double rate = 44100;
    auto tone = [&](double hz) {
        std::vector<float> x(44100);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        return x;
    };
    auto rms_middle = [](const std::vector<float>& y) {
        double s = 0;
        for (size_t i = 11025; i < 33075; ++i) s += static_cast<double>(y[i]) * y[i];
        return std::sqrt(s / 22050);
    };
    audio::HumFilter f(200);
    const auto x = tone(689);
    const auto whole = audio::run_whole(f, x, rate);
    ASSERT_EQ(whole.size(), x.size());
    std::vector<float> blocks;
    f.start(rate);
    for (size_t i = 0; i < x.size(); i += 1000)
        f.flow(std::span<const float>(x).subspan(i, std::min<size_t>(1000, x.size() - i)), blocks);
    f.drain(blocks);
    EXPECT_EQ(blocks, whole);
    EXPECT_NEAR(rms_middle(whole), std::sqrt(0.5), 0.01);
    EXPECT_LT(rms_middle(audio::run_whole(f, tone(50), rate)), 1e-3);
    // Zero phase: the 689 Hz tone comes out where it went in.
    for (size_t i = 20000; i < 20100; ++i) ASSERT_NEAR(whole[i], x[i], 0.02) << i;
}

}  // namespace
}  // namespace tarnu::kit::test
