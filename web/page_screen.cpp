#include "web/page_screen.hpp"

#include <emscripten.h>

#include <algorithm>
#include <memory>

#include "display/font.hpp"
#include "display/look_back.hpp"

namespace tarnu::web {

namespace {
// Frames a second of the paced wave on the page.
constexpr int PAGE_FRAMES = 30;
// Behind the timeline by more than this (seconds), it starts again.
constexpr double MAY_LAG = 0.25;

double seconds() { return emscripten_get_now() / 1000; }
}  // namespace

void PageScreen::show_frame(const Screen& s) {
    kept_version_ = s.pixel_version();
    kept_unshown_ = false;
    const auto& fb = s.frame().pixels();
    std::copy(fb.begin(), fb.end(), pixels_.begin());
    show_(pixels_.data(), pixels_.size());
}

// The wave at the page's pace: a frame shown, then a sleep until its
// samples are due. False at full speed, which the throttled looks serve.
bool PageScreen::paced(const Screen& s) {
    if (!pace_.factor || con_ == nullptr || !s.graphics()) return false;
    const uint64_t passes = con_->wave_history().samples_drawn();
    int f = pace_.factor();
    if (f < 0) {
        show_frame(s);
        while ((f = pace_.factor()) < 0) pace_.wait(250);
        factor_ = -2;
    }
    if (f != factor_) {
        factor_ = f;
        timeline_ = Pace(f > 0 ? f : Pace::FULL);
        timeline_.restart(seconds(), passes);
    }
    if (f == 0) {
        interval_ = Pace::FULL_SPEED_PASSES;
        return false;
    }
    show_frame(s);
    last_ms_ = emscripten_get_now();
    const double due = timeline_.due(passes);
    for (double left = due - seconds(); left > 0 && pace_.factor() == f; left = due - seconds()) pace_.wait(left * 1000);
    if (seconds() - due > MAY_LAG) timeline_.restart(seconds(), passes);
    interval_ = static_cast<unsigned>(Pace::TAPE_RATE * f / PAGE_FRAMES);
    return true;
}

void PageScreen::look_back_ready(Console& con) {
    if (!pace_.look_back || !con.screen().graphics()) return;
    auto frozen = std::make_unique<Screen>(con.screen());
    draw_look_back(*frozen, con.wave_history().record_stretch());
    const auto& fb = frozen->frame().pixels();
    pace_.look_back(fb.data(), fb.size());
}

void PageScreen::tick(const Screen& s) {
    if (paced(s)) return;
    if (s.graphics()) {
        // The graphics screen is drawn only when looked at, and looking is
        // what costs: it is looked at only when shown.
        const double now = emscripten_get_now();
        if (now - last_ms_ < every_ms_ || s.pixel_version() == kept_version_) return;
        last_ms_ = now;
        show_frame(s);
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
