// The FIAD header and the save dialogue.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "fiad/fiad_header.hpp"
#include "tests/support.hpp"

namespace tarnu::test {
namespace {

TEST(FiadHeader, SectorsAndEofOffset) {
    const struct { double records; int sectors, eof; } cases[] = {
        {0, 0, 0}, {1, 1, 64}, {2, 1, 128}, {3, 1, 192}, {4, 1, 0}, {6, 2, 128}, {255, 64, 192}};
    for (const auto& c : cases) {
        const SectorLayout l = sector_layout(c.records);
        EXPECT_EQ(l.sectors, c.sectors) << c.records;
        EXPECT_EQ(l.eof_offset, c.eof) << c.records;
        const auto h = fiad_header("GAME", l);
        EXPECT_EQ(h[14], 0);
        EXPECT_EQ(h[15], c.sectors);
        EXPECT_EQ(h[16], c.eof);
    }
}

TEST(FiadHeader, NameFieldAndFlags) {
    const struct { const char* name; const char* field; } cases[] = {
        {"GAME", "GAME      "}, {"game", "game      "}, {"ABCDEFGHIJ", "ABCDEFGHIJ"}, {"ABCDEFGHIJKLM", "ABCDEFGHIJ"}};
    for (const auto& c : cases) {
        const auto h = fiad_header(c.name, sector_layout(6));
        EXPECT_EQ(std::string(h.begin(), h.begin() + 10), c.field);
        EXPECT_EQ(h[12], 0x01);
        for (size_t i : {10u, 11u, 13u, 17u, 18u, 19u, 20u, 127u}) EXPECT_EQ(h[i], 0) << i;
    }
}

TEST(FiadHeader, TiNameIsOneATiDiskCanHold) {
    const struct { const char* typed; const char* ti; } cases[] = {
        {"autochar.v9t9", "autochar_v"},
        {"MY GAME", "MY_GAME"},
        {"\xcf\x80\xce\xb1\xce\xb9\xcf\x87\xce\xbd\xce\xaf\xce\xb4\xce\xb9", "________"},  // eight Greek letters
        {"a\x80" "b\x7f" "c", "a_b_c"},
        {"\xce\xa9mega.long.name", "_mega_long"},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ti_file_name(c.typed), c.ti) << c.typed;
        const auto h = fiad_header(c.typed, sector_layout(1));
        std::string field(c.ti);
        field.resize(10, ' ');
        EXPECT_EQ(std::string(h.begin(), h.begin() + 10), field) << c.typed;
    }
}

// The converter at the save trigger of a two-record tape file.
std::unique_ptr<Session> at_save(std::vector<std::string> replies) {
    write_recording("tape.wav", std::vector<uint8_t>(100, 128));
    auto s = std::make_unique<Session>(std::move(replies));
    Converter& c = *s->conv;
    c.BASVER = 1;
    c.MASKSET = "1";
    c.SKIPTIME = 4;
    c.VARSTRINGS = " ";
    c.files[2].open("tape.wav");
    c.RECS = 2;
    c.CURRREC = 3;
    for (int i = 1; i <= 256; ++i) c.FILEDAT[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return s;
}

void save(Session& s) {
    try {
        s.conv->SAVEFIAD();
    } catch (const ProgramEnd& e) {
        s.status = e.status;
    }
}

TEST(SaveDialogue, RowsAndFile) {
    ScratchDir dir;
    auto s = at_save({"GAME,1"});
    save(*s);
    EXPECT_EQ(s->row(10), "--- SAVE to Fiad File ---");
    EXPECT_EQ(s->screen().cell(10, 1).fg, 14);
    EXPECT_EQ(s->row(11), "ENTER FILE NAME TO SAVE.");
    EXPECT_EQ(s->row(12), "Press <Enter> to Exit.");
    EXPECT_EQ(s->row(13), "->? GAME,1");
    EXPECT_EQ(s->row(14), " Saving GAME");
    EXPECT_EQ(s->row(15), "Save Complete.");
    const auto file = read_bytes("GAME");
    ASSERT_EQ(file.size(), 128u + 256u);
    EXPECT_EQ(file[128], 1);
    EXPECT_EQ(file[128 + 255], 0);  // entry 256 wraps to 0 as a byte
    EXPECT_EQ(s->conv->I, 176400);  // the reset that follows skips ahead
}

TEST(SaveDialogue, EmptyNameEndsTheRun) {
    for (const char* reply : {"", "   ", ",GAME"}) {
        ScratchDir dir;
        auto s = at_save({reply});
        save(*s);
        EXPECT_EQ(s->status, 0) << reply;
        EXPECT_EQ(s->row(14), "");
    }
}

// A file of the name given is replaced only when the user says so; any
// other answer keeps it and asks for another name, which an empty one ends.
TEST(SaveDialogue, ExistingFileIsReplacedOnlyWhenAsked) {
    const std::vector<uint8_t> precious(5000, 0xEE);
    const struct { std::vector<std::string> replies; bool replaced; const char* other; bool ends; } cases[] = {
        {{"GAME", "y"}, true, nullptr, false},
        {{"GAME", "YES"}, true, nullptr, false},
        {{"GAME", "n", "OTHER"}, false, "OTHER", false},
        {{"GAME", "", "OTHER"}, false, "OTHER", false},
        {{"GAME", "Yes please", ""}, false, nullptr, true},
        {{"GAME"}, false, nullptr, true},  // the input ends at the question
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_bytes("GAME", precious);
        auto s = at_save(c.replies);
        save(*s);
        const std::string& first = c.replies.front();
        EXPECT_EQ(s->status, c.ends ? 0 : -1) << c.replies.size();  // -1: the save went on
        EXPECT_EQ(read_bytes("GAME") == precious, !c.replaced) << c.replies[std::min<size_t>(1, c.replies.size() - 1)];
        if (c.replaced) {
            EXPECT_EQ(read_bytes("GAME").size(), 384u);
        }
        if (c.other) {
            EXPECT_EQ(read_bytes(c.other).size(), 384u);
        }
        ASSERT_GE(s->presenter.prompts_seen().size(), 2u);
        EXPECT_NE(s->presenter.prompts_seen()[1].find("\n->? " + first + "\nGAME exists. Replace it (Y/N)?\n"),
                  std::string::npos)
            << s->presenter.prompts_seen()[1];
        if (c.replaced) {
            EXPECT_EQ(s->row(15), " Saving GAME");
            EXPECT_EQ(s->row(16), "Save Complete.");
        } else if (c.replies.size() > 2) {
            EXPECT_NE(s->presenter.prompts_seen()[2].find("GAME is kept as it is. Enter another name"), std::string::npos);
        }
    }
}

TEST(SaveDialogue, NamesThatWouldDestroyInputAreRefused) {
    ScratchDir dir;
    write_recording("tape.wav", std::vector<uint8_t>(100, 128));
    write_recording("bit0pos1.wav", std::vector<uint8_t>(32, 128));
    ::symlink("tape.wav", "link.wav");
    const struct { const char* name; const char* why; } cases[] = {
        {"tape.wav", "that is the recording being read"},
        {"./tape.wav", "that is the recording being read"},
        {"link.wav", "that is the recording being read"},
        {"bit0pos1.wav", "that is a bit template file"},
        {"a\tb", "the name holds a control character"},
        {"missing/dir/GAME", "the folder does not exist"},
        {"out/", "the name has no file part"},
    };
    for (const auto& c : cases) {
        ::unlink("GOOD");  // saved under that name by the case before
        const auto before = read_bytes("tape.wav");
        auto s = at_save({c.name, "GOOD"});
        save(*s);
        EXPECT_EQ(s->row(17), std::string("Cannot save ") + c.name + ": " + c.why) << c.name;
        EXPECT_EQ(s->row(15), "Save Complete.") << c.name;  // asked again and saved
        EXPECT_EQ(read_bytes("tape.wav"), before);
        EXPECT_EQ(read_bytes("GOOD").size(), 384u);
    }
}

TEST(SaveDialogue, TiNameIsTheLastPathComponent) {
    ScratchDir dir;
    ::mkdir("out", 0755);
    auto s = at_save({"out/GAME"});
    save(*s);
    const auto file = read_bytes("out/GAME");
    EXPECT_EQ(std::string(file.begin(), file.begin() + 10), "GAME      ");
}

TEST(SaveDialogue, UnwritableFolderIsReportedAndAskedAgain) {
    if (::geteuid() == 0) GTEST_SKIP() << "root can write anywhere; permissions cannot be denied";
    ScratchDir dir;
    ::mkdir("ro", 0555);
    auto s = at_save({"ro/GAME", "GAME"});
    save(*s);
    EXPECT_EQ(s->row(17), "Cannot save ro/GAME: permission denied");
    EXPECT_FALSE(exists("ro/GAME"));
    EXPECT_TRUE(exists("GAME"));
}

TEST(SaveDialogue, HostNameKeptAndTheTiNameShownWhenItDiffers) {
    ScratchDir dir;
    auto s = at_save({"autochar.v9t9"});
    save(*s);
    const auto file = read_bytes("autochar.v9t9");
    EXPECT_EQ(std::string(file.begin(), file.begin() + 10), "autochar_v");
    EXPECT_EQ(s->row(15), "Save Complete.  TI name: autochar_v");
}

// The second save of a run starts on clean rows: nothing of the first
// save's reply, its "Save Complete." or a refusal is left beside the prompt.
TEST(SaveDialogue, EverySaveStartsOnCleanRows) {
    ScratchDir dir;
    auto s = at_save({"missing/folder/for/a/rather/long/name/GAME1", "GAME1,x", "AB"});
    save(*s);
    s->conv->RECS = 2;
    s->conv->CURRREC = 3;
    save(*s);
    const auto& seen = s->presenter.prompts_seen();
    ASSERT_EQ(seen.size(), 3u);
    std::vector<std::string> rows;
    for (size_t at = 0, nl; (nl = seen[2].find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(seen[2].substr(at, nl - at));
    rows.resize(25);
    EXPECT_EQ(rows[12], "->?");
    for (int r = 14; r <= 18; ++r) EXPECT_EQ(rows[static_cast<size_t>(r - 1)], "") << r;
    EXPECT_EQ(s->row(13), "->? AB");
    EXPECT_EQ(read_bytes("AB").size(), 384u);
}

// A shorter refusal after a longer one shows nothing of the longer one.
TEST(SaveDialogue, RefusalRowHoldsOnlyTheLatestReason) {
    ScratchDir dir;
    const std::string long_name = "missing/" + std::string(90, 'x') + "/GAME";
    auto s = at_save({long_name, "out/", "GOOD"});
    save(*s);
    EXPECT_EQ(s->row(17), "Cannot save out/: the name has no file part");
    EXPECT_EQ(s->row(18), "");
    EXPECT_EQ(s->row(15), "Save Complete.");
}

TEST(SaveDialogue, LinkIntoAMissingFolderIsReportedAndAskedAgain) {
    ScratchDir dir;
    ASSERT_EQ(::symlink("nodir/GAME", "link"), 0);
    ASSERT_EQ(::symlink("made", "dangling"), 0);
    auto s = at_save({"link", "dangling"});
    save(*s);
    EXPECT_EQ(s->row(17).substr(0, 64), "Cannot save link: it is a link into a folder that does not exist");
    EXPECT_EQ(read_bytes("made").size(), 384u) << "written through the link";
    struct stat st{};
    EXPECT_TRUE(::lstat("dangling", &st) == 0 && S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace tarnu::test
