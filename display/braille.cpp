#include "display/braille.hpp"

#include <string>

namespace tarnu {

namespace {
// The dot row of each pixel row of a cell.
constexpr int DOT_ROW[Screen::CELL_H] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
// Unicode numbers the dots 1, 2, 3, 7 down the left column and 4, 5, 6, 8
// down the right one.
constexpr uint8_t DOT_BIT[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
}  // namespace

BrailleCell braille_cell(const Framebuffer& frame, int row, int col) {
    int count[16] = {};
    BrailleCell out;
    const int x0 = (col - 1) * Screen::CELL_W, y0 = (row - 1) * Screen::CELL_H;
    for (int dy = 0; dy < Screen::CELL_H; ++dy) {
        for (int dx = 0; dx < Screen::CELL_W; ++dx) {
            const uint8_t c = frame.at(x0 + dx, y0 + dy);
            if (c == 0) continue;
            ++count[c];
            out.dots |= DOT_BIT[DOT_ROW[dy]][dx / 4];
        }
    }
    for (int c = 1; c < 16; ++c)
        if (count[c] > count[out.colour]) out.colour = static_cast<uint8_t>(c);
    return out;
}

void append_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace tarnu
