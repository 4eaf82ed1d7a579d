// The hard cases of playback (a turned head, a deck's one-pole band with and
// without noise, dropouts in both copies), each read by every reading and
// converted as `convert` does: each case is read exactly by the readings
// named for it, and no reading ever calls a wrong tape file complete. The
// whole table of these conditions over every bundled recording is
// hard_survey's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "archive/arbiter/assemble.hpp"
#include "archive/convert_samples.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

// A recording with the data it holds; `bytes` of the last record known.
struct Tape {
    std::vector<float> x;
    std::vector<uint8_t> data;
    size_t last_known = 64;
    std::vector<degrade::CopyPlace> places;
};

Tape bundled(const std::string& name) {
    Tape t;
    const Recording rec = read_recording(data_path(name));
    t.x = resample(rec.samples, rec.rate, TAPE_RATE);
    const KnownData known = known_data(data_path(name));
    t.data = known.data;
    if (!known.whole_records && t.data.size() % 64) t.last_known = t.data.size() % 64;
    t.data.resize((t.data.size() + 63) / 64 * 64);
    t.places = degrade::every_third_record_found(t.x);
    return t;
}

Tape synthetic(degrade::Kind kind, int records) {
    Tape t;
    t.data = learn::sample_data(static_cast<size_t>(records) * 64, 41);
    const std::vector<synth::TapeImage> images{synth::tape_image(t.data)};
    std::vector<int64_t> starts;
    t.x = degrade::tape_of_images(images, kind, 44100.0, 90.0, 1.0, &starts);
    t.places = degrade::every_third_record(images, starts);
    return t;
}

using Damage = std::function<void(std::vector<float>&, const Tape&)>;

const Damage AZIMUTH = [](std::vector<float>& x, const Tape&) { x = degrade::azimuth(x); };
const Damage BAND = [](std::vector<float>& x, const Tape&) { degrade::one_pole_band(x, 150, 3000); };
Damage band_noise(uint32_t seed) {
    return [seed](std::vector<float>& x, const Tape&) {
        degrade::one_pole_band(x, 150, 3000);
        degrade::add_noise(x, 15, seed);
    };
}
const Damage DUAL = [](std::vector<float>& x, const Tape& t) { degrade::dual_dropouts(x, t.places); };
// Played 2 % slow, with 20 ms dropouts in both copies of every third record.
const Damage SLOW_DUAL = [](std::vector<float>& x, const Tape&) {
    x = resample(x, TAPE_RATE / 1.02, TAPE_RATE);
    degrade::dual_dropouts(x, degrade::every_third_record_found(x), 20.0);
};

struct Outcome {
    bool exact = false;          // one tape file, complete, the tape's data
    bool called_complete = false;  // every file found called complete
};

Outcome read_with(const Tape& t, const std::vector<float>& x, Reading r) {
    const auto samples = condition(x, ConditionOptions{}.read_with(r)).samples;
    MemorySource source(samples);
    const auto result = archive::convert_source(source, "case", {}, archive::rebuild_from_both());
    Outcome o;
    o.called_complete = !result.files.empty();
    for (const auto& f : result.files) o.called_complete = o.called_complete && f.complete();
    if (result.files.size() == 1 && result.files[0].complete()) {
        const auto got = result.files[0].data();
        o.exact = got.size() == t.data.size() &&
                  std::equal(got.begin(), got.end() - static_cast<std::ptrdiff_t>(64 - t.last_known), t.data.begin());
    }
    return o;
}

struct Case {
    const char* name;
    std::function<Tape()> tape;
    Damage damage;
    std::vector<Reading> read_by;  // the readings that read it exactly
};

TEST(HardCases, EachIsReadByItsReadings) {
    using degrade::Kind;
    const auto file = [](const char* n) { return [n] { return bundled(n); }; };
    const auto synth = [](Kind k, int records) { return [k, records] { return synthetic(k, records); }; };
    const std::vector<Case> cases{
        // A turned head: the threshold path reads the encoders' tapes, whose
        // square and sine cells the cell decisions mistake once turned.
        {"azimuth, encoder sine", file("data-3rec.sine.wav"), AZIMUTH, {Reading::fast, Reading::band}},
        {"azimuth, encoder square", file("data-3rec.square-b.wav"), AZIMUTH, {Reading::fast, Reading::band}},
        {"azimuth, synthetic sine", synth(Kind::Sine, 3), AZIMUTH, {Reading::fast, Reading::careful, Reading::band}},
        // ... and the cell decisions the direct recording's spikes.
        {"azimuth, real print", file("real-print.s16.wav"), AZIMUTH, {Reading::careful}},
        {"one-pole band, synthetic sine", synth(Kind::Sine, 3), BAND, {Reading::fast, Reading::careful, Reading::band}},
        {"one-pole band, real tape", file("tape-math-functions.wav"), BAND, {Reading::careful, Reading::band}},
        // Through the band with noise, a real tape's weak 1 cells need the
        // band reading's low threshold.
        {"band + noise 15 dB, real tape", file("tape-math-functions.wav"), band_noise(2), {Reading::band}},
        {"band + noise 15 dB, encoder square", file("data-3rec.square-a.wav"), band_noise(2), {Reading::fast, Reading::band}},
        {"band + noise 15 dB, synthetic pulse", synth(Kind::Spikes, 3), band_noise(3),
         {Reading::fast, Reading::careful, Reading::band}},
        // Dropouts in both copies: the rebuild from both reads them. The
        // cell decisions lose the encoder's short cells (31 samples a 0
        // bit) there; convert reads the case with the other readings.
        {"dual dropouts, synthetic square", synth(Kind::Square, 4), DUAL, {Reading::fast, Reading::careful, Reading::band}},
        {"dual dropouts, encoder square", file("data-3rec.square-b.wav"), DUAL, {Reading::fast, Reading::band}},
        // On a slow tape the drawn clock runs ahead of the recording, and
        // must not jump back over a dropout.
        {"2 % slow, dual dropouts, real tape", file("tape-math-functions.wav"), SLOW_DUAL,
         {Reading::fast, Reading::careful, Reading::band}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tape t = c.tape();
        ASSERT_FALSE(t.places.empty());
        std::vector<float> x = t.x;
        c.damage(x, t);
        for (const Reading r : {Reading::fast, Reading::careful, Reading::band}) {
            const Outcome o = read_with(t, x, r);
            const bool expected = std::find(c.read_by.begin(), c.read_by.end(), r) != c.read_by.end();
            if (expected) {
                EXPECT_TRUE(o.exact) << "reading " << static_cast<int>(r);
            }
            // Never silently wrong: files all called complete hold the tape's data.
            EXPECT_TRUE(!o.called_complete || o.exact) << "reading " << static_cast<int>(r);
        }
    }
}

// The dropouts land where they are meant to: the places found by reading a
// recording are those the synthesiser drew, to a few samples.
TEST(HardCases, DropoutPlacesFoundWhereDrawn) {
    for (const auto kind : {degrade::Kind::Square, degrade::Kind::Sine}) {
        const Tape t = synthetic(kind, 7);
        const auto found = degrade::every_third_record_found(t.x);
        ASSERT_EQ(found.size(), t.places.size());
        ASSERT_EQ(found.size(), 3u);  // records 1, 4 and 7
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(found[i].first), static_cast<double>(t.places[i].first), 8);
            EXPECT_NEAR(static_cast<double>(found[i].second), static_cast<double>(t.places[i].second), 8);
        }
    }
}

// The turned head keeps the signal's level (its 99.5th percentile) and
// turns a tone above 1.5 kHz by a quarter period, one below 500 Hz not at all.
TEST(HardCases, AzimuthTurnsThePhase) {
    for (const auto& [hz, turn] : std::vector<std::pair<double, double>>{{300.0, 0.0}, {1800.0, 0.25}}) {
        std::vector<float> x(1 << 15);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0));
        const auto y = degrade::azimuth(x);
        // The phase against the input, after the boxcar's and the low-pass's
        // own delays: from the correlation with the tone and its quadrature,
        // compared with the same filters without the turn.
        // The level away from the ends (where the turn of the whole
        // spectrum wraps the tone's last cycles round to its first).
        double peak = 0;
        for (size_t i = 4096; i < y.size() - 4096; ++i) peak = std::max(peak, static_cast<double>(std::fabs(y[i])));
        EXPECT_NEAR(peak, 0.5, 0.03) << hz;
        auto phase = [&](const std::vector<float>& s) {
            double c = 0, q = 0;
            for (size_t i = 4096; i < s.size() - 4096; ++i) {
                const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
                c += s[i] * std::sin(w);
                q += s[i] * std::cos(w);
            }
            return std::atan2(q, c) / (2 * std::numbers::pi);
        };
        // Without the turn: the same chain with a boxcar of 1 and the
        // low-pass far above, so only the turn moves the phase.
        const double got = phase(degrade::azimuth(x, 1, 20000.0));
        EXPECT_NEAR(std::remainder(got - phase(x), 1.0), -turn, 0.03) << hz;
    }
}

}  // namespace
}  // namespace tarnu::kit::test
