// MP3 copies at the lowest bit rate, 32 kbit/s: the copy is made at that
// rate, and a real cassette's copy converts without a record settled with
// wrong data. (Skipped, saying why, where the installed libsndfile cannot
// write MP3: it writes it through LAME.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "archive/arbiter/arbiter.hpp"
#include "archive/convert_samples.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/lossy_copy.hpp"
#include "tests/kit/kit_support.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;
using degrade::Codec;

constexpr const char* NO_MP3 = "the installed libsndfile cannot write MP3 (it writes it through LAME)";

TEST(Mp3Copy, WrittenAt32kbits) {
    if (!degrade::can_write(Codec::Mp3At32k)) GTEST_SKIP() << NO_MP3;
    std::vector<float> x(44100 * 4);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(0.1 * static_cast<double>(i)));
    const auto bytes = degrade::encode(x, Codec::Mp3At32k);
    EXPECT_NEAR(static_cast<double>(bytes.size()) * 8 / 4.0 / 1000, 32, 2);
    // Decoded at the rate it was made at, as long as it was.
    const auto y = degrade::round_trip(x, Codec::Mp3At32k);
    ASSERT_EQ(y.size(), x.size());
    double power = 0;
    for (size_t i = 44100; i < 3 * 44100; ++i) power += static_cast<double>(y[i]) * y[i];
    EXPECT_NEAR(power / (2 * 44100), 0.125, 0.02);  // the tone's, 0.5^2 / 2
}

// Every record convert settles holds the tape's data, and a tape file it
// calls complete is the tape's.
TEST(Mp3Copy, CassetteAt32kbitsConvertsWithoutAWrongRecord) {
    if (!degrade::can_write(Codec::Mp3At32k)) GTEST_SKIP() << NO_MP3;
    const std::string path = data_path("tape-math-functions.wav");
    const Recording rec = read_recording(path);
    const auto x = degrade::round_trip(resample(rec.samples, rec.rate, TAPE_RATE), Codec::Mp3At32k);
    KnownData known = known_data(path);
    const size_t last_known = known.whole_records || known.data.size() % 64 == 0 ? 64 : known.data.size() % 64;
    known.data.resize((known.data.size() + 63) / 64 * 64);
    const size_t records = known.data.size() / 64;
    const auto result = archive::convert_signal(x, "copy", {}, archive::rebuild_from_both());
    int right = 0;
    for (const auto& f : result.files) {
        bool all_right = f.records.size() == records;
        for (size_t i = 0; i < f.records.size(); ++i) {
            const size_t n = i + 1 == records ? last_known : 64;
            const bool same = i < records && std::equal(f.records[i].data.begin(), f.records[i].data.begin() + n,
                                                        known.data.begin() + static_cast<std::ptrdiff_t>(64 * i));
            all_right = all_right && same;
            if (!archive::settled(f.records[i].evidence())) continue;
            EXPECT_TRUE(same) << "record " << i + 1;
            right += same ? 1 : 0;
        }
        if (f.complete()) {
            EXPECT_TRUE(all_right) << "tape file " << f.number;
        }
    }
    EXPECT_GT(right, 0);
}

}  // namespace
}  // namespace tarnu::kit::test
