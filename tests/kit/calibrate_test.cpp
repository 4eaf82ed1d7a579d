// Learning the bit templates from a recording: the learned templates must
// decode the recording they come from at least as well as the built-in ones.
#include <gtest/gtest.h>

#include "kit/calibrate.hpp"
#include "audio/output/prepare.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "wav/default_templates.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

void expect_at_least_as_good(const Calibration& c) {
    EXPECT_GE(c.with_learned.records_good, c.with_defaults.records_good);
    EXPECT_LE(c.with_learned.first_copy_bad, c.with_defaults.first_copy_bad);
    EXPECT_LE(c.with_learned.both_bad, c.with_defaults.both_bad);
    for (size_t t = 0; t < 4; ++t) EXPECT_GT(c.cells[t], 0) << "template " << t;
}

class CalibrateCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(CalibrateCorpus, LearnedTemplatesDecodeAtLeastAsWell) {
    const std::string name = GetParam();
    const auto expected = read_bytes(data_path(name.substr(0, name.find('.')) + ".dat"));
    const Prepared p = prepare_recording(data_path(name), 0, ConditionOptions{});
    const Calibration c = calibrate(p.output.samples);
    expect_at_least_as_good(c);
    // Every record copy of the tape verified while learning.
    EXPECT_EQ(c.verified_blocks, static_cast<long>(2 * expected.size() / 64));
    ASSERT_EQ(c.with_learned.files.size(), 1u);
    EXPECT_EQ(c.with_learned.files[0], expected);
    // The leader alone gives thousands of 0-bit cells in both phases.
    EXPECT_GT(c.cells[0], 2000);
    EXPECT_GT(c.cells[1], 2000);
}

INSTANTIATE_TEST_SUITE_P(Kit, CalibrateCorpus,
                         ::testing::Values("real-print.wav", "data-3rec.sine.wav", "data-20rec.square-b.wav"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A signal the converter reads as it is, whose spikes decay faster and stand
// lower than the built-in templates expect: the learned templates follow it.
TEST(Calibrate, LearnsTheShapeOfTheRecording) {
    synth::SignalOptions opt;
    opt.decay_samples = 2.5;
    opt.peak = 60;
    const auto data = learn::sample_data(4 * 64, 60);
    const auto samples = synth::recording({data}, opt, 1.0);
    const Calibration c = calibrate(samples);
    expect_at_least_as_good(c);
    ASSERT_EQ(c.with_learned.files.size(), 1u);
    EXPECT_EQ(c.with_learned.files[0], data);
    // Not the built-in templates: the learned bit-0 template's spike tail
    // falls faster.
    EXPECT_NE(c.templates[0], DEFAULT_TEMPLATES[0]);
    int learned_tail = 0, builtin_tail = 0;
    for (size_t k = 26; k < 32; ++k) {
        learned_tail += std::abs(c.templates[0][k] - 128);
        builtin_tail += std::abs(DEFAULT_TEMPLATES[0][k] - 128);
    }
    EXPECT_LT(learned_tail, builtin_tail);
}

TEST(Calibrate, NothingToLearnFromSilence) {
    const Calibration c = calibrate(std::vector<uint8_t>(44100, 128));
    EXPECT_EQ(c.verified_blocks, 0);
    EXPECT_EQ(c.cells[2] + c.cells[3], 0);
    // Templates without cells are the built-in ones.
    EXPECT_EQ(c.templates[2], DEFAULT_TEMPLATES[2]);
}

}  // namespace
}  // namespace tarnu::kit::test
