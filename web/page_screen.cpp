#include "web/page_screen.hpp"

#include <emscripten.h>

#include <algorithm>

#include "display/font.hpp"

namespace tarnu::web {

void PageScreen::tick(const Screen& s) {
    if (s.graphics()) {
        // The graphics screen is drawn only when looked at, and looking is
        // what costs: it is looked at only when shown.
        const double now = emscripten_get_now();
        if (now - last_ms_ < every_ms_ || s.pixel_version() == kept_version_) return;
        last_ms_ = now;
        kept_version_ = s.pixel_version();
        kept_unshown_ = false;
        const auto& fb = s.frame().pixels();
        std::copy(fb.begin(), fb.end(), pixels_.begin());
        show_(pixels_.data(), pixels_.size());
        return;
    }
    if (s.text_version() != kept_version_) keep(s);
    const double now = emscripten_get_now();
    if (kept_unshown_ && now - last_ms_ >= every_ms_) {
        last_ms_ = now;
        paint();
    }
}

void PageScreen::show_last() {
    if (kept_unshown_) paint();
}

// The text grid as it stands: cheap enough for every tick.
void PageScreen::keep(const Screen& s) {
    kept_version_ = s.text_version();
    for (int r = 1; r <= Screen::ROWS; ++r)
        for (int c = 1; c <= Screen::COLS; ++c) cells_[static_cast<size_t>((r - 1) * Screen::COLS + c - 1)] = s.cell(r, c);
    kept_unshown_ = true;
}

// The kept grid as the graphics screen paints its cells: each character's
// 8 x 14 glyph in its colour on black.
void PageScreen::paint() {
    kept_unshown_ = false;
    for (int r = 0; r < Screen::ROWS; ++r)
        for (int c = 0; c < Screen::COLS; ++c) {
            const Cell& cell = cells_[static_cast<size_t>(r * Screen::COLS + c)];
            const uint8_t* glyph = glyph8x14(static_cast<unsigned char>(cell.ch));
            for (int y = 0; y < Screen::CELL_H; ++y)
                for (int x = 0; x < Screen::CELL_W; ++x)
                    pixels_[static_cast<size_t>(r * Screen::CELL_H + y) * Framebuffer::W +
                            static_cast<size_t>(c * Screen::CELL_W + x)] = (glyph[y] & (0x80 >> x)) ? cell.fg : 0;
        }
    show_(pixels_.data(), pixels_.size());
}

}  // namespace tarnu::web
