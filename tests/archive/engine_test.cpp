// The archive engine on synthetic tapes of known layout: the same data as
// the converter's own run, tape files back to back, missed data marks,
// header counts that disagree and records lost in both copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "archive/convert_samples.hpp"
#include "archive/readings/decode_model.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::archive {
namespace {

// Data with no run of eight 1 bits, so that a missed data mark is not
// found again inside the data.
std::vector<uint8_t> plain_data(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(seed) * 11) % 127);
    return d;
}

RecordingResult engine(const std::vector<uint8_t>& samples, const RebuildFunction& rebuild = {}) {
    MemorySource source(samples);
    return convert_source(source, "tape", {}, rebuild);
}

std::vector<uint8_t> data_of(const TapeFileResult& f) { return f.data(); }

void expect_complete(const TapeFileResult& f, const std::vector<uint8_t>& data) {
    EXPECT_TRUE(f.complete());
    EXPECT_EQ(f.records_used, static_cast<int>(data.size() / 64));
    EXPECT_EQ(data_of(f), data);
}

void break_mark(synth::TapeImage& image, int record, int copy) {
    image.bytes[image.copy_offsets[static_cast<size_t>(2 * (record - 1) + copy - 1)]] = 0x00;
}
void break_checksum(synth::TapeImage& image, int record, int copy) {
    image.bytes[image.copy_offsets[static_cast<size_t>(2 * (record - 1) + copy - 1)] + 10] ^= 0x01;
}

TEST(Engine, GivesTheConvertersDataForEveryTapeFile) {
    const std::vector<std::vector<uint8_t>> files = {plain_data(3, 1), plain_data(1, 2), plain_data(6, 3)};
    const auto samples = synth::recording(files);
    const kit::DecodeReport tarnu = kit::decode_samples(samples);
    const RecordingResult r = engine(samples);
    ASSERT_EQ(r.files.size(), files.size());
    ASSERT_EQ(tarnu.files.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        expect_complete(r.files[i], files[i]);
        EXPECT_EQ(data_of(r.files[i]), tarnu.files[i]);
        for (const auto& rec : r.files[i].records) EXPECT_EQ(rec.source, RecordSource::first_copy);
        EXPECT_TRUE(r.files[i].warnings.empty());
    }
    EXPECT_LT(r.files[0].start, r.files[1].start);
    EXPECT_EQ(r.samples, static_cast<int64_t>(samples.size()));
}

TEST(Engine, TapeFilesBackToBackWithNoGap) {
    const std::vector<std::vector<uint8_t>> files = {plain_data(2, 4), plain_data(3, 5), plain_data(1, 6)};
    const RecordingResult r = engine(synth::recording(files, {}, 0.0));
    ASSERT_EQ(r.files.size(), files.size());
    // Each starts where its leader does: after half a second of silence and
    // the bytes of the files before it.
    double start = 0.5;
    for (size_t i = 0; i < files.size(); ++i) {
        expect_complete(r.files[i], files[i]);
        EXPECT_NEAR(r.files[i].start_seconds, start, 0.01) << "tape file " << i + 1;
        start += static_cast<double>(synth::tape_image(files[i]).bytes.size()) * 8 / 1379.0;
    }
}

// A block whose data mark is lost leaves its place empty: the record comes
// from its other copy and the records after it keep their own blocks.
TEST(Engine, MissedDataMarkLeavesAReportedGapNotAShift) {
    struct Case {
        int record, copy;
        RecordSource source;
    } cases[] = {{2, 1, RecordSource::second_copy}, {1, 2, RecordSource::first_copy}, {4, 2, RecordSource::first_copy},
                 {1, 1, RecordSource::second_copy}};
    for (const Case& c : cases) {
        SCOPED_TRACE("record " + std::to_string(c.record) + " copy " + std::to_string(c.copy));
        const auto data = plain_data(4, 7), next = plain_data(2, 8);
        auto image = synth::tape_image(data);
        break_mark(image, c.record, c.copy);
        // The next tape file follows at once: the lost block must not make
        // the engine take its header for a record.
        const RecordingResult r = engine(synth::recording_of_images({image, synth::tape_image(next)}, {}, 0.0));
        ASSERT_EQ(r.files.size(), 2u);
        expect_complete(r.files[0], data);
        EXPECT_EQ(r.files[0].records[static_cast<size_t>(c.record - 1)].source, c.source);
        ASSERT_EQ(r.files[0].warnings.size(), 1u);
        EXPECT_NE(r.files[0].warnings[0].find("record " + std::to_string(c.record) + " copy " + std::to_string(c.copy)),
                  std::string::npos);
        expect_complete(r.files[1], next);
    }
}

// Silence over a block, short or long, inside a tape file: the file is
// neither split at the silence (its zero bits are no leader) nor shifted.
TEST(Engine, DropoutInsideATapeFileNeitherSplitsNorShiftsIt) {
    struct Case {
        double ms;
        RecordSource copy1, record3;
    } cases[] = {{20, RecordSource::second_copy, RecordSource::second_copy},
                 {400, RecordSource::second_copy, RecordSource::second_copy},
                 {800, RecordSource::missing, RecordSource::missing}};
    const auto data = plain_data(6, 15), next = plain_data(2, 16);
    const auto image = synth::tape_image(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms");
        synth::SignalWriter w;
        w.add_silence(0.5);
        w.add_bytes(image.bytes);
        w.add_bytes(synth::tape_image(next).bytes);
        w.add_silence(0.5);
        auto samples = w.samples();
        const auto from = static_cast<size_t>(w.bit_start(8 * image.copy_offsets[4]));  // record 3, copy 1
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(from), static_cast<size_t>(c.ms * 44.1), 128);
        const RecordingResult r = engine(samples);
        ASSERT_EQ(r.files.size(), 2u);
        const TapeFileResult& f = r.files[0];
        ASSERT_EQ(f.records.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            const RecordSource want = i == 2 ? c.record3 : RecordSource::first_copy;
            EXPECT_EQ(f.records[i].source, want) << "record " << i + 1;
            if (want != RecordSource::missing) {
                EXPECT_TRUE(std::equal(f.records[i].data.begin(), f.records[i].data.end(), data.begin() + 64 * static_cast<long>(i)));
            }
        }
        EXPECT_EQ(f.complete(), c.record3 != RecordSource::missing) << f.records[2].doubt;
        EXPECT_FALSE(f.cut_off);
        ASSERT_EQ(f.warnings.size(), 1u);
        EXPECT_EQ(f.warnings[0].rfind("record 3 copy 1", 0), 0u) << f.warnings[0];
        expect_complete(r.files[1], next);
    }
}

// With the header's data mark lost, the converter takes the first record
// block's first bytes for the header (here two zeros: a count of 0). The
// engine sees no leader before that "header" and the blocks standing from
// its mark: the file is read on and its records counted from the blocks.
// Without its header, nothing tells how many records came before the
// first block: the file is never complete.
TEST(Engine, LostHeaderIsTakenForTheRecordBlockItIs) {
    for (const double gap : {0.0, 2.0}) {
        SCOPED_TRACE(gap);
        auto data = plain_data(4, 20);
        data[0] = data[1] = 0;
        const auto next = plain_data(2, 21);
        auto image = synth::tape_image(data);
        image.bytes[image.header_offset] = 0x00;
        const RecordingResult r = engine(synth::recording_of_images({image, synth::tape_image(next)}, {}, gap));
        ASSERT_EQ(r.files.size(), 2u);
        const TapeFileResult& f = r.files[0];
        EXPECT_FALSE(f.complete());
        EXPECT_TRUE(f.headerless);
        EXPECT_TRUE(f.count_in_doubt);
        EXPECT_EQ(f.records_used, 4);
        EXPECT_EQ(data_of(f), data);
        EXPECT_EQ(f.records[0].source, RecordSource::second_copy);
        EXPECT_EQ(f.records[1].source, RecordSource::first_copy);
        ASSERT_EQ(f.warnings.size(), 1u);
        EXPECT_NE(f.warnings[0].find("no tape header"), std::string::npos) << f.warnings[0];
        expect_complete(r.files[1], next);
        EXPECT_TRUE(r.files[1].warnings.empty());
    }
}

TEST(Engine, RecordCountDecidedFromTheBlocksWhenTheHeaderCountsDiffer) {
    struct Case {
        int first, second, records;
    } cases[] = {{3, 9, 3}, {9, 3, 3}, {2, 5, 5}, {5, 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        const auto data = plain_data(c.records, 9), next = plain_data(1, 10);
        auto image = synth::tape_image(data);
        image.bytes[image.header_offset + 1] = static_cast<uint8_t>(c.first);
        image.bytes[image.header_offset + 2] = static_cast<uint8_t>(c.second);
        const RecordingResult r = engine(synth::recording_of_images({image, synth::tape_image(next)}, {}, 1.0));
        ASSERT_EQ(r.files.size(), 2u);
        EXPECT_EQ(r.files[0].count_first, c.first);
        EXPECT_EQ(r.files[0].count_second, c.second);
        expect_complete(r.files[0], data);
        ASSERT_FALSE(r.files[0].warnings.empty());
        EXPECT_NE(r.files[0].warnings[0].find("differ"), std::string::npos);
        expect_complete(r.files[1], next);
    }
}

TEST(Engine, RecordBadInBothCopiesLeavesOnlyItsFileIncomplete) {
    const std::vector<std::vector<uint8_t>> files = {plain_data(2, 11), plain_data(3, 12), plain_data(2, 13)};
    std::vector<synth::TapeImage> images;
    for (const auto& f : files) images.push_back(synth::tape_image(f));
    break_checksum(images[1], 2, 1);
    break_checksum(images[1], 2, 2);
    const RecordingResult r = engine(synth::recording_of_images(images));
    ASSERT_EQ(r.files.size(), 3u);
    expect_complete(r.files[0], files[0]);
    expect_complete(r.files[2], files[2]);
    const TapeFileResult& bad = r.files[1];
    EXPECT_FALSE(bad.complete());
    EXPECT_FALSE(bad.cut_off);
    ASSERT_EQ(bad.records.size(), 3u);
    EXPECT_EQ(bad.records[0].source, RecordSource::first_copy);
    EXPECT_EQ(bad.records[1].source, RecordSource::bad);
    EXPECT_EQ(bad.records[2].source, RecordSource::first_copy);
}

int byte_at(std::span<const SoftBit> bits, size_t first) {
    int v = 0;
    for (size_t k = first; k < first + 8; ++k) v = 2 * v + bits[k].bit;
    return v;
}

// The rebuild gets, for each copy, the bits where that copy stands: from
// just after its data mark (or where the mark should have been) to the
// start of the next block's mark: 65 bytes and the 8-byte gap.
TEST(Engine, RebuildGetsTheBitsWhereEachCopyStands) {
    const auto data = plain_data(4, 17);
    auto image = synth::tape_image(data);
    break_checksum(image, 2, 1);
    break_checksum(image, 2, 2);
    break_mark(image, 3, 1);
    break_checksum(image, 3, 2);
    std::vector<std::pair<std::vector<SoftBit>, std::vector<SoftBit>>> asked;
    struct Seen {
        int64_t start, first_bit;
        bool from_mark;
    };
    std::vector<std::pair<Seen, Seen>> stretches;  // the spans live only during the call
    const RebuildFunction rebuild = [&](const CopyBits& a, const CopyBits& b) {
        asked.emplace_back(std::vector<SoftBit>(a.bits.begin(), a.bits.end()), std::vector<SoftBit>(b.bits.begin(), b.bits.end()));
        const auto seen = [](const CopyBits& c) {
            return Seen{c.start, c.bits.empty() ? -1 : c.bits.front().position, c.from_mark};
        };
        stretches.emplace_back(seen(a), seen(b));
        std::optional<std::array<uint8_t, 64>> made;
        if (asked.size() == 1) made = std::array<uint8_t, 64>{1, 2, 3};
        return made;
    };
    const RecordingResult r = engine(synth::recording_of_images({image}), rebuild);
    ASSERT_EQ(r.files.size(), 1u);
    ASSERT_EQ(asked.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const size_t record = i + 1;  // 0-based: records 2 and 3
        for (const auto* bits : {&asked[i].first, &asked[i].second}) {
            ASSERT_EQ(bits->size(), (65u + 8u) * 8u);
            EXPECT_EQ(byte_at(*bits, 0), data[64 * record]);
            EXPECT_EQ(byte_at(*bits, 8 * 63), data[64 * record + 63]);
            for (size_t k = 65 * 8; k < bits->size(); ++k) EXPECT_EQ((*bits)[k].bit, 0);
        }
        EXPECT_LT(asked[i].first.back().position, asked[i].second.front().position);
        // The start is where the mark ended, found or not: just before the
        // first data bit closes.
        for (const Seen* c : {&stretches[i].first, &stretches[i].second}) {
            EXPECT_LT(c->start, c->first_bit);
            EXPECT_GT(c->start, c->first_bit - 48);
        }
    }
    // Record 3's first copy lost its mark: its stretch starts where the mark should have ended.
    EXPECT_TRUE(stretches[0].first.from_mark);
    EXPECT_TRUE(stretches[0].second.from_mark);
    EXPECT_FALSE(stretches[1].first.from_mark);
    EXPECT_TRUE(stretches[1].second.from_mark);
    // What the rebuild gives for record 2 is not what the copies' sure bits
    // hold (their data and checksum read otherwise): a rebuild is taken only
    // where every bit of it stands on a sure bit of some copy.
    const auto& recs = r.files[0].records;
    EXPECT_EQ(recs[1].source, RecordSource::bad);
    EXPECT_NE(recs[1].evidence(), Evidence::rebuilt);
    EXPECT_EQ(recs[2].source, RecordSource::bad);
    EXPECT_FALSE(r.files[0].complete());
}

TEST(Engine, RecordingEndingInsideATapeFileCutsItOff) {
    const auto data = plain_data(4, 14);
    auto samples = synth::recording({data}, {}, 0.0);
    samples.resize(samples.size() * 3 / 4);
    const RecordingResult r = engine(samples);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files[0].cut_off);
    EXPECT_FALSE(r.files[0].complete());
    EXPECT_EQ(r.files[0].records_used, 4);
    EXPECT_EQ(r.files[0].records[0].source, RecordSource::first_copy);
    EXPECT_EQ(r.files[0].records[3].source, RecordSource::missing);
}

// Noise and tape signal cut to pieces at random: whatever tape files the
// engine makes of them hold what their counts say.
TEST(Engine, NoiseAndShreddedTapesGiveConsistentResults) {
    std::mt19937 rng(5);
    std::vector<uint8_t> samples(441000);
    for (auto& v : samples) v = static_cast<uint8_t>(rng());
    const auto tape = synth::recording({plain_data(3, 22), plain_data(2, 23)}, {}, 0.0);
    for (int piece = 0; piece < 40; ++piece) {
        const size_t from = rng() % (tape.size() - 20000), n = 2000 + rng() % 18000;
        samples.insert(samples.end(), tape.begin() + static_cast<long>(from), tape.begin() + static_cast<long>(from + n));
    }
    const RecordingResult r = engine(samples);
    for (const auto& f : r.files) {
        EXPECT_LE(f.records_used, 255);
        EXPECT_EQ(static_cast<int>(f.records.size()), f.records_used);
        for (const auto& rec : f.records) EXPECT_LE(rec.position, static_cast<int64_t>(samples.size()) + 44);
    }
    EXPECT_EQ(r.samples, static_cast<int64_t>(samples.size()));
}

// A source that fails half-way: what was read before is kept, the tape
// file it was in is cut off, and the failure is the recording's error.
TEST(Engine, SourceFailingHalfWayKeepsWhatWasRead) {
    struct Failing : SampleSource {
        std::vector<uint8_t> samples;
        size_t next = 0, fail_at = 0;
        size_t pull(std::span<uint8_t> out) override {
            if (next >= fail_at) throw std::runtime_error("read error in the middle");
            const size_t n = std::min(out.size(), fail_at - next);
            std::copy_n(samples.begin() + static_cast<long>(next), n, out.begin());
            next += n;
            return n;
        }
    } source;
    const auto first = plain_data(2, 24), second = plain_data(4, 25);
    source.samples = synth::recording({first, second}, {}, 1.0);
    source.fail_at = source.samples.size() * 3 / 4;
    const RecordingResult r = convert_source(source, "tape");
    EXPECT_EQ(r.error, "read error in the middle");
    ASSERT_EQ(r.files.size(), 2u);
    expect_complete(r.files[0], first);
    EXPECT_TRUE(r.files[1].cut_off);
    EXPECT_EQ(r.samples, static_cast<int64_t>(source.fail_at));
}

// Recordings are converted side by side: engines share no state.
TEST(Engine, ConversionsSideBySideGiveTheSameResults) {
    const std::vector<std::vector<uint8_t>> files = {plain_data(3, 18), plain_data(2, 19)};
    const auto samples = synth::recording(files, {}, 0.5);
    std::vector<RecordingResult> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, &samples] { r = engine(samples); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.files.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) expect_complete(r.files[i], files[i]);
    }
}

}  // namespace
}  // namespace tarnu::archive
