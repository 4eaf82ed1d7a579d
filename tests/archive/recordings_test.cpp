// The engine against the converter's own run (prepare, then tarnu) on the
// bundled recordings and on damaged synthetic tapes: the same data for
// every tape file.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/convert_samples.hpp"
#include "audio/chain/condition.hpp"
#include "archive/readings/decode_model.hpp"
#include "measure/damage/degrade.hpp"
#include "audio/output/prepare.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::archive {
namespace {

void expect_same(const RecordingResult& r, const kit::DecodeReport& tarnu) {
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.files.size(), tarnu.files.size());
    for (size_t i = 0; i < r.files.size(); ++i) {
        EXPECT_TRUE(r.files[i].complete()) << "tape file " << i + 1;
        EXPECT_EQ(r.files[i].data(), tarnu.files[i]) << "tape file " << i + 1;
    }
}

TEST(EngineOnRecordings, EveryBundledRecordingGivesTheConvertersData) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ARCHIVE_TEST_DATA)) {
        if (entry.path().extension() != ".wav") continue;
        SCOPED_TRACE(entry.path().string());
        const auto prepared = audio::prepare_recording(entry.path().string(), 0, audio::ConditionOptions{});
        const kit::DecodeReport tarnu = kit::decode_samples(prepared.output.samples);
        ASSERT_FALSE(tarnu.files.empty());
        expect_same(convert_recording(entry.path().string()), tarnu);
        ++seen;
    }
    EXPECT_GE(seen, 10);
}

// Progress comes in canonical samples, with the total expected known from
// the start, and ends at the samples scanned.
TEST(EngineOnRecordings, ProgressCountsTowardsTheExpectedTotal) {
    EngineOptions options;
    int64_t last_done = 0, first_total = 0;
    int calls = 0;
    options.progress = [&](int64_t done, int64_t total) {
        EXPECT_GE(done, last_done);
        EXPECT_GE(total, done);
        if (calls++ == 0) first_total = total;
        last_done = done;
    };
    const RecordingResult r = convert_recording(std::string(ARCHIVE_TEST_DATA) + "/data-20rec.square-a.wav", options);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_GT(calls, 1);
    EXPECT_EQ(last_done, r.samples);
    EXPECT_NEAR(static_cast<double>(first_total), static_cast<double>(r.samples), 0.01 * static_cast<double>(r.samples));
}

TEST(EngineOnRecordings, AnUnreadableRecordingIsReported) {
    const RecordingResult r = convert_recording("/nonexistent/side-a.flac");
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.files.empty());
}

namespace degrade = kit::degrade;
using degrade::Kind;
struct Damage {
    const char* name;
    Kind kind;
    void (*apply)(std::vector<float>&);
};

const Damage DAMAGES[] = {
    {"noise", Kind::Spikes, [](std::vector<float>& x) { degrade::add_noise(x, 20, 3); }},
    {"wow", Kind::Square, [](std::vector<float>& x) { x = degrade::wow(x, 0.015, 1.0); }},
    {"slow", Kind::Sine, [](std::vector<float>& x) { x = degrade::speed(x, 0.97); }},
    {"worn",
     Kind::Square,
     [](std::vector<float>& x) {
         degrade::band_limit(x, 150, 3000);
         degrade::dips(x, 0.3, 30, 200);
         degrade::add_noise(x, 20, 8);
     }},
};

TEST(EngineOnRecordings, DamagedSyntheticTapesGiveTheConvertersData) {
    const std::vector<std::vector<uint8_t>> files = {learn::sample_data(3 * 64, 41), learn::sample_data(64, 42)};
    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        auto x = degrade::tape(files, d.kind, 44100.0, 90.0, 1.0);
        d.apply(x);
        const auto samples = audio::condition(x, audio::ConditionOptions{}).samples;
        const kit::DecodeReport tarnu = kit::decode_samples(samples);
        ASSERT_EQ(tarnu.files.size(), files.size());
        MemorySource source(samples);
        expect_same(convert_source(source, d.name), tarnu);
    }
}

}  // namespace
}  // namespace tarnu::archive
