#include <gtest/gtest.h>

#include <random>
#include <string>

#include "display/screen.hpp"

namespace tarnu {
namespace {

// Printing a text must leave the screen exactly as printing it one character
// at a time does: the same cells, pixels, cursor and change counters, however
// much of it the screen already shows.
void expect_same(const Screen& a, const Screen& b, int step) {
    ASSERT_EQ(a.row(), b.row()) << step;
    ASSERT_EQ(a.col(), b.col()) << step;
    ASSERT_EQ(a.text_version(), b.text_version()) << step;
    ASSERT_EQ(a.pixel_version(), b.pixel_version()) << step;
    for (int r = 1; r <= Screen::ROWS; ++r) {
        ASSERT_EQ(a.row_text(r), b.row_text(r)) << step;
        for (int c = 1; c <= Screen::COLS; ++c) {
            ASSERT_EQ(a.cell(r, c).fg, b.cell(r, c).fg) << step << " " << r << "," << c;
            ASSERT_EQ(a.cell(r, c).text, b.cell(r, c).text) << step << " " << r << "," << c;
        }
    }
    ASSERT_TRUE(a.frame().pixels() == b.frame().pixels()) << step;
}

TEST(ScreenPrint, SameAsCharacterByCharacter) {
    for (const bool graphics : {false, true}) {
        Screen fast, slow;
        fast.set_graphics(graphics);
        slow.set_graphics(graphics);
        std::mt19937 rng(graphics ? 11 : 5);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const std::string alphabet = "ab -";
        for (int step = 0; step < 4000; ++step) {
            const int what = pick(10);
            if (what == 0) {
                const int colour = pick(3) == 0 ? 14 : 7;
                fast.color(colour);
                slow.color(colour);
            } else if (what == 1 && graphics) {
                // A line through the text, as the wave trace draws one.
                const int x = pick(640), y = pick(350);
                fast.line(x, 0, x, y, 2);
                slow.line(x, 0, x, y, 2);
            } else {
                const int row = 1 + pick(Screen::ROWS), col = 1 + pick(Screen::COLS);
                std::string text;
                const int len = pick(3) == 0 ? pick(200) : pick(40);
                for (int i = 0; i < len; ++i) text.push_back(alphabet[static_cast<size_t>(pick(pick(4) == 0 ? 4 : 1))]);
                const bool end = pick(2) == 0;
                fast.locate(row, col);
                slow.locate(row, col);
                fast.print(text, end);
                for (char ch : text) slow.put_char(ch);
                if (end) slow.end_line();
            }
            expect_same(fast, slow, step);
        }
    }
}

TEST(ScreenPrint, ReprintInAnotherColourChangesTheCells) {
    Screen s;
    s.locate(4, 1);
    s.print("Bit: 1", false);
    const auto before = s.text_version();
    s.locate(4, 1);
    s.print("Bit: 1", false);
    EXPECT_EQ(s.text_version(), before);  // nothing changed, nothing to redraw
    s.color(4);
    s.locate(4, 1);
    s.print("Bit: 1", false);
    EXPECT_GT(s.text_version(), before);
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(s.cell(4, c).fg, 4) << c;
    EXPECT_EQ(s.col(), 7);
}

}  // namespace
}  // namespace tarnu
