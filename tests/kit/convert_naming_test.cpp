// The names convert gives its outputs: recording folders (collisions
// included), tape file names and the TI names in their headers.
#include <gtest/gtest.h>

#include <set>

#include "archive/convert/naming.hpp"

namespace tarnu::archive {
namespace {

struct FolderCase {
    std::vector<std::string> recordings, folders;
};

TEST(ConvertNaming, FolderPerRecordingWithoutCollisions) {
    const std::vector<FolderCase> cases = {
        {{"tapes/side-a.flac"}, {"side-a"}},
        {{"a/side-a.flac", "b/side-b.wav"}, {"side-a", "side-b"}},
        // The same stem twice: the later one is numbered.
        {{"a/side-a.flac", "b/side-a.wav"}, {"side-a", "side-a-2"}},
        {{"a/x.wav", "b/x.wav", "c/x.wav"}, {"x", "x-2", "x-3"}},
        // A number that another recording's own stem holds is skipped.
        {{"a/x.wav", "b/x.wav", "x-2.flac"}, {"x", "x-3", "x-2"}},
        // Letter case aside, for file systems that ignore it.
        {{"Side-A.wav", "side-a.flac"}, {"Side-A", "side-a-2"}},
        // A stem that would name the folder itself.
        {{"/t/..wav"}, {"recording"}},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_names(c.recordings), c.folders) << c.recordings[0];
}

TEST(ConvertNaming, TapeFileNamesNumberedAndMarkedWhenIncomplete) {
    EXPECT_EQ(number_width(1), 2);
    EXPECT_EQ(number_width(99), 2);
    EXPECT_EQ(number_width(100), 3);
    EXPECT_EQ(tape_file_stem("side-a", 3, 2, true), "side-a-03");
    EXPECT_EQ(tape_file_stem("side-a", 3, 2, false), "side-a-03-incomplete");
    EXPECT_EQ(tape_file_stem("side-a", 7, 3, true), "side-a-007");
}

TEST(ConvertNaming, TiNamesAreShortUpperCaseAndUnique) {
    struct Case {
        const char* folder;
        int number, width;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{
             {"side-a", 1, 2, "SIDE-A-01"},
             {"games", 12, 2, "GAMES-12"},
             {"my long recording.1", 12, 2, "MY_LONG-12"},
             {"Parsec_82", 3, 2, "PARSEC_-03"},
             {"\xe6\x97\xa5\xe6\x9c\xac", 1, 2, "UNNAMED-01"},  // nothing a TI name can hold
             {"side-a", 100, 3, "SIDE-A-100"},
             {"data-20rec.sine", 1, 2, "DATA-20-01"},
         })
        EXPECT_EQ(ti_file_name(c.folder, c.number, c.width), c.name) << c.folder;

    // A long name and many tape files: every name fits and none repeats.
    const std::string folder = "a-rather-long-name-for-a-tape";
    std::set<std::string> seen;
    for (int n = 1; n <= 150; ++n) {
        const std::string t = ti_file_name(folder, n, number_width(150));
        EXPECT_LE(t.size(), 10u) << t;
        for (char ch : t) EXPECT_TRUE(ch > ' ' && ch < 0x7F && ch != '.' && !(ch >= 'a' && ch <= 'z')) << t;
        EXPECT_TRUE(seen.insert(t).second) << t;
    }
    EXPECT_EQ(ti_volume_name("side-a.2"), "SIDE-A_2");
    EXPECT_EQ(ti_volume_name("a-rather-long-name"), "A-RATHER-L");
}

// A name longer than a file system holds is cut in its recording's part;
// the number, the mark and the extension stay whole, and a character is
// never split.
TEST(ConvertNaming, LongNamesAreCutToFitTheFileSystem) {
    const std::string long_stem(251, 'a');
    struct Case {
        std::string base, suffix, name;
    };
    const std::string e_acute = "\xc3\xa9";  // two bytes
    const std::vector<Case> cases = {
        {"side-a", ".tfi", "side-a.tfi"},
        {long_stem, "", long_stem},
        {long_stem, "-01.tfi", std::string(248, 'a') + "-01.tfi"},
        {long_stem, "-03-incomplete.tfi", std::string(237, 'a') + "-03-incomplete.tfi"},
        {std::string(251, 'a') + e_acute, "-01", std::string(251, 'a') + "-01"},  // not half of it
        {std::string(250, 'a') + e_acute, "-01", std::string(250, 'a') + e_acute + "-01"},
    };
    for (const auto& c : cases) {
        const std::string got = fitted_name(c.base, c.suffix);
        EXPECT_EQ(got, c.name) << c.base.size() << " + " << c.suffix;
        EXPECT_LE(got.size(), NAME_MAX_BYTES);
    }
    EXPECT_EQ(tape_file_name(long_stem, 3, 2, false, ".tfi"), std::string(237, 'a') + "-03-incomplete.tfi");
    EXPECT_EQ(tape_file_name("side-a", 3, 2, true, ".tfi"), "side-a-03.tfi");
    // A folder numbered for a second recording of the same long name.
    const std::string full(255, 'b');
    EXPECT_EQ(folder_names({"a/" + full, "b/" + full}),
              (std::vector<std::string>{full, std::string(253, 'b') + "-2"}));
}

}  // namespace
}  // namespace tarnu::archive
