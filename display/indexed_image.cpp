#include "display/indexed_image.hpp"

#include <algorithm>

#include "display/font.hpp"

namespace tarnu {

IndexedImage::IndexedImage(int w, int h, std::vector<Rgb> palette, uint8_t background)
    : width(std::max(w, 0)), height(std::max(h, 0)),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), background), colours(std::move(palette)) {}

void IndexedImage::fill(int x, int y, int w, int h, uint8_t colour) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<long long>(static_cast<long long>(x) + w, width);
    const int y1 = std::min<long long>(static_cast<long long>(y) + h, height);
    for (int yy = y0; yy < y1; ++yy)
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(yy) * static_cast<size_t>(width) + static_cast<size_t>(x0)),
                    std::max(0, x1 - x0), colour);
}

void IndexedImage::text(int x, int y, std::string_view s, uint8_t colour) {
    for (size_t i = 0; i < s.size(); ++i) {
        const int left = x + 8 * static_cast<int>(i);
        if (left >= width) break;
        const auto c = static_cast<unsigned char>(s[i]);
        const uint8_t* rows = glyph8x14(c >= 0x20 && c < 0x7F ? c : '?');
        for (int dy = 0; dy < 14; ++dy) {
            const int yy = y + dy;
            if (yy < 0 || yy >= height) continue;
            for (int dx = 0; dx < 8; ++dx) {
                const int xx = left + dx;
                if (xx >= 0 && xx < width && (rows[dy] >> (7 - dx)) & 1)
                    pixels[static_cast<size_t>(yy) * static_cast<size_t>(width) + static_cast<size_t>(xx)] = colour;
            }
        }
    }
}

}  // namespace tarnu
