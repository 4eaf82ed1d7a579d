// The readings after the fast one read only the stretches it left
// unsettled: the records come out as when they read the whole recording,
// a tape file the first reading settled is left to it, a stretch of tape
// signal without a block is read again, and every bundled recording is read
// by the first reading alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sndfile.h>

#include "archive/convert_recording.hpp"
#include "archive/convert_samples.hpp"
#include "archive/readings/stretches.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/tape_faults.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::archive {
namespace {

namespace degrade = kit::degrade;
namespace fs = std::filesystem;

struct Tape {
    std::vector<uint8_t> data;
    synth::TapeImage image;
    std::vector<int64_t> starts;
    std::vector<float> x;
    void draw() {
        starts.clear();
        x = degrade::tape_of_images({image}, degrade::Kind::Square, 44100.0, 90.0, 1.0, &starts);
    }
    void silence(int r, int c, int byte, double ms) {
        const size_t mark = image.copy_offsets[static_cast<size_t>(2 * r + c)];
        degrade::dropout(x, starts[(mark + 1 + static_cast<size_t>(byte)) * 8], static_cast<int64_t>(ms * 44.1), 0.0, 2);
    }
};

Tape make_tape(int records, uint32_t seed) {
    Tape t;
    t.data = learn::sample_data(static_cast<size_t>(64 * records), seed);
    t.image = synth::tape_image(t.data);
    t.draw();
    return t;
}

// The damaged tape files of the arbiter's cases, each between two clean ones.
struct Case {
    const char* name;
    std::function<void(Tape&)> damage;
    int records;
};

const Case CASES[] = {
    {"each level of evidence",
     [](Tape& t) {
         t.silence(1, 0, -1, 60 * 8 / 1.379);
         t.silence(2, 0, 16, 6);
         t.silence(2, 1, 48, 6);
         t.silence(3, 0, 30, 20);
         t.silence(3, 1, 30, 20);
     },
     5},
    {"copies that pass but differ",
     [](Tape& t) {
         uint8_t* block = t.image.bytes.data() + t.image.copy_offsets[3] + 1;
         block[10] ^= 0x21;
         block[20] ^= 0x21;
         block[64] = synth::checksum(block);
         t.draw();
     },
     3},
    {"header counts 224 and 0",
     [](Tape& t) {
         t.image.bytes[t.image.header_offset + 1] = 224;
         t.image.bytes[t.image.header_offset + 2] = 0;
         t.draw();
     },
     3},
    {"dual dropouts in every third record",
     [](Tape& t) {
         for (int r = 0; r < 40; r += 3) {
             t.silence(r, 0, 16, 3);
             t.silence(r, 1, 48, 3);
         }
     },
     40},
    {"20 ms in both copies of every third record",
     [](Tape& t) {
         for (int r = 0; r < 40; r += 3) {
             t.silence(r, 0, 30, 20);
             t.silence(r, 1, 30, 20);
         }
     },
     40},
};

std::vector<float> recording_of(const Case& c, std::vector<std::vector<uint8_t>>& data) {
    Tape before = make_tape(2, 41), damaged = make_tape(c.records, 42), after = make_tape(2, 43);
    c.damage(damaged);
    std::vector<float> x;
    for (const Tape* t : {&before, &damaged, &after}) {
        x.insert(x.end(), t->x.begin(), t->x.end());
        data.push_back(t->data);
    }
    return x;
}

void write_wav(const std::string& path, const std::vector<float>& x) {
    const auto file = degrade::create_sound(path, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(file);
    sf_writef_float(file.get(), x.data(), static_cast<sf_count_t>(x.size()));
}

// The same tape files with the same records, each with the same data and evidence.
void expect_same(const RecordingResult& stretches, const RecordingResult& whole) {
    ASSERT_EQ(stretches.files.size(), whole.files.size());
    for (size_t i = 0; i < whole.files.size(); ++i) {
        SCOPED_TRACE("tape file " + std::to_string(i + 1));
        const TapeFileResult &a = stretches.files[i], &b = whole.files[i];
        EXPECT_EQ(a.records_used, b.records_used);
        EXPECT_EQ(a.complete(), b.complete());
        EXPECT_EQ(a.count_first, b.count_first);
        EXPECT_EQ(a.count_second, b.count_second);
        ASSERT_EQ(a.records.size(), b.records.size());
        for (size_t r = 0; r < a.records.size(); ++r) {
            EXPECT_EQ(a.records[r].evidence(), b.records[r].evidence()) << "record " << r + 1;
            if (settled(a.records[r].evidence())) {
                EXPECT_EQ(a.records[r].data, b.records[r].data) << "record " << r + 1;
            }
        }
    }
}

TEST(Stretches, ReadingTheUnsettledStretchesGivesWhatReadingTheWholeRecordingGives) {
    const fs::path dir = fs::temp_directory_path() / ("tarnu-stretches-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> data;
        const std::vector<float> x = recording_of(c, data);
        EngineOptions whole_options;
        whole_options.stretches = false;
        // In memory, and from a file (the chain seeks the stretch and takes the first reading's figures).
        const RecordingResult a = convert_signal(x, "tape", {}, rebuild_from_both());
        expect_same(a, convert_signal(x, "tape", whole_options, rebuild_from_both()));
        const std::string wav = (dir / "tape.wav").string();
        write_wav(wav, x);
        const RecordingResult b = convert_recording(wav);
        ASSERT_TRUE(b.error.empty()) << b.error;
        expect_same(b, convert_recording(wav, whole_options));
        expect_same(b, a);
        // The clean tape files around the damaged one are left to the first reading.
        ASSERT_EQ(b.files.size(), 3u);
        for (const size_t i : {0u, 2u}) {
            EXPECT_EQ(b.files[i].readings, (std::vector<std::string>{"filtered"})) << "tape file " << i + 1;
            EXPECT_EQ(b.files[i].data(), data[i]);
        }
        EXPECT_GT(b.files[1].readings.size(), 1u);
    }
    fs::remove_all(dir);
}

// Under hum a reading may find a tape file's leader late (the plain fast
// reading did, its first part lost): the stretch read again starts a whole
// leader earlier,
// and the careful reading settles every record there as over the whole
// recording (from 4.4 s into the leader it lost record 1).
TEST(Stretches, ALeaderFoundLateIsReadWhole) {
    const std::vector<std::vector<uint8_t>> files = {learn::sample_data(5 * 64, 1), learn::sample_data(64, 2),
                                                     learn::sample_data(12 * 64, 3)};
    auto x = degrade::tape(files, degrade::Kind::Sine, 44100.0, 90.0, 1.0);
    degrade::hum(x, 60, -12, 300, 22);
    EngineOptions whole;
    whole.stretches = false;
    const RecordingResult r = convert_signal(x, "tape", {}, rebuild_from_both());
    expect_same(r, convert_signal(x, "tape", whole, rebuild_from_both()));
    ASSERT_EQ(r.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(r.files[i].complete()) << "tape file " << i + 1;
        EXPECT_EQ(r.files[i].data(), files[i]) << "tape file " << i + 1;
    }
}

// Tape signal the first reading found no block in, a second and more of it
// outside every tape file, is read again with a second on each side; a
// shorter burst, or signal within a tape file, is not.
TEST(Stretches, TapeSignalWithoutBlocksIsReadAgain) {
    ReadingLog fast;
    fast.activity.assign(600, 0);
    const auto signal = [&](size_t from, size_t to) {
        for (size_t w = from; w < to; ++w) fast.activity[w] = 200;
    };
    signal(100, 150);  // 5 s: read again
    signal(300, 305);  // half a second: left
    signal(400, 500);  // a tape file's
    RawTapeFile file;
    file.after_leader = true;
    file.leader_start = 400 * ACTIVITY_WINDOW;
    file.header = {file.leader_start + 44100 * 4, file.leader_start + 44100 * 4 + 30, {0xff, 1, 1}, true};
    file.blocks.push_back({file.header.end + 2000, 500 * ACTIVITY_WINDOW, std::vector<uint8_t>(66), true});
    fast.files.push_back(file);
    TapeFileResult settled_file;
    settled_file.start = file.leader_start;
    settled_file.count_first = settled_file.count_second = settled_file.records_used = 1;
    RecordResult r;
    r.source = RecordSource::first_copy;
    r.level = Evidence::agree;
    settled_file.records.push_back(r);
    ASSERT_FALSE(needs_reading(settled_file));
    const int64_t samples = 600 * ACTIVITY_WINDOW;
    const auto got = stretches_to_read({settled_file}, {&fast}, fast, samples, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, 100 * ACTIVITY_WINDOW - 44100);
    EXPECT_EQ(got[0].to, 150 * ACTIVITY_WINDOW + 44100);
    // With the tape file unsettled, its stretch is read too, from before its leader to the end.
    settled_file.records[0].source = RecordSource::bad;
    settled_file.records[0].level = Evidence::bad;
    const auto both = stretches_to_read({settled_file}, {&fast}, fast, samples, true);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_LT(both[1].from, file.leader_start);
    EXPECT_EQ(both[1].to, samples);
}

// Every bundled recording is read exactly by the first reading alone: a
// clean tape costs one reading.
TEST(Stretches, BundledRecordingsAreExactWithTheFirstReadingAlone) {
    int read = 0;
    for (const auto& e : fs::directory_iterator(ARCHIVE_TEST_DATA)) {
        if (e.path().extension() != ".wav") continue;
        SCOPED_TRACE(e.path().filename().string());
        const kit::KnownData known = kit::known_data(e.path().string());
        const RecordingResult r = convert_recording(e.path().string());
        ASSERT_TRUE(r.error.empty()) << r.error;
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_TRUE(r.files[0].complete());
        EXPECT_EQ(r.files[0].readings, (std::vector<std::string>{"filtered"}));
        EXPECT_TRUE(kit::holds({r.files[0].data()}, known));
        ++read;
    }
    EXPECT_GE(read, 10);
}

}  // namespace
}  // namespace tarnu::archive
