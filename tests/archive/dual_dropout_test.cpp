// Dropouts in both copies of a record (every third record: copy 1 silenced
// 3 ms at data byte 16, copy 2 at byte 48), on recordings of tests/data read
// as convert reads them: the two copies, or two readings' copies, hold every
// byte between them, so each such record is rebuilt exactly or left in
// doubt, and no record is settled with data other than the tape's.
#include <gtest/gtest.h>

#include <string>

#include "archive/convert_samples.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"

namespace tarnu::archive {
namespace {

namespace degrade = kit::degrade;

struct Case {
    const char* file;
    int least_good;  // records settled with the tape's data, at least
};

TEST(DualDropouts, RebuiltFromTheReadingsExactly) {
    // data-3rec.square-a: the careful reading leaves each copy of record 1
    // wrong in one byte (15 and 47), which the fast reading reads surely;
    // tape-math-functions: the fast reading's copy 1 and the careful one's
    // copy 2 are each wrong only at their dropout.
    const Case cases[] = {{"data-3rec.square-a.wav", 3}, {"tape-math-functions.wav", 33}};
    for (const Case& c : cases) {
        const std::string path = std::string(ARCHIVE_TEST_DATA) + "/" + c.file;
        const audio::Recording rec = audio::read_recording(path);
        std::vector<float> x = audio::resample(rec.samples, rec.rate, audio::TAPE_RATE);
        const auto places = degrade::every_third_record_found(x);
        ASSERT_FALSE(places.empty()) << c.file;
        degrade::dual_dropouts(x, places);
        const RecordingResult result = convert_signal(x, c.file, {}, rebuild_from_both());
        ASSERT_EQ(result.files.size(), 1u) << c.file;
        const TapeFileResult& f = result.files.front();
        std::vector<uint8_t> truth = kit::known_data(path).data;
        truth.resize(f.records.size() * 64);
        int good = 0, rebuilt = 0;
        for (const RecordResult& r : f.records) {
            if (!settled(r.evidence())) continue;
            const auto at = truth.begin() + 64 * (r.number - 1);
            const bool right = std::equal(r.data.begin(), r.data.end(), at);
            EXPECT_TRUE(right) << c.file << ": record " << r.number << " is settled with other data";
            good += right;
            rebuilt += right && r.evidence() == Evidence::rebuilt;
        }
        EXPECT_GE(good, c.least_good) << c.file;
        EXPECT_GE(rebuilt, 1) << c.file << ": no record rebuilt";
    }
}

}  // namespace
}  // namespace tarnu::archive
