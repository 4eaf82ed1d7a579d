// A real recording (tape-astron-belt) with a dropout of 20 ms in one copy of
// every record, each placed from a seed (degrade::one_copy_dropouts), read
// as convert reads it. The bits a reading decides over a dropout are made
// up, and pass the checksum with other data once in 256 times: the seeds are
// tried in order until a reading's copy over its dropout does so (a
// conflict, before a dropout counted). That record stands on its whole
// copy, with a note saying why; with the whole copy hit too, it is not
// settled with other data; and no record is settled with data other than
// the tape's.
#include <gtest/gtest.h>

#include <string>

#include "archive/arbiter/arbiter.hpp"
#include "archive/convert_samples.hpp"
#include "archive/readings/reading.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/tape_faults.hpp"

namespace tarnu::archive {
namespace {

namespace degrade = kit::degrade;

struct Tape {
    std::vector<float> x;
    kit::KnownData truth;
    std::vector<degrade::CopyPlace> byte0, byte64;
};

const Tape& astron_belt() {
    static const Tape tape = [] {
        Tape t;
        const std::string path = std::string(ARCHIVE_TEST_DATA) + "/tape-astron-belt.wav";
        const audio::Recording rec = audio::read_recording(path);
        t.x = audio::resample(rec.samples, rec.rate, audio::TAPE_RATE);
        t.truth = kit::known_data(path);
        t.byte0 = degrade::record_places_found(t.x, 0, 0);
        t.byte64 = degrade::record_places_found(t.x, 64, 64);
        return t;
    }();
    return tape;
}

// Record `r` (from 0) holds the tape's data; the program's last record is
// known only up to the program's end.
bool tape_data(const Tape& t, size_t r, const std::array<uint8_t, 64>& data) {
    const size_t from = 64 * r;
    if (from >= t.truth.data.size()) return false;
    const size_t n = std::min<size_t>(64, t.truth.data.size() - from);
    return std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n),
                      t.truth.data.begin() + static_cast<std::ptrdiff_t>(from));
}

struct Read {
    RecordingResult result;
    std::vector<ReadingLog> logs;
    std::vector<FileViews> views;
};

Read convert(const std::vector<float>& x) {
    Read r;
    EngineOptions options;
    options.logs = &r.logs;
    r.result = convert_signal(x, "astron-belt", options, rebuild_from_both());
    std::vector<const ReadingLog*> all;
    for (const auto& l : r.logs) all.push_back(&l);
    arbitrate(all, rebuild_from_both(), &r.views);
    return r;
}

// The first record whose copy hit by its dropout passes its checksum with
// other data in some reading; -1 for none.
int false_pass(const Read& read, const Tape& t, const std::vector<degrade::CopyDropout>& hits) {
    if (read.views.size() != 1) return -1;
    const auto& records = read.views.front().records;
    for (size_t r = 0; r < records.size() && r < hits.size(); ++r)
        for (const auto& row : records[r]) {
            const RawBlock* b = row[static_cast<size_t>(hits[r].copy)].block;
            if (b && checksum_good(*b) && !tape_data(t, r, data_of(*b))) return static_cast<int>(r);
        }
    return -1;
}

void expect_nothing_settled_wrong(const Read& read, const Tape& t, const std::string& what) {
    for (const TapeFileResult& f : read.result.files)
        for (size_t r = 0; r < f.records.size(); ++r)
            if (settled(f.records[r].evidence())) {
                EXPECT_TRUE(tape_data(t, r, f.records[r].data))
                    << what << ": record " << r + 1 << " settled with other data (" << f.records[r].note << ")";
            }
}

TEST(OneCopyDropout, AFalsePassOverADropoutGivesWayToTheWholeCopy) {
    const Tape& t = astron_belt();
    ASSERT_EQ(t.byte0.size(), 47u);
    ASSERT_EQ(t.byte64.size(), t.byte0.size());
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::vector<float> x = t.x;
        const auto hits = degrade::one_copy_dropouts(x, t.byte0, t.byte64, seed);
        const Read read = convert(x);
        const int r = false_pass(read, t, hits);
        if (r < 0) continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", record " + std::to_string(r + 1));
        ASSERT_EQ(read.result.files.size(), 1u);
        const RecordResult& rec = read.result.files.front().records[static_cast<size_t>(r)];
        EXPECT_EQ(rec.evidence(), Evidence::one_copy) << rec.doubt;
        EXPECT_TRUE(tape_data(t, static_cast<size_t>(r), rec.data));
        const std::string hit = hits[static_cast<size_t>(r)].copy == 0 ? "first" : "second";
        const std::string whole = hit == "first" ? "second" : "first";
        EXPECT_NE(rec.note.find("the " + hit + " copy lies over a dropout at 0:"), std::string::npos) << rec.note;
        EXPECT_NE(rec.note.find("the " + whole + " copy, undamaged, stands"), std::string::npos) << rec.note;
        expect_nothing_settled_wrong(read, t, "one copy hit");

        // The whole copy hit as well, elsewhere in it: the two copies are
        // both damaged, and the false pass is never taken.
        const degrade::CopyDropout& d = hits[static_cast<size_t>(r)];
        const degrade::CopyPlace& from = t.byte0[static_cast<size_t>(r)];
        const degrade::CopyPlace& to = t.byte64[static_cast<size_t>(r)];
        const double at = d.copy == 0 ? static_cast<double>(from.second) + (static_cast<double>(to.second - from.second)) * 40 / 64
                                      : static_cast<double>(from.first) + (static_cast<double>(to.first - from.first)) * 40 / 64;
        std::vector<float> both = x;
        degrade::dropout(both, static_cast<int64_t>(at), 882, 0.0, 22);
        const Read again = convert(both);
        const RecordResult& twice = again.result.files.front().records[static_cast<size_t>(r)];
        EXPECT_FALSE(settled(twice.evidence()) && !tape_data(t, static_cast<size_t>(r), twice.data)) << twice.note;
        expect_nothing_settled_wrong(again, t, "both copies hit");
        return;
    }
    FAIL() << "no seed gave a copy that passes its checksum with other data over its dropout";
}

}  // namespace
}  // namespace tarnu::archive
