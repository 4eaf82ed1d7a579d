#include "web/page_screen.hpp"

#include <emscripten.h>

#include <algorithm>

#include "display/font.hpp"

namespace tarnu::web {

void PageScreen::tick(const Screen& s) {
    // The scan is over once the converter says so; what it prints after
    // that counts the tape files as the engine reads them on (255 records
    // announced, none saved), which the page tells better beside it.
    if (s.row_text(1).starts_with("** DONE **")) return;
    const double now = emscripten_get_now();
    if (now - last_ms_ < every_ms_) return;
    if (s.text_version() == shown_text_ && s.pixel_version() == shown_pixels_) return;
    last_ms_ = now;
    paint(s);
}

void PageScreen::paint(const Screen& s) {
    shown_text_ = s.text_version();
    shown_pixels_ = s.pixel_version();
    if (s.graphics()) {
        const auto& fb = s.frame().pixels();
        std::copy(fb.begin(), fb.end(), pixels_.begin());
    } else {
        // The text screen as the graphics screen paints its cells: each
        // character's 8 x 14 glyph in its colour on black.
        for (int r = 1; r <= Screen::ROWS; ++r)
            for (int c = 1; c <= Screen::COLS; ++c) {
                const Cell& cell = s.cell(r, c);
                const uint8_t* glyph = glyph8x14(static_cast<unsigned char>(cell.ch));
                for (int y = 0; y < Screen::CELL_H; ++y)
                    for (int x = 0; x < Screen::CELL_W; ++x) {
                        const size_t at = static_cast<size_t>((r - 1) * Screen::CELL_H + y) * Framebuffer::W +
                                          static_cast<size_t>((c - 1) * Screen::CELL_W + x);
                        pixels_[at] = (glyph[y] & (0x80 >> x)) ? cell.fg : 0;
                    }
            }
    }
    show_(pixels_.data(), pixels_.size());
}

}  // namespace tarnu::web
