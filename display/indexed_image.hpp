// A picture of any size in a few colours of its own: each pixel the number
// of a colour in its palette. What the recording's map is drawn on, and
// what a PNG of it is made from.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "display/palette.hpp"

namespace tarnu {

struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row, width * height
    std::vector<Rgb> colours;     // at most 256

    IndexedImage() = default;
    IndexedImage(int w, int h, std::vector<Rgb> palette, uint8_t background = 0);

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    // The rectangle cut to the picture; nothing when it lies outside.
    void fill(int x, int y, int w, int h, uint8_t colour);
    // Text in the 8 x 14 font from (x, y), its top left corner, cut at the
    // right edge; only the glyphs' set pixels are painted. Bytes outside
    // printable ASCII show as '?' (the font is Latin-1, names are UTF-8).
    void text(int x, int y, std::string_view s, uint8_t colour);
};

// Width in pixels of `s` in the 8 x 14 font.
inline int text_width(std::string_view s) { return 8 * static_cast<int>(s.size()); }

}  // namespace tarnu
