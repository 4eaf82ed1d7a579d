// The four seconds skipped after a save, when the next tape file follows with
// no gap: the skip ends inside its leader, the level measurement then runs
// over its header, and the blocks read are not the records they are taken
// for. The skip stays; the run says where it cut, marks the file read after
// it as in doubt, points to tarnu-kit convert, and its exit status is 1.
#include <gtest/gtest.h>

#include "tests/support.hpp"

namespace tarnu::test {
namespace {

// The samples of a canonical recording of the test data.
std::vector<uint8_t> samples_of(const std::string& name) {
    const std::vector<uint8_t> wav = read_bytes(data_file(name));
    const size_t length = wav[40] | (wav[41] << 8) | (wav[42] << 16) | (static_cast<size_t>(wav[43]) << 24);
    return std::vector<uint8_t>(wav.begin() + 44, wav.begin() + 44 + static_cast<long>(length));
}

// Three real tape files back to back, as one side of a cassette copied
// without the pauses between its programs.
void write_side() {
    std::vector<uint8_t> side;
    for (const char* name : {"tape-astron-belt.wav", "tape-math-functions.wav", "tape-slalom.wav"}) {
        const auto s = samples_of(name);
        side.insert(side.end(), s.begin(), s.end());
    }
    write_recording("side-a.wav", side);
}

// The records of a FIAD file (the rest of its last sector is filler).
std::vector<uint8_t> records_of(const std::vector<uint8_t>& fiad, size_t records) {
    return {fiad.begin() + 128, fiad.begin() + 128 + static_cast<long>(64 * records)};
}

TEST(SkipCut, NextFileSavedAfterACutSkipIsInDoubtAndTheRunSaysSo) {
    ScratchDir dir;
    write_side();
    // As the user of the report typed it: the count of MATHS, then an
    // empty reply at the third tape file's count.
    Session s({"side-a", "n", "ASTRON", "33", "MATHS", ""});
    s.go();
    EXPECT_EQ(s.status, 1) << "a tape file saved is in doubt";
    EXPECT_EQ(records_of(read_bytes("ASTRON"), 47), records_of(read_bytes(data_file("tape-astron-belt.fiad")), 47));
    const auto& seen = s.presenter.prompts_seen();
    ASSERT_GE(seen.size(), 6u);
    // ASTRON is sound; the skip after it ended inside MATHS's leader.
    EXPECT_NE(seen[3].find("\nSave Complete.\n! The skip after this save ended inside tape signal at 0:48.8: a "
                           "leader, header\n  or records went unread; tarnu-kit convert reads them.\n"),
              std::string::npos)
        << seen[3];
    // MATHS is read shifted by one record, and not reported complete.
    EXPECT_NE(records_of(read_bytes("MATHS"), 33), records_of(read_bytes(data_file("tape-math-functions.fiad")), 33));
    EXPECT_NE(seen[5].find(" Saving MATHS\nSaved in doubt: header cut by the skip after the last save (+35 more)\n"
                           "  tarnu-kit convert reads this tape file right: it skips nothing after a save.\n"),
              std::string::npos)
        << seen[5];
    EXPECT_EQ(seen[5].find("Save Complete."), std::string::npos);
    // The empty reply at the count asks again; the end of input ends the
    // run, which then says what became of the tape files.
    EXPECT_NE(seen[6].find("Rec # error!"), std::string::npos);
    EXPECT_EQ(s.row(1), "** ENDED ** before the end of the recording");
    EXPECT_EQ(s.row(2), "File 1 ASTRON: 47 recs, 47 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(s.row(3), "File 2 MATHS: 33 recs, 33 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(s.row(4), "  ! header cut by the skip after the last save (+35 more)");
    EXPECT_EQ(s.row(5), "Note: the skip after saving ASTRON ended inside tape signal, at 0:48.8: the");
}

// Read to its end, the run ends with "** DONE **" and status 1.
TEST(SkipCut, RunReadToTheEndExitsWithStatus1) {
    ScratchDir dir;
    write_side();
    Session s({"side-a", "n", "ASTRON", "33", "MATHS", "46", "SLALOM"});
    s.go();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.row(1), "** DONE **");
    EXPECT_FALSE(exists("SLALOM")) << "the recording ends inside the third tape file as read";
}

// A skip that ends in quiet, or that the next leader stops, says nothing.
TEST(SkipCut, SkipEndingInQuietSaysNothing) {
    ScratchDir dir;
    std::vector<uint8_t> side = samples_of("tape-astron-belt.wav");
    side.insert(side.end(), 44100 * 5, 128);
    const auto next = samples_of("tape-math-functions.wav");
    side.insert(side.end(), next.begin(), next.end());
    write_recording("side-a.wav", side);
    Session s({"side-a", "n", "ASTRON", "MATHS"});
    s.go();
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.row(1), "** DONE **");
    EXPECT_EQ(s.row(2), "File 1 ASTRON: 47 recs, 47 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(s.row(3), "File 2 MATHS: 33 recs, 33 good 1st, 0 2nd, 0 bad");
    EXPECT_EQ(s.row(4), "");
    EXPECT_EQ(records_of(read_bytes("MATHS"), 33), records_of(read_bytes(data_file("tape-math-functions.fiad")), 33));
}

}  // namespace
}  // namespace tarnu::test
