// A graphics cell shown as one character: the Unicode braille pattern whose
// 2 x 4 dots stand for the cell's 8 x 14 pixels, in the colour that the
// cell's lit pixels have most.
#pragma once

#include <cstdint>
#include <string>

#include "display/screen.hpp"

namespace tarnu {

struct BrailleCell {
    uint8_t dots = 0;    // bit k is dot k + 1 of the braille pattern
    uint8_t colour = 0;  // 0 when no pixel is lit
    char32_t code() const { return 0x2800 + dots; }
};

// Dot columns are pixels 0..3 and 4..7 of the cell; dot rows are its pixel
// rows 0..2, 3..6, 7..10 and 11..13. A dot is lit when a pixel of its part
// is not black. Ties between colours go to the lower colour number.
BrailleCell braille_cell(const Framebuffer& frame, int row, int col);

// The UTF-8 bytes of a character.
void append_utf8(char32_t code, std::string& out);

}  // namespace tarnu
