#include "display/font.hpp"

namespace tarnu {

namespace {
// Until a real font is built in: blank for the blank, a solid block otherwise.
const uint8_t BLANK[14] = {};
const uint8_t BLOCK[14] = {0, 0, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0, 0};
}  // namespace

const uint8_t* glyph8x14(unsigned char ch) { return ch == ' ' ? BLANK : BLOCK; }

}  // namespace tarnu
