#include "display/terminal_render.hpp"

#include <algorithm>

#include "display/braille.hpp"
#include "display/sixel.hpp"

namespace tarnu {

namespace {
// The console colours are numbered blue 1, green 2, red 4; ANSI colours
// red 1, green 2, blue 4.
int ansi(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }

void append_int(int v, std::string& out) { out += std::to_string(v); }
}  // namespace

void TerminalRenderer::resize(int rows, int cols) {
    rows_ = std::max(rows, 1);
    cols_ = std::max(cols, 1);
    cleared_ = false;
}

void TerminalRenderer::set_sixel(bool on) {
    if (on != sixel_) cleared_ = false;
    sixel_ = on;
}

// A text cell shows its character, a byte above 127 as the Latin-1
// character the font draws for it; control codes show as blanks. A graphics
// cell shows its braille pattern, blank when nothing in it is lit. A blank
// shows only the black background, whatever its colour.
TerminalRenderer::Shown TerminalRenderer::wanted(const Screen& s, int row, int col) const {
    const Cell& c = s.cell(row, col);
    if (s.graphics() && !c.text) {
        const BrailleCell b = braille_cell(s.frame(), row, col);
        if (b.dots == 0) return {U' ', 0};
        return {b.code(), b.colour};
    }
    const auto byte = static_cast<unsigned char>(c.ch);
    if (byte <= 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) return {U' ', 0};
    return {static_cast<char32_t>(byte), c.fg};
}

void TerminalRenderer::move(int row, int col, std::string& out) {
    if (row == at_row_ && col == at_col_) return;
    out += "\x1b[";
    append_int(row, out);
    out.push_back(';');
    append_int(col, out);
    out.push_back('H');
    at_row_ = row;
    at_col_ = col;
}

void TerminalRenderer::colour(int fg, std::string& out) {
    if (fg == fg_) return;
    out += "\x1b[0;40;";
    append_int(fg < 8 ? 30 + ansi(fg) : 90 + ansi(fg - 8), out);
    out.push_back('m');
    fg_ = fg;
}

void TerminalRenderer::frame(const Screen& s, std::string& out) {
    const bool image = sixel_ && s.graphics();
    if (graphics_shown_ != s.graphics()) cleared_ = false;  // switching clears a sixel image too
    graphics_shown_ = s.graphics();
    if (!cleared_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        for (auto& r : shown_) r.fill(Shown{});
        at_row_ = 1;
        at_col_ = 1;
        fg_ = -1;
        image_shown_ = false;
        cleared_ = true;
    }
    const int rows = std::min(rows_, Screen::ROWS), cols = std::min(cols_, Screen::COLS);
    for (int r = 1; r <= rows; ++r) {
        if (image && r >= SIXEL_ROW) break;
        for (int c = 1; c <= cols; ++c) {
            const Shown want = wanted(s, r, c);
            Shown& have = shown_[r - 1][c - 1];
            if (want == have) continue;
            move(r, c, out);
            // Blanks are drawn in any colour, which saves colour changes.
            if (want.code != U' ' || fg_ < 0) colour(want.code == U' ' ? 7 : want.fg, out);
            append_utf8(want.code, out);
            have = want;
            // After the last column the terminal's cursor waits in place.
            at_col_ = c == cols_ ? -1 : c + 1;
        }
    }
    if (image && (!image_shown_ || s.pixel_version() != image_version_)) {
        move(SIXEL_ROW, 1, out);
        append_sixel(s.frame(), (SIXEL_ROW - 1) * Screen::CELL_H, Framebuffer::H - 1, out);
        image_shown_ = true;
        image_version_ = s.pixel_version();
        at_row_ = at_col_ = -1;  // the image leaves the cursor where the terminal likes
    }
}

void TerminalRenderer::cursor(const Screen& s, bool visible, std::string& out) {
    const bool in_image = sixel_ && s.graphics() && s.row() >= SIXEL_ROW;
    if (visible && !in_image && s.row() <= rows_ && s.col() <= cols_) {
        move(s.row(), s.col(), out);
        out += "\x1b[?25h";
    } else {
        out += "\x1b[?25l";
    }
}

int TerminalRenderer::last_row() const {
    if (image_shown_ && graphics_shown_) return std::min(rows_, Screen::ROWS);
    for (int r = std::min(rows_, Screen::ROWS); r >= 1; --r)
        for (const Shown& c : shown_[r - 1])
            if (c.code != 0 && c.code != U' ') return r;
    return 0;
}

void TerminalRenderer::append_leave(int last_row, std::string& out) {
    out += "\x1b[0m";
    if (last_row <= 0) {
        out += "\x1b[H";
    } else {
        out += "\x1b[";
        append_int(last_row, out);
        out += ";1H\r\n";
    }
    out += "\x1b[J\x1b[?25h";
}

}  // namespace tarnu
