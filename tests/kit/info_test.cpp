// Reading FIAD and TIFILES headers and judging them against the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/info.hpp"
#include "formats/ti_header.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

using namespace tarnu::formats;

std::vector<uint8_t> fiad(const char* name, uint8_t flags, int sectors, int eof, int reclen, int per_sector,
                          size_t body) {
    // Made at its full length at once: growing it by resize() after writing
    // the header makes GCC 12 at -O3 warn falsely about the copy.
    std::vector<uint8_t> h(128 + body, 0x55);
    std::fill(h.begin(), h.begin() + 128, uint8_t{0});
    for (int i = 0; i < 10; ++i) h[static_cast<size_t>(i)] = static_cast<uint8_t>(name[i]);
    h[12] = flags;
    h[13] = static_cast<uint8_t>(per_sector);
    h[14] = static_cast<uint8_t>(sectors >> 8);
    h[15] = static_cast<uint8_t>(sectors);
    h[16] = static_cast<uint8_t>(eof);
    h[17] = static_cast<uint8_t>(reclen);
    return h;
}

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* type;
    long long data_length;
    bool consistent;
};

class Header : public ::testing::TestWithParam<Case> {};

TEST_P(Header, IsReadAndJudged) {
    const Case& c = GetParam();
    const auto h = read_header(c.bytes, "games/space.tfi");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type(), c.type);
    EXPECT_EQ(h->data_length(), c.data_length);
    EXPECT_EQ(h->consistent(), c.consistent) << h->problem;
}

std::vector<uint8_t> tifiles(int sectors, uint8_t flags, int eof, int reclen, int per_sector, size_t body) {
    std::vector<uint8_t> h(128 + body, 0);
    h[0] = 7;
    for (int i = 0; i < 7; ++i) h[1 + static_cast<size_t>(i)] = static_cast<uint8_t>("TIFILES"[i]);
    h[8] = static_cast<uint8_t>(sectors >> 8);
    h[9] = static_cast<uint8_t>(sectors);
    h[10] = flags;
    h[11] = static_cast<uint8_t>(per_sector);
    h[12] = static_cast<uint8_t>(eof);
    h[13] = static_cast<uint8_t>(reclen);
    return h;
}

const Case CASES[] = {
    {"program", fiad("GAME      ", 0x01, 2, 128, 0, 0, 512), "PROGRAM", 384, true},
    {"program_full_last_sector", fiad("GAME      ", 0x01, 1, 0, 0, 0, 256), "PROGRAM", 256, true},
    {"dis_fix_80", fiad("TEXT      ", 0x00, 3, 0, 80, 3, 768), "DIS/FIX 80", 768, true},
    {"int_var_254", fiad("DATA      ", 0x82, 1, 20, 254, 1, 256), "INT/VAR 254", 256, true},
    {"fiad_short", fiad("GAME      ", 0x01, 4, 0, 0, 0, 512), "PROGRAM", 1024, false},
    {"fiad_long", fiad("GAME      ", 0x01, 1, 10, 0, 0, 300), "PROGRAM", 10, false},
    {"fix_records_misfit", fiad("TEXT      ", 0x00, 1, 0, 80, 2, 256), "DIS/FIX 80", 256, false},
    {"empty_program_with_eof", fiad("NONE      ", 0x01, 0, 12, 0, 0, 0), "PROGRAM", 0, false},
    {"tifiles_program", tifiles(2, 0x01, 10, 0, 0, 512), "PROGRAM", 266, true},
    {"tifiles_short", tifiles(3, 0x01, 0, 0, 0, 512), "PROGRAM", 768, false},
    // A name byte no TI name holds, all else fitting the file: a damaged FIAD file, not raw data.
    {"fiad_name_not_ti", fiad("GA\x8DME     ", 0x01, 2, 128, 0, 0, 512), "PROGRAM", 384, false},
};
INSTANTIATE_TEST_SUITE_P(Kit, Header, ::testing::ValuesIn(CASES), [](const auto& i) { return i.param.name; });

TEST(Header, NamesComeFromTheHeaderOrTheFileName) {
    EXPECT_EQ(read_header(fiad("MY PROG   ", 1, 0, 0, 0, 0, 0))->name, "MY PROG");
    auto t = tifiles(0, 1, 0, 0, 0, 0);
    EXPECT_EQ(read_header(t, "games/space.tfi")->name, "SPACE");
    for (int i = 0; i < 10; ++i) t[16 + static_cast<size_t>(i)] = static_cast<uint8_t>("INVADERS  "[i]);
    EXPECT_EQ(read_header(t, "games/space.tfi")->name, "INVADERS");
}

TEST(Header, OtherFilesHaveNone) {
    EXPECT_FALSE(read_header(std::vector<uint8_t>(100, 'A')));        // too short
    EXPECT_FALSE(read_header(std::vector<uint8_t>(300, 0)));          // no name
    auto bad_flags = fiad("GAME      ", 0x44, 0, 0, 0, 0, 0);
    EXPECT_FALSE(read_header(bad_flags));
    // Bytes no name holds are raw data unless the rest is a FIAD header that fits the file exactly.
    EXPECT_FALSE(read_header(fiad("GA\x8DME     ", 0x01, 3, 128, 0, 0, 512)));  // sectors that do not fit
    EXPECT_FALSE(read_header(fiad("GA\x8DME     ", 0x44, 2, 128, 0, 0, 512)));  // unknown flags
    EXPECT_FALSE(read_header(fiad("\x01\x02        ", 0x01, 0, 0, 0, 0, 0)));   // no sectors: nothing to fit
}

TEST(InfoTable, OneLinePerFileWithItsVerdict) {
    WorkFolder dir;
    write_bytes("GOOD", fiad("GOOD      ", 0x01, 1, 64, 0, 0, 256));
    write_bytes("SHORT", fiad("SHORT     ", 0x01, 2, 64, 0, 0, 256));
    write_bytes("junk", std::vector<uint8_t>(10, 0));
    const std::vector<InfoRow> rows = {info_of("GOOD"), info_of("SHORT"), info_of("junk"), info_of("missing")};
    EXPECT_TRUE(rows[0].consistent);
    EXPECT_FALSE(rows[1].consistent);
    EXPECT_FALSE(rows[2].consistent);
    EXPECT_EQ(rows[3].problem, "the file does not exist");
    const std::string table = info_table(rows);
    EXPECT_NE(table.find("GOOD     FIAD     GOOD        PROGRAM             1   64       64  yes"), std::string::npos)
        << table;
    EXPECT_NE(table.find("SHORT    FIAD     SHORT       PROGRAM             2   64      320  no"), std::string::npos)
        << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
}

}  // namespace
}  // namespace tarnu::kit::test
