// A reading whose timeline slipped by whole records puts blocks that pass
// their checksum at other records' places, a fraction of a place off: the
// arbiter takes them out instead of letting them outvote the record's own
// copies. Readings made by hand, so that the slip is exactly known.
#include <gtest/gtest.h>

#include "archive/arbiter/arbiter.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::archive {
namespace {

constexpr int64_t BYTE = 256;                     // samples a byte (32 a bit)
constexpr int64_t SPACING = (66 + 8) * BYTE;      // block to block
constexpr int64_t HEADER_AT = 100'000;
constexpr int64_t FIRST = HEADER_AT + 11 * BYTE;  // block 0's data mark, after the header and its gap

RawBlock block(const uint8_t* record, int64_t start, bool damaged) {
    RawBlock b;
    b.start = start;
    b.end = start + 65 * BYTE;
    b.ended = true;
    b.bytes.assign(66, 0);
    b.bytes[0] = 0xFF;
    for (size_t i = 0; i < 64; ++i) b.bytes[1 + i] = record[i];
    b.bytes[65] = static_cast<uint8_t>(synth::checksum(record) + (damaged ? 1 : 0));
    return b;
}

RawTapeFile file_of(int records) {
    RawTapeFile f;
    f.leader_start = HEADER_AT - 44100 * 4;
    f.after_leader = true;
    f.header.start = HEADER_AT;
    f.header.end = HEADER_AT + 2 * BYTE;
    f.header.ended = true;
    f.header.bytes = {0xFF, static_cast<uint8_t>(records), static_cast<uint8_t>(records)};
    f.end = RawTapeFile::End::scan;
    return f;
}

TEST(MisplacedBlocks, ASlippedReadingsBlocksDoNotOutvoteTheRecordsOwn) {
    constexpr int RECORDS = 20, SLIP = 6;
    const auto data = learn::sample_data(64 * RECORDS, 9);
    const auto rec = [&](int r) { return data.data() + 64 * r; };
    // The first reading: every first copy sound, every second copy failing its checksum.
    ReadingLog first;
    first.name = "first";
    RawTapeFile a = file_of(RECORDS);
    for (int r = 0; r < RECORDS; ++r)
        for (int c = 0; c < 2; ++c) a.blocks.push_back(block(rec(r), FIRST + (2 * r + c) * SPACING, c == 1));
    first.files.push_back(a);
    // The second: from record 8 on, both copies hold the record SLIP before,
    // a fifth of a place late.
    ReadingLog slipped;
    slipped.name = "slipped";
    RawTapeFile b = file_of(RECORDS);
    for (int r = SLIP + 2; r < RECORDS; ++r)
        for (int c = 0; c < 2; ++c) b.blocks.push_back(block(rec(r - SLIP), FIRST + (2 * r + c) * SPACING + SPACING / 5, false));
    slipped.files.push_back(b);

    const auto files = arbitrate({&first, &slipped}, {});
    ASSERT_EQ(files.size(), 1u);
    const TapeFileResult& f = files[0];
    ASSERT_EQ(f.records.size(), static_cast<size_t>(RECORDS));
    for (const RecordResult& r : f.records) {
        if (!settled(r.evidence())) continue;
        EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), rec(r.number - 1))) << "record " << r.number << " settled with other data";
    }
    EXPECT_GE(f.stray_blocks, 2 * (RECORDS - SLIP - 2));
}

// One record recorded twice (the same data at two places) passes alike in
// every reading: nothing is taken out, and both stand.
TEST(MisplacedBlocks, ARecordTheTapeHoldsTwiceIsKept) {
    constexpr int RECORDS = 6;
    auto data = learn::sample_data(64 * RECORDS, 10);
    std::copy(data.begin() + 64, data.begin() + 128, data.begin() + 64 * 4);  // record 5 = record 2
    std::vector<ReadingLog> logs(2);
    for (size_t g = 0; g < logs.size(); ++g) {
        RawTapeFile f = file_of(RECORDS);
        for (int r = 0; r < RECORDS; ++r)
            for (int c = 0; c < 2; ++c)
                f.blocks.push_back(block(data.data() + 64 * r, FIRST + (2 * r + c) * SPACING + (g == 1 ? SPACING / 5 : 0), false));
        logs[g].files.push_back(f);
    }
    const auto files = arbitrate({&logs[0], &logs[1]}, {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].complete());
    EXPECT_EQ(files[0].stray_blocks, 0);
    EXPECT_EQ(files[0].data(), data);
}

}  // namespace
}  // namespace tarnu::archive
