#include "display/screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/font.hpp"

namespace tarnu {

int to_pixel(double v) {
    if (!(v > -1e6)) return -1000000;
    if (v > 1e6) return 1000000;
    return static_cast<int>(std::nearbyint(v));
}

Screen::Screen() { clear(); }

void Screen::clear() {
    for (auto& r : cells_) r.fill(Cell{});
    for (auto& r : chars_) r.fill(' ');
    for (auto& r : attrs_) r.fill(Cell{}.fg);
    if (graphics_) fb_.clear();
    row_ = 1;
    col_ = 1;
    ++text_version_;
    ++pixel_version_;
}

void Screen::locate(int row, int col) {
    if (row > 0) row_ = std::min(row, ROWS);
    if (col > 0) col_ = std::min(col, COLS);
}

std::string_view Screen::row_text(int row) const {
    return std::string_view(chars_[row - 1].data(), COLS);
}

void Screen::scroll() {
    for (int r = 0; r + 1 < ROWS; ++r) {
        cells_[r] = cells_[r + 1];
        chars_[r] = chars_[r + 1];
        attrs_[r] = attrs_[r + 1];
    }
    cells_[ROWS - 1].fill(Cell{});
    chars_[ROWS - 1].fill(' ');
    attrs_[ROWS - 1].fill(Cell{}.fg);
    if (graphics_) {
        auto& p = fb_.pixels();
        const size_t band = static_cast<size_t>(CELL_H) * Framebuffer::W;
        std::copy(p.begin() + band, p.end(), p.begin());
        std::fill(p.end() - band, p.end(), 0);
        ++pixel_version_;
    }
    ++text_version_;
}

void Screen::end_line() {
    col_ = 1;
    if (row_ == ROWS) scroll();
    else ++row_;
}

void Screen::put_char(char ch) {
    if (col_ > COLS) end_line();
    Cell& c = cells_[row_ - 1][col_ - 1];
    if (!(c.text && c.ch == ch && c.fg == colour_)) {
        c.ch = ch;
        c.fg = colour_;
        c.text = true;
        chars_[row_ - 1][col_ - 1] = ch;
        attrs_[row_ - 1][col_ - 1] = TEXT_BIT | colour_;
        if (graphics_) paint_cell(row_, col_);
        ++text_version_;
    }
    ++col_;
}

// How many characters of `text` from `from` on (up to n, which fits on the
// row from the cursor on) the row already shows as text in the current colour.
size_t Screen::unchanged_run(const char* text, size_t from, size_t n) const {
    const char* have = chars_[row_ - 1].data() + (col_ - 1);
    const uint8_t* attr = attrs_[row_ - 1].data() + (col_ - 1);
    const uint8_t want = TEXT_BIT | colour_;
    const uint64_t want8 = 0x0101010101010101ull * want;
    size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b, c;
        std::memcpy(&a, have + i, 8);
        std::memcpy(&b, text + i, 8);
        std::memcpy(&c, attr + i, 8);
        const uint64_t diff = (a ^ b) | (c ^ want8);
        if (diff != 0) return i + static_cast<size_t>(__builtin_ctzll(diff)) / 8 - from;  // little-endian
    }
    while (i < n && have[i] == text[i] && attr[i] == want) ++i;
    return i - from;
}

// Prints n characters that fit on the row from the cursor on. Most prints
// during a scan repeat what the row already shows: those cells are passed
// over in runs, and only the changed ones are written, each as put_char
// writes it.
void Screen::print_in_row(const char* text, size_t n) {
    auto& cells = cells_[row_ - 1];
    size_t i = 0;
    for (;;) {
        i += unchanged_run(text, i, n);
        if (i >= n) break;
        const size_t c = static_cast<size_t>(col_ - 1) + i;
        Cell& cell = cells[c];
        cell.ch = text[i];
        cell.fg = colour_;
        cell.text = true;
        chars_[row_ - 1][c] = text[i];
        attrs_[row_ - 1][c] = TEXT_BIT | colour_;
        if (graphics_) paint_cell(row_, static_cast<int>(c) + 1);
        ++text_version_;
        ++i;
    }
    col_ += static_cast<int>(n);
}

void Screen::print(std::string_view text, bool end) {
    while (!text.empty()) {
        if (col_ > COLS) end_line();
        const size_t n = std::min(static_cast<size_t>(COLS - col_ + 1), text.size());
        print_in_row(text.data(), n);
        text.remove_prefix(n);
    }
    if (end) end_line();
}

void Screen::erase_back() {
    if (col_ > 1) {
        --col_;
    } else if (row_ > 1) {
        --row_;
        col_ = COLS;
    } else {
        return;
    }
    Cell& c = cells_[row_ - 1][col_ - 1];
    c = Cell{' ', colour_, true};
    chars_[row_ - 1][col_ - 1] = ' ';
    attrs_[row_ - 1][col_ - 1] = TEXT_BIT | colour_;
    if (graphics_) paint_cell(row_, col_);
    ++text_version_;
}

void Screen::paint_cell(int row, int col) {
    const Cell& c = cells_[row - 1][col - 1];
    const uint8_t* g = glyph8x14(static_cast<unsigned char>(c.ch));
    const int x0 = (col - 1) * CELL_W;
    const int y0 = (row - 1) * CELL_H;
    for (int dy = 0; dy < CELL_H; ++dy) {
        for (int dx = 0; dx < CELL_W; ++dx) {
            const bool on = (g[dy] >> (7 - dx)) & 1;
            fb_.set(x0 + dx, y0 + dy, on ? c.fg : 0);
        }
    }
    ++pixel_version_;
}

void Screen::set_graphics(bool on) {
    graphics_ = on;
    fb_.clear();
    clear();
}

void Screen::touch_pixel_cells(int x1, int y1, int x2, int y2) {
    const int c1 = std::clamp(std::min(x1, x2), 0, Framebuffer::W - 1) / CELL_W;
    const int c2 = std::clamp(std::max(x1, x2), 0, Framebuffer::W - 1) / CELL_W;
    const int r1 = std::clamp(std::min(y1, y2), 0, Framebuffer::H - 1) / CELL_H;
    const int r2 = std::clamp(std::max(y1, y2), 0, Framebuffer::H - 1) / CELL_H;
    for (int r = r1; r <= r2 && r < ROWS; ++r)
        for (int c = c1; c <= c2; ++c) {
            cells_[r][c].text = false;
            attrs_[r][c] &= static_cast<uint8_t>(~TEXT_BIT);
        }
    ++pixel_version_;
}

void Screen::plot(int x, int y, int c) {
    if (x < 0 || x >= Framebuffer::W || y < 0 || y >= Framebuffer::H) return;
    fb_.set(x, y, static_cast<uint8_t>(c & 15));
    Cell& cell = cells_[y / CELL_H][x / CELL_W];
    cell.text = false;
    attrs_[y / CELL_H][x / CELL_W] &= static_cast<uint8_t>(~TEXT_BIT);
}

void Screen::pset(double x, double y, int c) {
    px_ = to_pixel(x);
    py_ = to_pixel(y);
    if (!graphics_) return;
    plot(px_, py_, c);
    ++pixel_version_;
}

void Screen::line(double x1, double y1, double x2, double y2, int c) {
    int ax = to_pixel(x1), ay = to_pixel(y1);
    const int bx = to_pixel(x2), by = to_pixel(y2);
    px_ = bx;
    py_ = by;
    if (!graphics_) return;
    // Bresenham: every pixel from the first point to the second, both included.
    const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
    const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(ax, ay, c);
        if (ax == bx && ay == by) break;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; ax += sx; }
        if (e2 <= dx) { err += dx; ay += sy; }
    }
    ++pixel_version_;
}

void Screen::line_to(double x, double y, int c) { line(px_, py_, x, y, c); }

void Screen::box(double x1, double y1, double x2, double y2, int c) {
    line(x1, y1, x2, y1, c);
    line(x2, y1, x2, y2, c);
    line(x2, y2, x1, y2, c);
    line(x1, y2, x1, y1, c);
    px_ = to_pixel(x2);
    py_ = to_pixel(y2);
}

void Screen::fill_box(double x1, double y1, double x2, double y2, int c) {
    const int ax = to_pixel(x1), ay = to_pixel(y1), bx = to_pixel(x2), by = to_pixel(y2);
    px_ = bx;
    py_ = by;
    if (!graphics_) return;
    const int xa = std::clamp(std::min(ax, bx), 0, Framebuffer::W - 1);
    const int xb = std::clamp(std::max(ax, bx), 0, Framebuffer::W - 1);
    const int ya = std::clamp(std::min(ay, by), 0, Framebuffer::H - 1);
    const int yb = std::clamp(std::max(ay, by), 0, Framebuffer::H - 1);
    if (std::max(ax, bx) < 0 || std::min(ax, bx) >= Framebuffer::W) return;
    if (std::max(ay, by) < 0 || std::min(ay, by) >= Framebuffer::H) return;
    auto& p = fb_.pixels();
    for (int y = ya; y <= yb; ++y)
        std::fill(p.begin() + y * Framebuffer::W + xa, p.begin() + y * Framebuffer::W + xb + 1,
                  static_cast<uint8_t>(c & 15));
    touch_pixel_cells(xa, ya, xb, yb);
}

}  // namespace tarnu
