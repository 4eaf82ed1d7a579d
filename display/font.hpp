// The 8 x 14 bitmap font that text on the graphics screen is painted with.
#pragma once

#include <cstdint>

namespace tarnu {

// Fourteen rows of one glyph, most significant bit leftmost.
const uint8_t* glyph8x14(unsigned char ch);

}  // namespace tarnu
