// The start-up dialogue, the status screen and the scan over the recording.
#include <gtest/gtest.h>

#include "tests/support.hpp"

namespace tarnu::test {
namespace {

TEST(Dialogue, ReplyNamesTheRecordingOpened) {
    const struct { const char* reply; const char* opened; } cases[] = {
        {"tape", "tape.wav"},       {"tape.wav", "tape.wav"}, {"TAPE.WAV", "TAPE.WAV.wav"},
        {"a,b", "a.wav"},           {"ab", "ab.wav"},         {"  \"x,y\"", "x,y.wav"},
        // Where NAME.WAV.wav is not there, NAME.WAV itself is meant.
        {"DEMO.WAV", "DEMO.WAV"},   {"demo.Wav", "demo.Wav"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_recording(c.opened, std::vector<uint8_t>(10, 128));
        Session s({c.reply, "n"});
        s.go();
        EXPECT_EQ(s.status, 0) << c.reply << ": " << s.error;
        EXPECT_EQ(s.conv->WVL, 10) << c.reply;
    }
}

TEST(Dialogue, OnlyExactYesAnswersTurnTheDisplayOn) {
    const struct { const char* answer; int gfx; } cases[] = {
        {"y", 1}, {"yes", 1}, {"Y", 1}, {"YES", 1}, {"Yes", 0}, {"n", 0}, {"", 0}, {" y", 1}, {"y ", 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_recording("t.wav", {});
        Session s({"t", c.answer});
        s.go();
        EXPECT_EQ(s.conv->GFX, c.gfx) << '"' << c.answer << '"';
    }
}

TEST(Dialogue, ScreenRowsAndEmptyNameEndsSilently) {
    ScratchDir dir;
    Session s({""});
    s.go();
    EXPECT_EQ(s.status, 0);
    const std::string expected =
        "\n"
        "----    Tarnu V0.5 Beta   By Velloranquist.   ----\n"
        "----    TAPE WAV File to FIAD File Converter  ----\n"
        "Enter (.WAV) File to load\n"
        "Press <enter> to Exit.\n"
        "->?\n";
    EXPECT_EQ(s.presenter.prompts_seen().at(0), expected);
    EXPECT_EQ(s.screen().cell(2, 1).fg, 14);
    EXPECT_EQ(s.screen().cell(4, 1).fg, 7);
    EXPECT_FALSE(exists(".wav"));
}

TEST(Dialogue, SecondQuestionAndLoadingLine) {
    ScratchDir dir;
    write_recording("t.wav", {});
    Session s({"t", "n"});
    s.go();
    const std::string& second = s.presenter.prompts_seen().at(1);
    EXPECT_NE(second.find("->? t\n\nDisplay Wave ( Y / N ):?\n"), std::string::npos) << second;
}

// A question asked where an earlier, longer text stands shows none of it.
TEST(Dialogue, EveryPromptIsOnACleanLine) {
    MemoryPresenter presenter({"ab", "c"});
    Console con(presenter);
    con.locate(13, 1);
    con.print("->? A-MUCH-LONGER-EARLIER-NAME");
    con.locate(13, 1);
    EXPECT_EQ(con.prompt_reply("->"), "ab");
    EXPECT_EQ(std::string(con.screen().row_text(13)).find_last_not_of(' '), 5u);
    con.locate(6, 1);
    con.print("100 % Scanned      ! block missed before rec 41");
    con.locate(6, 20);
    EXPECT_EQ(con.prompt_reply("Two Consecutive Bad Recs. Continue (Y/N)"), "c");
    EXPECT_EQ(std::string(con.screen().row_text(6)),
              std::string("100 % Scanned      Two Consecutive Bad Recs. Continue (Y/N)? c").append(18, ' '));
}

TEST(StatusScreen, SizeInKilobytesAndHex) {
    const struct { uint32_t length; const char* line; } cases[] = {
        {1059388, "File:t.wav  Size: 1035 Kb /00102A3C Hex"},
        {2560, "File:t.wav  Size: 2 Kb /00000A00 Hex"},
        {3584, "File:t.wav  Size: 4 Kb /00000E00 Hex"},
        {0, "File:t.wav  Size: 0 Kb /00000000 Hex"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        // A header that claims `length` samples over a file holding none:
        // the scan reads zeros to the claimed end.
        std::vector<uint8_t> h(44, 0);
        for (int i = 0; i < 4; ++i) h[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(c.length >> (8 * i));
        write_bytes("t.wav", h);
        Session s({"t", "n"});
        s.go();
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.conv->WVL, c.length);
        EXPECT_EQ(s.conv->I, 45 + static_cast<int64_t>(c.length)) << "every position scanned";
        EXPECT_EQ(s.presenter.final_text().substr(0, 11), "** DONE **\n");
    }
}

TEST(StatusScreen, RowsOfTheTextScreen) {
    ScratchDir dir;
    write_recording("t.wav", std::vector<uint8_t>(20, 128));
    Session s({"t", "n"});
    // Look at the screen just before the end of the run clears it.
    s.conv->before_done = [&] {
        EXPECT_EQ(s.row(1), std::string(57, ' ') + "Tarnu Version 0.5 Beta");
        EXPECT_EQ(s.row(2), "File:t.wav  Size: 0 Kb /00000014 Hex");
        EXPECT_EQ(s.row(5), "Status: Locating File sync");
        EXPECT_EQ(s.row(6), "");
        EXPECT_EQ(s.row(7), std::string(79, '-'));
        EXPECT_EQ(s.screen().cell(2, 1).fg, 15);
        EXPECT_EQ(s.screen().cell(1, 58).fg, 14);
        EXPECT_EQ(s.screen().cell(7, 1).fg, 15);
        EXPECT_EQ(s.screen().colour(), 7);
    };
    s.go();
    EXPECT_EQ(s.status, 0);
}

// The screen when the count is asked, as cells: after the note on row 1
// about a recording tarnu cannot read as it is, the rule on row 7 still
// fills columns 1 to 79 and row 8 stays empty.
class CellsAtCountPrompt : public MemoryPresenter {
public:
    using MemoryPresenter::MemoryPresenter;
    std::optional<std::string> read_line(Console& con, bool& echoed) override {
        const Screen& s = con.screen();
        if (std::string(s.row_text(6)).find("Enter # of Records?") != std::string::npos && rule.empty()) {
            for (int c = 1; c <= Screen::COLS; ++c) {
                rule.push_back(s.cell(7, c).ch);
                if (c < Screen::COLS && s.cell(7, c).fg != 15) ++rule_colour_wrong;
                row8.push_back(s.cell(8, c).ch);
            }
            note = std::string(s.row_text(1)).substr(0, 2);
        }
        return MemoryPresenter::read_line(con, echoed);
    }
    std::string rule, row8, note;
    int rule_colour_wrong = 0;
};

TEST(StatusScreen, RuleOnRow7AfterTheNoteOnRow1) {
    ScratchDir dir;
    write_bytes("real-print.s16.wav", read_bytes(data_file("real-print.s16.wav")));  // 16-bit: a note
    CellsAtCountPrompt presenter({"real-print.s16", "n", "", ""});
    Console console(presenter);
    Converter conv(console);
    conv.run();
    ASSERT_FALSE(presenter.rule.empty()) << "the count was not asked";
    EXPECT_EQ(presenter.note, "! ");
    EXPECT_EQ(presenter.rule, std::string(79, '-') + " ");
    EXPECT_EQ(presenter.rule_colour_wrong, 0);
    EXPECT_EQ(presenter.row8, std::string(80, ' '));
}

// A reply at the count that runs over the rule leaves it drawn again.
TEST(StatusScreen, LongReplyOnRow6LeavesTheRule) {
    ScratchDir dir;
    write_bytes("real-print.s16.wav", read_bytes(data_file("real-print.s16.wav")));
    Session s({"real-print.s16", "n", std::string(120, 'x')});
    s.go();
    const auto& seen = s.presenter.prompts_seen();
    ASSERT_EQ(seen.size(), 4u);  // asked again after the reply that is no number
    EXPECT_NE(seen[3].find("Enter # of Records?\n" + std::string(79, '-') + "\n"), std::string::npos) << seen[3];
    EXPECT_EQ(seen[3].find("xxx"), std::string::npos) << seen[3];
}

TEST(Scan, FirstAndLastSampleRead) {
    ScratchDir dir;
    std::vector<uint8_t> samples(30, 128);
    samples.front() = 200;  // offset 44
    samples.back() = 60;    // offset 73
    write_recording("t.wav", samples);
    std::vector<uint8_t> file = read_bytes("t.wav");
    file.push_back(250);  // beyond the data length: never read
    write_bytes("t.wav", file);
    Session s({"t", "n"});
    s.go();
    EXPECT_EQ(s.conv->Q, 60);
    EXPECT_EQ(s.conv->PA, 128);
    EXPECT_EQ(s.conv->BITZ[1], 200);  // the first sample outside 96..160 opens a cell
    EXPECT_EQ(s.conv->BITZ[30], 60);
    EXPECT_EQ(s.conv->ICOUNTER, 31);
}

TEST(Scan, DecoderResetSkipsFourSecondsAfterSave) {
    ScratchDir dir;
    Session s({});
    s.conv->MASKSET = "1";
    s.conv->BASVER = 1;
    s.conv->SKIPTIME = 4;
    s.conv->I = 1000;
    s.conv->DATAPART();
    EXPECT_EQ(s.conv->I, 1000 + 176400);
    EXPECT_EQ(s.conv->ICOUNTER, 1);
    EXPECT_EQ(s.conv->BITLEN, 33.0f);
    EXPECT_EQ(s.conv->G, 2.0f);
    EXPECT_EQ(s.conv->RECS, 0.0f);
    EXPECT_EQ(s.conv->FILE, "bit1neg1.wav");
    EXPECT_EQ(s.row(5), "Status: Locating File sync");
    EXPECT_EQ(s.screen().row(), 6);
}

}  // namespace
}  // namespace tarnu::test
