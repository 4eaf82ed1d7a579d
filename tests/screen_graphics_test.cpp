// The graphics screen draws lines, boxes and text with fast paths (whole
// runs for straight lines and one-column steps, eight pixels per glyph row);
// the pixels and the cells they mark must be exactly those of drawing every
// point on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "display/font.hpp"
#include "display/screen.hpp"

namespace tarnu {
namespace {

// Every pixel from the first point to the second, both included, one pset
// per point: the line as the program defines it.
void line_by_points(Screen& s, double x1, double y1, double x2, double y2, int c) {
    int ax = to_pixel(x1), ay = to_pixel(y1);
    const int bx = to_pixel(x2), by = to_pixel(y2);
    const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
    const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        s.pset(ax, ay, c);
        if (ax == bx && ay == by) break;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; ax += sx; }
        if (e2 <= dx) { err += dx; ay += sy; }
    }
}

void box_by_points(Screen& s, double x1, double y1, double x2, double y2, int c) {
    const int ax = to_pixel(x1), ay = to_pixel(y1), bx = to_pixel(x2), by = to_pixel(y2);
    for (int y = std::min(ay, by); y <= std::max(ay, by); ++y)
        for (int x = std::min(ax, bx); x <= std::max(ax, bx); ++x) s.pset(x, y, c);
}

void expect_same_pixels(const Screen& a, const Screen& b, int step) {
    ASSERT_TRUE(a.frame().pixels() == b.frame().pixels()) << "step " << step;
    for (int r = 1; r <= Screen::ROWS; ++r)
        for (int c = 1; c <= Screen::COLS; ++c)
            ASSERT_EQ(a.cell(r, c).text, b.cell(r, c).text) << "step " << step << " cell " << r << "," << c;
}

TEST(ScreenGraphics, LinesAndBoxesAsPointByPoint) {
    Screen fast, slow;
    fast.set_graphics(true);
    slow.set_graphics(true);
    std::mt19937 rng(17);
    auto coord = [&](int size) { return static_cast<int>(rng() % static_cast<unsigned>(size + 80)) - 40; };
    for (int step = 0; step < 6000; ++step) {
        // Text first, so that graphics over it must clear its cells' text mark.
        if (step % 50 == 0) {
            const int row = 1 + static_cast<int>(rng() % 25), col = 1 + static_cast<int>(rng() % 70);
            for (Screen* s : {&fast, &slow}) {
                s->locate(row, col);
                s->print("Bit: 1", false);
            }
        }
        const int c = static_cast<int>(rng() % 16);
        double x1 = coord(640), y1 = coord(350), x2 = coord(640), y2 = coord(350);
        switch (step % 6) {
            case 0: x2 = x1; break;                                 // vertical
            case 1: y2 = y1; break;                                 // horizontal
            case 2: x2 = x1 + (rng() % 2 ? 1 : -1); break;          // one column over
            case 3: x1 += 0.5; y2 += 0.25; break;                   // needs rounding
            default: break;
        }
        if (step % 7 == 0) {
            fast.fill_box(x1, y1, x2, y2, c);
            box_by_points(slow, x1, y1, x2, y2, c);
        } else {
            fast.line(x1, y1, x2, y2, c);
            line_by_points(slow, x1, y1, x2, y2, c);
        }
        expect_same_pixels(fast, slow, step);
    }
    // The band of the wave, cleared whole.
    fast.fill_box(0, 93, 639, 348, 0);
    box_by_points(slow, 0, 93, 639, 348, 0);
    expect_same_pixels(fast, slow, -1);
}

TEST(ScreenGraphics, TextPaintsItsGlyphInItsColour) {
    Screen s;
    s.set_graphics(true);
    s.fill_box(0, 0, 639, 349, 9);
    s.locate(25, 79);
    s.color(14);
    s.print("A ", false);
    for (int k = 0; k < 2; ++k) {
        const uint8_t* g = glyph8x14(static_cast<unsigned char>(k == 0 ? 'A' : ' '));
        const int x0 = (78 + k) * 8, y0 = 24 * 14;
        for (int dy = 0; dy < 14; ++dy)
            for (int dx = 0; dx < 8; ++dx)
                EXPECT_EQ(s.frame().at(x0 + dx, y0 + dy), ((g[dy] >> (7 - dx)) & 1) ? 14 : 0) << k << " " << dx << "," << dy;
    }
    EXPECT_EQ(s.frame().at(77 * 8 + 7, 24 * 14), 9);  // the cell before is untouched
}

}  // namespace
}  // namespace tarnu
