// Bytes from bits, the tape header, the two copies of a record and their
// checksums, fed byte by byte as the decoder hands them over.
#include <gtest/gtest.h>

#include "tests/support.hpp"

namespace tarnu::test {
namespace {

std::string bits_of(uint8_t v) {
    std::string s;
    for (int i = 7; i >= 0; --i) s.push_back(((v >> i) & 1) ? '1' : '0');
    return s;
}

struct Feeder {
    std::unique_ptr<Session> s = std::make_unique<Session>(std::vector<std::string>{});
    Converter& c = *s->conv;
    Feeder() { c.FIADBYT = 1; }
    void byte(uint8_t v) {
        c.F3 = 1;
        c.BITX = bits_of(v);
        c.ADDBYT();
    }
    void header(uint8_t first, uint8_t second) {
        byte(0xFF);
        byte(first);
        byte(second);
    }
    void copy(const std::vector<uint8_t>& record, int checksum) {
        byte(0xFF);
        for (uint8_t b : record) byte(b);
        byte(static_cast<uint8_t>(checksum));
    }
    bool complete() const { return c.RECS < c.CURRREC && c.RECOK == 0; }
};

std::vector<uint8_t> record(uint8_t fill) { return std::vector<uint8_t>(64, fill); }
int sum_of(const std::vector<uint8_t>& r) {
    int s = 0;
    for (uint8_t b : r) s += b;
    return s & 0xFF;
}

TEST(ByteAssembly, BitsToHexDigitsAndValue) {
    const struct { const char* bits; const char* hex; int value; } cases[] = {
        {"00000000", "00", 0}, {"11111111", "FF", 255}, {"00001111", "0F", 15},
        {"11110000", "F0", 240}, {"10100101", "A5", 165},
    };
    for (const auto& c : cases) {
        Feeder f;
        f.c.BITX = c.bits;
        f.c.ADDBYT();
        EXPECT_EQ(f.c.A, c.hex);
        EXPECT_EQ(f.c.FIAD[1], c.value);
        EXPECT_TRUE(f.c.BITX.empty());
        EXPECT_EQ(f.s->row(3), std::string(25, ' ') + "Byte 1 " + c.hex);
    }
}

TEST(ByteAssembly, LogBeyondItsSizeIsCountedNotWritten) {
    Feeder f;
    f.c.FIADBYT = 32501;
    f.c.RECS = 255;
    f.c.CURRREC = 200;
    f.c.RECPLAC = 5;
    f.c.CHECKSUM = 0;
    f.c.FILEDAT.fill(0);
    const uint8_t last_entry = f.c.FIAD[32500];
    f.byte(0x5A);
    EXPECT_EQ(f.c.FIADBYT, 32502.0f);
    EXPECT_EQ(f.c.FIAD[32500], last_entry);
    // The record logic still gets the byte just assembled.
    EXPECT_EQ(f.c.FILEDAT[64 * 199 + 5], 0x5A);
    EXPECT_EQ(f.c.CHECKSUM, 0x5A);
}

TEST(Records, GoodFirstCopiesAreKeptSecondCopiesSkipped) {
    Feeder f;
    f.header(2, 2);
    EXPECT_EQ(f.c.RECS, 2);
    EXPECT_EQ(f.c.CURRREC, 1);
    const auto r1 = record(0x11), r2 = record(0x22);
    f.copy(r1, sum_of(r1));
    EXPECT_EQ(f.c.STAT2, "Record # 1 Checksum O.K.  ");
    f.copy(record(0x99), 0);  // second copy: read through, not kept
    EXPECT_EQ(f.c.FILEDAT[1], 0x11);
    EXPECT_EQ(f.c.FILEDAT[64], 0x11);
    EXPECT_EQ(f.c.CURRREC, 2);
    f.copy(r2, sum_of(r2));
    EXPECT_FALSE(f.complete());  // not before the last copy's 66th byte
    f.copy(r2, sum_of(r2));
    EXPECT_TRUE(f.complete());
    EXPECT_EQ(f.c.FILEDAT[65], 0x22);
    EXPECT_EQ(f.c.FILEDAT[128], 0x22);
    EXPECT_EQ(f.s->row(3).substr(40), "Total Recs: 2  Reading: 3");
}

TEST(Records, ChecksumOfSumOfExactly256IsZero) {
    Feeder f;
    f.header(1, 1);
    std::vector<uint8_t> r(64, 0);
    r[0] = 200;
    r[1] = 56;
    f.copy(r, 0);
    EXPECT_EQ(f.c.RECOK, 1);
    EXPECT_EQ(f.c.STAT2, "Record # 1 Checksum O.K.  ");
}

TEST(Records, BadFirstCopyThenGoodSecond) {
    Feeder f;
    f.header(1, 1);
    const auto good = record(0x31);
    f.copy(record(0x30), 0x55);
    EXPECT_EQ(f.c.STAT2, "! Error in Rec # 1      ");
    EXPECT_EQ(f.c.RECOK, -1);
    f.copy(good, sum_of(good));
    EXPECT_EQ(f.c.STAT2, "Record # 1 Checksum O.K.  ");
    EXPECT_TRUE(f.complete());
    EXPECT_EQ(f.c.FILEDAT[1], 0x31);
}

TEST(Records, HeaderWithNoRecordsIsCompleteAtOnce) {
    Feeder f;
    f.header(0, 0);
    EXPECT_TRUE(f.complete());
}

TEST(Records, TypedCountReplacesTheHeader) {
    const struct { std::vector<std::string> replies; float recs; size_t asked; } cases[] = {
        {{"4"}, 4, 1},
        {{"", "4"}, 4, 2},      // no number: asked again
        {{"abc", "0"}, 0, 2},   // a 0 typed is a count
        {{"&H10"}, 16, 1},
        {{"1e2"}, 100, 1},
        {{"2.5", "3"}, 3, 2},
        {{"-1", "256", "1e999", "0"}, 0, 4},
    };
    for (const auto& c : cases) {
        Feeder f;
        for (const auto& r : c.replies) f.s->presenter.add_reply(r);
        f.header(6, 5);
        EXPECT_EQ(f.c.RECS, c.recs) << c.replies.front();
        EXPECT_EQ(f.s->presenter.prompts_seen().size(), c.asked);
        EXPECT_EQ(f.s->row(6), "");  // the question is blanked afterwards
        EXPECT_EQ(f.s->screen().colour(), 7);
    }
}

// The record message on row 5 from column 35 shows the latest message only,
// however long the one before it was.
TEST(Records, MessageRowShowsNoTailOfALongerOne) {
    Feeder f;
    Converter& c = f.c;
    for (const char* m : {"Record # 30 BAD! Continuing", "! Error in Rec # 31      ", "Record # 255 BAD! Continuing",
                          "Record # 3 Checksum O.K.  "}) {
        c.STAT2 = m;
        c.FIADBYT = 1;  // a data mark: no record byte
        c.BITX = "11111111";
        c.ADDBYT();
        std::string shown(m);
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(f.s->row(5).substr(34), shown) << m;
    }
}

TEST(Records, CountMismatchRow) {
    Feeder f;
    f.s->presenter.add_reply("5");
    f.header(6, 5);
    ASSERT_EQ(f.s->presenter.prompts_seen().size(), 1u);
    const std::string& screen = f.s->presenter.prompts_seen()[0];
    EXPECT_NE(screen.find(std::string(19, ' ') + "Rec # error! 5 , 6  Enter # of Records?"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarnu::test
