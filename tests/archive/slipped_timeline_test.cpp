// A reading whose drawn signal slipped off the recording's time: its blocks
// that pass their checksum with data the first reading read well stand far
// from where the first reading read it. Measured on a worn tape (band and
// hiss, a dropout in one copy of every record): the careful reading drew
// the leader's cells half again too often, and every block after stood
// 5.9 s late, where it settled four records with other records' data.
#include <gtest/gtest.h>

#include "archive/readings/slipped_timeline.hpp"

namespace tarnu::archive {
namespace {

// A block with a good checksum over `fill` (or a bad one).
RawBlock block(int64_t at, uint8_t fill, bool good = true) {
    RawBlock b;
    b.start = at;
    b.end = at + 16630;
    b.ended = true;
    b.bytes.assign(66, fill);
    b.bytes[0] = 0xFF;
    unsigned sum = 0;
    for (size_t k = 1; k <= 64; ++k) sum += b.bytes[k];
    b.bytes[65] = static_cast<uint8_t>(good ? sum : sum + 1);
    return b;
}

// Records 1 to 20, two copies each, at the TI's spacing.
ReadingLog reading_of(int64_t shift, int from_record = 1, bool first_bad = false) {
    ReadingLog log;
    log.files.emplace_back();
    // Its header as the TI writes it, a gap before the first record.
    RawTapeFile& f = log.files.back();
    f.after_leader = true;
    f.leader_start = 200000 - 2814 - 196000 + shift;
    f.header.start = 200000 - 2814 + shift;
    f.header.end = f.header.start + 512;
    f.header.bytes = {0xFF, 20, 20};
    f.header.ended = true;
    for (int r = from_record; r <= 20; ++r)
        for (int c = 0; c < 2; ++c) {
            const int64_t at = 200000 + (2 * (r - 1) + c) * 18944 + shift;
            log.files.back().blocks.push_back(block(at, static_cast<uint8_t>(r), !(first_bad && r == from_record)));
        }
    return log;
}

TEST(SlippedTimeline, BlocksFarFromTheFirstReadingsSameDataAreCounted) {
    const ReadingLog first = reading_of(0);
    struct Case {
        const char* what;
        ReadingLog reading;
        int slipped;
    } cases[] = {
        {"the same blocks, a filter's few samples later", reading_of(40), 0},
        {"a bit's length either way", reading_of(-32), 0},
        {"5.9 s late", reading_of(261242, 3), 36},
        {"one record late: another record's data at each place", reading_of(2 * 18944, 2), 38},
        // Each first copy stands at its second copy's place (the same data),
        // each second copy at the next record's first.
        {"one copy late", reading_of(18944, 2), 19},
        {"late, but failing their checksums", reading_of(261242, 20, true), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(slipped_blocks(c.reading, first), c.slipped);
    }
    // The first reading read only the first copies well: a second copy at
    // its own place holds the data read a block's spacing before it.
    ReadingLog firsts = reading_of(0);
    for (size_t i = 1; i < firsts.files[0].blocks.size(); i += 2) firsts.files[0].blocks[i].bytes[65] ^= 1;
    EXPECT_EQ(slipped_blocks(reading_of(24), firsts), 0);
    EXPECT_EQ(slipped_blocks(reading_of(2 * 18944, 2), firsts), 38);
    // Another tape file with the same records (a program saved twice),
    // elsewhere on the tape: its blocks are no evidence against this one's.
    EXPECT_EQ(slipped_blocks(reading_of(2'000'000), first), 0);
    // Data the first reading never read well is no evidence either way.
    ReadingLog unknown;
    unknown.files.emplace_back();
    unknown.files.back().blocks.push_back(block(900000, 77));
    EXPECT_EQ(slipped_blocks(unknown, first), 0);
}

}  // namespace
}  // namespace tarnu::archive
