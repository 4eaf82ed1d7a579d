// The recording as a whole: its map (every stretch silence, leader, header,
// blocks, tape signal no tape file takes up, or other sound), and the
// headers whose counts the blocks after them contradict, on synthetic
// tapes read as convert reads them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/arbiter/recording_map.hpp"
#include "archive/convert_samples.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::archive {
namespace {

namespace degrade = kit::degrade;

constexpr double RATE = 44100.0;

synth::TapeImage image_of(int records, uint32_t seed) {
    return synth::tape_image(learn::sample_data(static_cast<size_t>(64 * records), seed));
}

// The image with its header's counts set to `first` and `second`.
synth::TapeImage with_counts(synth::TapeImage image, int first, int second) {
    image.bytes[image.header_offset + 1] = static_cast<uint8_t>(first);
    image.bytes[image.header_offset + 2] = static_cast<uint8_t>(second);
    return image;
}

// A leader and a header of `first` and `second` records, and then
// `zero_bytes` of zeros where no block ever begins.
synth::TapeImage lone_header(int first, int second, size_t zero_bytes) {
    synth::TapeImage image = with_counts(image_of(1, 1), first, second);
    image.bytes.resize(image.header_offset + 3);
    image.bytes.insert(image.bytes.end(), zero_bytes, 0x00);
    image.copy_offsets.clear();
    return image;
}

RecordingResult read(const std::vector<float>& x) { return convert_signal(x, "tape", {}, rebuild_from_both()); }

std::vector<float> tape_of(const std::vector<synth::TapeImage>& images, double gap = 3.0) {
    return degrade::tape_of_images(images, degrade::Kind::Square, RATE, 90.0, gap);
}

std::vector<StretchKind> kinds(const RecordingResult& r) {
    std::vector<StretchKind> k;
    for (const MapStretch& s : r.map) k.push_back(s.kind);
    return k;
}

// Every stretch meets the next, from the first sample to the last.
void expect_whole(const RecordingResult& r) {
    ASSERT_FALSE(r.map.empty());
    EXPECT_EQ(r.map.front().from, 0);
    EXPECT_EQ(r.map.back().to, r.samples);
    for (size_t i = 1; i < r.map.size(); ++i) EXPECT_EQ(r.map[i].from, r.map[i - 1].to) << "stretch " << i;
}

double unaccounted(const RecordingResult& r) {
    double s = 0;
    for (const MapStretch& m : unaccounted_signal(r.map)) s += static_cast<double>(m.to - m.from) / RATE;
    return s;
}

using K = StretchKind;

TEST(RecordingMap, TwoCleanTapeFilesAreTheirPartsAndSilence) {
    const RecordingResult r = read(tape_of({image_of(2, 3), image_of(3, 4)}));
    ASSERT_EQ(r.files.size(), 2u);
    expect_whole(r);
    EXPECT_EQ(kinds(r), (std::vector<K>{K::silence, K::leader, K::header, K::blocks, K::silence, K::leader, K::header,
                                        K::blocks, K::silence}));
    for (const MapStretch& s : r.map) {
        if (s.kind == K::silence) {
            EXPECT_EQ(s.tape_file, 0);
        } else {
            EXPECT_TRUE(s.tape_file == 1 || s.tape_file == 2);
        }
        if (s.kind == K::blocks) {
            EXPECT_TRUE(s.settled);
        }
    }
    EXPECT_EQ(unaccounted(r), 0.0);
}

// White noise, and tones that sweep as speech and music do: sound, never tape signal.
TEST(RecordingMap, NoiseAndTonesAreOtherSoundNotTapeSignal) {
    std::mt19937 gen(7);
    std::normal_distribution<float> n(0.0f, 0.3f);
    std::vector<float> x(static_cast<size_t>(3 * RATE), 0.0f);
    for (size_t i = 0; i < x.size() / 2; ++i) x[i] = n(gen);
    for (size_t i = x.size() / 2; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        x[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (200 + 300 * t) * t) + 0.2 * std::sin(2 * M_PI * 660 * t));
    }
    x.insert(x.end(), static_cast<size_t>(RATE), 0.0f);
    const RecordingResult r = read(x);
    EXPECT_TRUE(r.files.empty());
    expect_whole(r);
    EXPECT_EQ(unaccounted(r), 0.0);
    double other = 0;
    for (const MapStretch& s : r.map)
        if (s.kind == K::other_sound) other += static_cast<double>(s.to - s.from) / RATE;
    EXPECT_GT(other, 1.0);
}

// A leader that no header follows, after a tape file: tape signal that no
// tape file takes up, named with where it stands.
TEST(RecordingMap, ALeaderWithoutATapeFileIsLeftOverTapeSignal) {
    synth::TapeImage leader = image_of(1, 5);
    leader.bytes.resize(600);  // 600 zero bytes of leader, 3.5 s, and no header
    leader.copy_offsets.clear();
    const std::vector<float> x = tape_of({image_of(2, 6), leader});
    const RecordingResult r = read(x);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files[0].complete());
    expect_whole(r);
    const auto left = unaccounted_signal(r.map);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NEAR(static_cast<double>(left[0].to - left[0].from) / RATE, 600 * 8 / 1379.0, 0.5);
    EXPECT_GT(left[0].from, r.files[0].blocks_to - 45);
}

// The header's counts against what follows it, as the reproducers
// have them.
TEST(RecordingMap, HeadersTheBlocksContradict) {
    struct Case {
        const char* name;
        std::vector<synth::TapeImage> images;
        size_t files;              // tape files found
        std::vector<int> records;  // records of each
        std::vector<bool> complete;
        bool left_over;            // tape signal that no tape file takes up
    };
    const Case cases[] = {
        // Both copies say 5; 3 records, then silence: 2 are missing.
        {"5/5, 3 records, silence", {with_counts(image_of(3, 7), 5, 5)}, 1, {5}, {false}, false},
        {"5/5, 3 records, a tape file", {with_counts(image_of(3, 7), 5, 5), image_of(2, 8)}, 2, {5, 2}, {false, true}, false},
        // 0 in one copy and 74 in the other, no block: not a tape file.
        {"0/74 and zeros", {lone_header(0, 74, 300)}, 0, {}, {}, true},
        {"74/0 and zeros", {lone_header(74, 0, 300)}, 0, {}, {}, true},
        {"0/74, then a tape file", {lone_header(0, 74, 100), image_of(3, 9)}, 1, {3}, {true}, true},
        // Both copies say 0 and nothing but silence follows: an empty tape file.
        {"0/0, silence", {lone_header(0, 0, 0)}, 1, {0}, {true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingResult r = read(tape_of(c.images));
        ASSERT_EQ(r.files.size(), c.files);
        for (size_t i = 0; i < c.files; ++i) {
            EXPECT_EQ(static_cast<int>(r.files[i].records.size()), c.records[i]) << "file " << i + 1;
            EXPECT_EQ(r.files[i].complete(), c.complete[i]) << "file " << i + 1;
        }
        expect_whole(r);
        EXPECT_EQ(unaccounted(r) > 0, c.left_over) << unaccounted(r);
    }
}

// A 0/0 header followed by a noisy stretch in which no block is read is a
// tape file whose header was misread, not an empty one.
TEST(RecordingMap, AnEmptyHeaderFollowedBySoundIsInDoubt) {
    std::vector<float> x = tape_of({lone_header(0, 0, 0)}, 6.0);
    const RecordingResult quiet = read(x);
    ASSERT_EQ(quiet.files.size(), 1u);
    ASSERT_TRUE(quiet.files[0].complete());
    const int64_t after = quiet.files[0].header_to - 45 + static_cast<int64_t>(RATE);
    degrade::noise_burst(x, after, static_cast<int64_t>(3 * RATE), 0.5, 3);
    const RecordingResult r = read(x);
    ASSERT_GE(r.files.size(), 1u);
    EXPECT_FALSE(r.files[0].complete());
    EXPECT_TRUE(r.files[0].count_in_doubt);
}

// The recording starts after the header: the blocks that are there are
// kept, and the file is never complete.
TEST(RecordingMap, ATapeFileWithoutItsHeaderIsNeverComplete) {
    const synth::TapeImage image = image_of(6, 10);
    std::vector<int64_t> starts;
    std::vector<float> x = degrade::tape_of_images({image}, degrade::Kind::Square, RATE, 90.0, 2.0, &starts);
    // From the gap before record 2's first copy.
    const auto from = static_cast<std::ptrdiff_t>(starts[(image.copy_offsets[2] - 4) * 8]);
    x.erase(x.begin(), x.begin() + from);
    const RecordingResult r = read(x);
    ASSERT_EQ(r.files.size(), 1u);
    const TapeFileResult& f = r.files[0];
    EXPECT_TRUE(f.headerless);
    EXPECT_TRUE(f.count_in_doubt);
    EXPECT_FALSE(f.complete());
    ASSERT_FALSE(f.warnings.empty());
    EXPECT_NE(f.warnings[0].find("records may be missing before the first block"), std::string::npos) << f.warnings[0];
    // The decoder measures the level over the first second of signal:
    // records 2 and 3 go by; what is read is the tape's last records.
    ASSERT_GE(f.records.size(), 3u);
    ASSERT_LE(f.records.size(), 5u);
    const auto data = learn::sample_data(64 * 6, 10);
    const size_t first = 6 - f.records.size();
    for (size_t i = 0; i < f.records.size(); ++i) {
        if (!settled(f.records[i].evidence())) continue;
        EXPECT_TRUE(std::equal(f.records[i].data.begin(), f.records[i].data.end(), data.begin() + 64 * static_cast<long>(first + i)))
            << "record " << i + 1;
    }
}

// The map from the activity alone: a leader whose changes noise thins for
// a fifth of a second is still one leader, taken up from its first window;
// a longer gap leaves what came before it as tape signal no file takes up.
TEST(RecordingMap, AShortDipInTheLeaderIsStillTheLeader) {
    for (const int dip : {2, 5}) {
        SCOPED_TRACE(dip);
        ReadingLog first;
        first.samples = 60 * ACTIVITY_WINDOW;
        first.activity.assign(60, 0);
        for (size_t w = 0; w < 50; ++w) first.activity[w] = 138;
        for (int w = 10; w < 10 + dip; ++w) first.activity[static_cast<size_t>(w)] = 20;
        TapeFileResult f;
        f.number = 1;
        f.records_used = 0;
        f.start = 45 + 15 * ACTIVITY_WINDOW;  // where the decoder's run of zeros began
        f.header_from = 45 + 30 * ACTIVITY_WINDOW;
        f.header_to = f.header_from + 2000;
        f.blocks_from = f.header_to + 3000;
        f.blocks_to = 45 + 50 * ACTIVITY_WINDOW;
        RecordingResult r;
        r.samples = first.samples;
        r.map = map_channel({f}, {}, first, first.samples, 1);
        expect_whole(r);
        const auto left = unaccounted_signal(r.map);
        if (dip == 2) {
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(r.map.front().kind, K::leader);
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].from, 0);
            EXPECT_EQ(left[0].to, 10 * ACTIVITY_WINDOW);
        }
    }
}

// A second and a fifth of silence inside a tape file loses the records in
// it; the blocks after it show that the recording did not end there.
TEST(RecordingMap, ASilenceInsideATapeFileIsNotTheRecordingsEnd) {
    const synth::TapeImage image = image_of(8, 11);
    std::vector<int64_t> starts;
    std::vector<float> x = degrade::tape_of_images({image}, degrade::Kind::Square, RATE, 90.0, 0.5, &starts);
    const auto from = static_cast<size_t>(starts[image.copy_offsets[6] * 8]);  // record 4, copy 1
    std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(from), static_cast<size_t>(1.2 * RATE), 0.0f);
    const RecordingResult r = read(x);
    ASSERT_EQ(r.files.size(), 1u);
    const TapeFileResult& f = r.files[0];
    EXPECT_EQ(f.records.size(), 8u);
    EXPECT_FALSE(f.complete());
    EXPECT_FALSE(f.cut_off);
    EXPECT_FALSE(settled(f.records[3].evidence()));
    EXPECT_TRUE(settled(f.records[7].evidence()));
}

}  // namespace
}  // namespace tarnu::archive
