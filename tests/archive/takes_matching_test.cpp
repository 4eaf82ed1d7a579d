// The tape files of several takes matched by the data of their blocks: a
// take whose blocks were placed otherwise (a false block taken in, the
// first blocks missing, one copy of a record failed) pairs each block with
// the same block of the others, two tape files that share only a record or
// two are told apart, and the takes of another tape are left apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/takes/block_places.hpp"
#include "archive/takes/match_files.hpp"

namespace tarnu::archive {
namespace {

// A tape file's places written as text, one character a place: a letter is
// the data of a copy that passes its checksum (the same letter, the same 64
// bytes), '.' a place with none. "aabb" is two records whose copies both
// pass; 'A'..'Z' are other data than 'a'..'z'.
std::vector<BlockPlace> places(const std::string& text) {
    std::vector<BlockPlace> out(text.size());
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k] != '.') {
            std::array<uint8_t, 64> d{};
            d.fill(static_cast<uint8_t>(text[k]));
            out[k].add(d);
        }
    return out;
}

struct MatchCase {
    const char* name;
    const char* frame;
    const char* file;
    // For each frame place: the file place it is paired with, as its
    // number 0-9, or '-' for none.
    const char* paired;
    bool same_file;
    bool shifted;
};

// The file places paired with the frame's, as in MatchCase::paired.
std::string paired_text(const PlaceMatch& m) {
    std::string s;
    for (int j : m.to_file) s += j < 0 ? '-' : static_cast<char>('0' + j);
    return s;
}

class PlaceMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PlaceMatching, PairsEachBlockWithTheSameBlockOfTheOtherTake) {
    const MatchCase& c = GetParam();
    const PlaceMatch m = match_places(places(c.frame), places(c.file));
    EXPECT_EQ(m.same_file(), c.same_file) << "agree " << m.agree << ", against " << m.against;
    if (!c.same_file) return;
    EXPECT_EQ(paired_text(m), c.paired);
    EXPECT_EQ(m.shifted, c.shifted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceMatching,
    ::testing::Values(
        MatchCase{"alike", "aabbcc", "aabbcc", "012345", true, false},
        // A copy that failed in one take: the other take's copies each pair
        // with themselves, though both hold the record's data.
        MatchCase{"one_copy_failed", "aabbcc", "aa.bcc", "012345", true, false},
        MatchCase{"copy_failed_in_the_frame", "aab.cc", "aabbcc", "012345", true, false},
        // A false block taken in: the blocks after it one place on.
        MatchCase{"false_block_taken_in", "aabbccdd", "aa.bbccdd", "01345678", true, true},
        // Both a block there taken in and one of the frame's unread: which is which is not known.
        MatchCase{"taken_in_where_one_is_unread", "aab.ccdd", "aabx.ccdd", "012-5678", true, true},
        // A record that only the file holds, after a false block: its two
        // copies go to one record of the frame.
        MatchCase{"false_block_before_a_record_the_frame_lost", "aa..cc", "aa.bbcc", "013456", true, true},
        // One copy of it only: where the false block stands is not known.
        MatchCase{"false_block_before_a_copy_the_frame_lost", "aa..cc", "aa.b.cc", "01--56", true, true},
        // The take starts late, and reads on further.
        MatchCase{"starts_late", "aabbccdd", "ccddee", "----0123", true, true},
        // Two tape files that share one record (a record of zeros in both).
        MatchCase{"one_record_shared", "aabbccdd", "AABBccEE", "", false, false},
        // No data in common: as many places, none holding data on both sides.
        MatchCase{"each_lost_what_the_other_kept", "aa..cc..", "..bb..dd", "01234567", true, false},
        MatchCase{"no_data_in_common_and_other_data", "aa..cc..", "..bbCCdd", "", false, false},
        MatchCase{"no_data_in_common_and_other_counts", "aa..cc", "..bb..dd", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each take's files as text, one string a file.
std::vector<std::vector<std::vector<BlockPlace>>> takes_of(const std::vector<std::vector<std::string>>& takes) {
    std::vector<std::vector<std::vector<BlockPlace>>> out;
    for (const auto& files : takes) {
        out.emplace_back();
        for (const auto& f : files) out.back().push_back(places(f));
    }
    return out;
}

// The slots as "take.file" lists, "0.0 1.1|0.1 1.0".
std::string slots_text(const FileMatching& m) {
    std::string s;
    for (const auto& slot : m.slots) {
        if (!s.empty()) s += "|";
        for (size_t k = 0; k < slot.size(); ++k)
            s += (k ? " " : "") + std::to_string(slot[k].take) + "." + std::to_string(slot[k].file);
    }
    return s;
}

std::string list_text(const std::vector<size_t>& v) {
    std::string s;
    for (size_t t : v) s += (s.empty() ? "" : " ") + std::to_string(t);
    return s;
}

struct FilesCase {
    const char* name;
    std::vector<std::vector<std::string>> takes;
    const char* slots;
    const char* apart;
};

class FileMatchingCases : public ::testing::TestWithParam<FilesCase> {};

TEST_P(FileMatchingCases, TapeFilesOfTheTakesGoTogetherByTheirData) {
    const FilesCase& c = GetParam();
    const FileMatching m = match_files(takes_of(c.takes));
    EXPECT_EQ(slots_text(m), c.slots);
    EXPECT_EQ(list_text(m.apart), c.apart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileMatchingCases,
    ::testing::Values(
        FilesCase{"in_order", {{"aabb", "ccdd"}, {"aabb", "c.dd"}}, "0.0 1.0|0.1 1.1", ""},
        FilesCase{"files_in_another_order", {{"aabb", "ccdd"}, {"ccd.", "aabb"}}, "0.0 1.1|0.1 1.0", ""},
        // Take 2 starts later and reads on further: the file only it holds stands after.
        FilesCase{"starts_and_ends_elsewhere", {{"aabb", "ccdd"}, {"ccdd", "eeff"}}, "0.0|0.1 1.0|1.1", ""},
        // The same program saved twice on the tape: the two go in order.
        FilesCase{"saved_twice", {{"aabb", "aabb"}, {"aab.", "a.bb"}}, "0.0 1.0|0.1 1.1", ""},
        // A third take of another tape is left apart; the others merge.
        FilesCase{"a_take_of_another_tape", {{"aabb"}, {"aab."}, {"EEFF"}}, "0.0 1.0", "2"},
        // The first take is the odd one: the two that share the tape merge.
        FilesCase{"the_first_take_of_another_tape", {{"EEFF"}, {"aabb"}, {".abb"}}, "1.0 2.0", "0"},
        FilesCase{"two_tapes", {{"aabb"}, {"EEFF"}}, "", "0 1"},
        // A take whose every copy failed goes by order and count.
        FilesCase{"a_take_without_data", {{"aabb", "ccdd"}, {"aabb", "c.dd"}, {"....", "...."}}, "0.0 1.0 2.0|0.1 1.1 2.1",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnu::archive
