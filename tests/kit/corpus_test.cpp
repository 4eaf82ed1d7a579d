// Every bundled recording, prepared and decoded by the converter with the
// built-in templates, gives its data exactly.
#include <gtest/gtest.h>

#include "archive/readings/decode_model.hpp"
#include "audio/output/prepare.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

class CorpusRecording : public ::testing::TestWithParam<const char*> {};
class EightBitRecording : public CorpusRecording {};

TEST_P(CorpusRecording, PreparedDecodesExactly) {
    const std::string name = GetParam();
    const auto expected = read_bytes(data_path(name.substr(0, name.find('.')) + ".dat"));
    const Prepared p = prepare_recording(data_path(name), 0, ConditionOptions{});
    const DecodeReport r = decode_samples(p.output.samples);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], expected);
    EXPECT_EQ(r.records_good, static_cast<int>(expected.size() / 64));
    EXPECT_EQ(r.both_bad, 0);
    EXPECT_EQ(r.count_mismatch, 0);
}

TEST_P(EightBitRecording, DoesNotDecodeUnprepared) {
    // What makes conditioning necessary: the converter alone gets nothing
    // exact out of these recordings.
    const std::string name = GetParam();
    const auto expected = read_bytes(data_path(name.substr(0, name.find('.')) + ".dat"));
    const auto wav = read_bytes(data_path(name));
    ASSERT_EQ(wav[34], 8);
    const DecodeReport r = decode_samples({wav.begin() + 44, wav.end()});
    EXPECT_TRUE(r.files.empty() || r.files[0] != expected);
}

std::string test_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string n = info.param;
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

#define EIGHT_BIT_RECORDINGS                                                                                   \
    "real-print.wav", "data-3rec.square-a.wav", "data-3rec.square-b.wav", "data-3rec.square-c.wav",          \
        "data-3rec.sine.wav", "data-20rec.square-a.wav", "data-20rec.square-b.wav", "data-20rec.square-c.wav", \
        "data-20rec.sine.wav"

INSTANTIATE_TEST_SUITE_P(Kit, CorpusRecording, ::testing::Values("real-print.s16.wav", EIGHT_BIT_RECORDINGS), test_name);
// The converter reads 8-bit recordings only.
INSTANTIATE_TEST_SUITE_P(Kit, EightBitRecording, ::testing::Values(EIGHT_BIT_RECORDINGS), test_name);

}  // namespace
}  // namespace tarnu::kit::test
