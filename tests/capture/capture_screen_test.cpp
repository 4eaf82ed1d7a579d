// The capture's screen, by its text for a few views.
#include "capture/capture_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "archive/convert/map_picture.hpp"

namespace tarnu::capture {
namespace {

// `s` without its colour codes (ESC [ ... m).
std::string plain(const std::string& s) {
    // At an escape the index jumps to the closing 'm' and the loop's own ++i steps past it. An
    // escape with no 'm' ends the scan and drops the rest; without that break, ++i would wrap npos
    // round to 0 and the loop would start over for ever.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b') {
            i = s.find('m', i);
            if (i == std::string::npos) break;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Empty lines in the middle are kept, so an index here is a row of the screen; a final newline
// adds no extra empty line.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Counts UTF-8 characters, not bytes: continuation bytes (10xxxxxx) are passed over, so a two-byte
// letter counts once. It takes each character as one column wide.
size_t columns(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Sets the two figures only. A test that wants a flag word on the meter line sets the flag itself.
ChannelLevel level(double peak, double rms) {
    ChannelLevel l;
    l.peak_db = peak;
    l.rms_db = rms;
    return l;
}

CaptureView base_view() {
    CaptureView v;
    v.meters = {level(-12, -18), level(-12, -18)};
    // 3725.9 s is 1 h, 2 min and 5.9 s, shown as 1:02:05: the fraction is cut, not rounded up to
    // 06.
    v.seconds = 3725.9;
    v.flac = "capture-2027-01-05.flac";
    v.colour = false;
    return v;
}

TEST(CaptureScreen, HeadsWithTheTimeAndTheFlacAndFitsEightyColumns) {
    CaptureView v = base_view();
    // Both this name and the second written file below are wider than the screen, so each must be
    // shortened with "...".
    v.flac = std::string(120, 'n') + ".flac";
    v.written = {"HELLO (DIS/VAR 80)", std::string(100, 'w')};
    v.advice = {"a long piece of advice that goes on and on about levels and cables and tapes and heads, "
                "longer than one line of the terminal can hold"};
    const auto lines = lines_of(capture_screen(v));
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the text.
    EXPECT_EQ(lines[0].rfind("capture 1:02:05  into nnn", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("..."), std::string::npos);
    for (const auto& l : lines) EXPECT_LE(columns(l), 80u) << l;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "waiting for a tape file"), lines.end());
    // Two of indent, 75 letters and three dots make exactly 80 columns.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  " + std::string(75, 'w') + "..."), lines.end());
    // The advice wraps onto indented lines, every word of it kept.
    const auto advice = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("! a long", 0) == 0; });
    ASSERT_NE(advice, lines.end());
    ASSERT_NE(advice + 1, lines.end());
    EXPECT_EQ(advice[1].rfind("  ", 0), 0u);
    // The line break took the place of one space. Dropping one of the two indent spaces leaves the
    // other as that space, so the joined lines equal the advice only if it wrapped onto exactly
    // two lines.
    EXPECT_EQ(plain(advice[0] + advice[1].substr(1)), "! " + v.advice[0]);
}

// The bar runs from -80 dB (empty) to full scale in 40 columns, 2 dB each:
// '#' up to the RMS, '=' on to the peak.
TEST(CaptureScreen, MetersAtTheirExtremes) {
    struct Case {
        ChannelLevel l;
        std::string line;
    };
    // An RMS of -3 dB lies 77 dB above the bar's foot, 38.5 cells, and is drawn as 39; the peak at
    // 0 dB fills the 40th cell with '='.
    ChannelLevel clipping = level(0, -3);
    clipping.clipping = true;
    // The silent level lies below the bar's foot, so the bar must stop at empty rather than go
    // negative.
    ChannelLevel dead = level(LevelMeter::SILENT_DB, LevelMeter::SILENT_DB);
    dead.dead = true;
    ChannelLevel low = level(-76, -80);
    low.too_low = true;
    const Case cases[] = {
        {clipping, "ch 1 [" + std::string(39, '#') + "=] peak   0.0 dB rms  -3.0 dB clips"},
        {dead, "ch 1 [" + std::string(40, ' ') + "] peak -99.9 dB rms -99.9 dB dead"},
        {low, "ch 1 [==" + std::string(38, ' ') + "] peak -76.0 dB rms -80.0 dB low"},
        {level(-40, -44), "ch 1 [" + std::string(18, '#') + "==" + std::string(20, ' ') + "] peak -40.0 dB rms -44.0 dB"},
    };
    for (const Case& c : cases) {
        CaptureView v = base_view();
        v.meters = {c.l};
        const auto lines = lines_of(capture_screen(v));
        // Stops the test before lines[2], the first channel's meter line, is read from a screen
        // that is too short.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.line);
        EXPECT_LE(columns(lines[2]), 80u);
    }
}

TEST(CaptureScreen, RecordCellsWrapAndKeepTheLastRows) {
    CaptureView v = base_view();
    v.reading = true;
    v.tape.title = "PROGRAM  DIS/FIX 128, 200 records";
    for (int i = 0; i < 200; ++i)
        v.tape.records.push_back(i < 150 ? CellLevel::agree : i == 150 ? CellLevel::conflict : CellLevel::waiting);
    auto lines = lines_of(capture_screen(v));
    auto title = std::find(lines.begin(), lines.end(), "reading PROGRAM  DIS/FIX 128, 200 records");
    ASSERT_NE(title, lines.end());
    // A row holds 78 cells after the indent. Records 0 to 77 fill the first; the second has 72
    // that agree (78 to 149), the conflict at 150 and 5 waiting; the last 44 make the third.
    EXPECT_EQ(title[1], "  " + std::string(78, '#'));
    EXPECT_EQ(title[2], "  " + std::string(72, '#') + "!" + std::string(5, '.'));
    EXPECT_EQ(title[3], "  " + std::string(44, '.'));
    EXPECT_EQ(title[4], "  # agree + one copy r rebuilt ! conflict x bad ? missing . waiting");

    // More rows than are shown: the last ones, and which records they are.
    v.tape.records.assign(1000, CellLevel::one_copy);
    v.tape.records.back() = CellLevel::missing;
    lines = lines_of(capture_screen(v));
    title = std::find(lines.begin(), lines.end(), "reading PROGRAM  DIS/FIX 128, 200 records");
    ASSERT_NE(title, lines.end());
    // Division rounded up: 12 full rows hold 936 records and a 13th holds the other 64.
    const size_t rows = (1000 + 77) / 78;  // 13
    // Records are numbered from 1, so the first one shown is one more than the number in the rows
    // left out.
    EXPECT_EQ(title[1], "  records " + std::to_string((rows - CELL_ROWS) * 78 + 1) + " to 1000 of 1000:");
    EXPECT_EQ(title[2], "  " + std::string(78, '+'));
    // The "records" line moves the cells down by one, so the last row is at 1 + CELL_ROWS: 63
    // single copies, then the missing record.
    EXPECT_EQ(title[1 + CELL_ROWS], "  " + std::string(1000 - 12 * 78 - 1, '+') + "?");
}

TEST(CaptureScreen, ColoursCellsAsTheMapDoes) {
    CaptureView v = base_view();
    v.colour = true;
    v.reading = true;
    v.tape.records = {CellLevel::agree, CellLevel::rebuilt, CellLevel::missing};
    const std::string text = capture_screen(v);
    // The escape for a 24-bit text colour. The searches below want it directly before the cell's
    // character, which holds because each of the three records has a different level and so starts
    // its own colour.
    const auto code = [](Rgb c) {
        return "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
    };
    EXPECT_NE(text.find(code(archive::level_colour(archive::Evidence::agree)) + "#"), std::string::npos);
    EXPECT_NE(text.find(code(archive::level_colour(archive::Evidence::rebuilt)) + "r"), std::string::npos);
    EXPECT_NE(text.find(code(archive::missing_colour()) + "?"), std::string::npos);
    v.colour = false;
    EXPECT_EQ(capture_screen(v).find('\x1b'), std::string::npos);
    // Colour may add escape codes but must not change the text or its layout.
    EXPECT_EQ(plain(text), capture_screen(v));
}

TEST(CaptureScreen, ListsTheLastFilesWrittenAndTheWarnings) {
    CaptureView v = base_view();
    for (int i = 1; i <= 7; ++i) v.written.push_back("FILE" + std::to_string(i));
    v.advice = {"channel 2 carries nothing: check the cable", "channel 1 clips: turn the level down"};
    const std::string text = capture_screen(v);
    // Five names are shown at most, the newest last; the 2 before them are only counted, while the
    // heading still gives all 7.
    EXPECT_NE(text.find("written (7):\n  ... and 2 before\n  FILE3\n  FILE4\n  FILE5\n  FILE6\n  FILE7\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("! channel 2 carries nothing: check the cable\n! channel 1 clips: turn the level down\n"),
              std::string::npos)
        << text;
    v.written.clear();
    EXPECT_NE(capture_screen(v).find("no file written yet"), std::string::npos);
}

}  // namespace
}  // namespace tarnu::capture
