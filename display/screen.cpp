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
    // Coordinates are nearly always whole already; only others need rounding.
    const int whole = static_cast<int>(v);
    if (whole == v) return whole;
    return static_cast<int>(std::nearbyint(v));
}

namespace {
// Entry b spreads a glyph row over eight pixels: byte k (the k-th pixel from
// the left) is 0xFF when bit 7 - k of b is set.
struct RowMasks {
    uint64_t m[256];
    constexpr RowMasks() : m{} {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                if ((b >> (7 - k)) & 1) m[b] |= uint64_t{0xFF} << (8 * k);
    }
};
constexpr RowMasks ROW_MASKS;

// The text row (0-based) of every pixel row.
struct CellRows {
    uint8_t row[Framebuffer::H];
    constexpr CellRows() : row{} {
        for (int y = 0; y < Framebuffer::H; ++y) row[y] = static_cast<uint8_t>(y / Screen::CELL_H);
    }
};
constexpr CellRows CELL_ROW_OF_Y;
static_assert(Screen::CELL_W == 8);

bool on_screen(int x, int y) { return x >= 0 && x < Framebuffer::W && y >= 0 && y < Framebuffer::H; }
}  // namespace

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

// A cell lies wholly on the framebuffer: each glyph row is eight pixels
// written at once (bytes in memory order, so little-endian layout).
void Screen::paint_cell(int row, int col) {
    const Cell& c = cells_[row - 1][col - 1];
    const uint8_t* g = glyph8x14(static_cast<unsigned char>(c.ch));
    const uint64_t colour = 0x0101010101010101ull * c.fg;
    uint8_t* p = fb_.pixels().data() + static_cast<size_t>((row - 1) * CELL_H) * Framebuffer::W + (col - 1) * CELL_W;
    for (int dy = 0; dy < CELL_H; ++dy, p += Framebuffer::W) {
        const uint64_t eight = ROW_MASKS.m[g[dy]] & colour;
        std::memcpy(p, &eight, 8);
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
    if (!on_screen(x, y)) return;
    plot_on_screen(x, y, static_cast<uint8_t>(c & 15));
}

// The cell now shows graphics, so a print of its character paints it again.
void Screen::mark_graphics(int row0, int col0) {
    cells_[row0][col0].text = false;
    attrs_[row0][col0] &= static_cast<uint8_t>(~TEXT_BIT);
}

void Screen::plot_on_screen(int x, int y, uint8_t colour) {
    fb_.pixels()[static_cast<size_t>(y) * Framebuffer::W + x] = colour;
    mark_graphics(y / CELL_H, x / CELL_W);
}

// The pixels of a vertical or horizontal line, and the cells they lie in,
// without stepping pixel by pixel through Bresenham.
void Screen::vertical_line(int x, int y1, int y2, uint8_t colour) {
    if (x < 0 || x >= Framebuffer::W) return;
    const int lo = std::max(std::min(y1, y2), 0), hi = std::min(std::max(y1, y2), Framebuffer::H - 1);
    if (lo > hi) return;
    uint8_t* p = fb_.pixels().data() + x;
    for (int y = lo; y <= hi; ++y) p[static_cast<size_t>(y) * Framebuffer::W] = colour;
    for (int r = CELL_ROW_OF_Y.row[lo]; r <= CELL_ROW_OF_Y.row[hi]; ++r) mark_graphics(r, x / CELL_W);
}

void Screen::horizontal_line(int y, int x1, int x2, uint8_t colour) {
    if (y < 0 || y >= Framebuffer::H) return;
    const int lo = std::max(std::min(x1, x2), 0), hi = std::min(std::max(x1, x2), Framebuffer::W - 1);
    if (lo > hi) return;
    uint8_t* p = fb_.pixels().data() + static_cast<size_t>(y) * Framebuffer::W;
    for (int x = lo; x <= hi; ++x) p[x] = colour;
    const int r = CELL_ROW_OF_Y.row[y];
    for (int c = lo / CELL_W; c <= hi / CELL_W; ++c) mark_graphics(r, c);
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
    const auto colour = static_cast<uint8_t>(c & 15);
    if (ax == bx) {
        vertical_line(ax, ay, by, colour);
    } else if (ay == by) {
        horizontal_line(ay, ax, bx, colour);
    } else if (std::abs(bx - ax) == 1) {
        // One column over, as the wave trace steps from sample to sample:
        // Bresenham's pixels are two vertical runs, the first (d - 1) / 2
        // rows past the start, the second from the row after it to the end.
        const int d = std::abs(by - ay), sy = ay < by ? 1 : -1;
        const int turn = ay + sy * ((d - 1) / 2);
        vertical_line(ax, ay, turn, colour);
        vertical_line(bx, turn + sy, by, colour);
    } else {
        // Bresenham: every pixel from the first point to the second, both
        // included; with both ends on the screen, so is every pixel between.
        const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
        const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
        int err = dx + dy;
        if (on_screen(ax, ay) && on_screen(bx, by)) {
            // Consecutive pixels mostly share a cell: each cell is marked once.
            uint8_t* p = fb_.pixels().data();
            int cell_row = -1, cell_col = -1;
            for (;;) {
                p[static_cast<size_t>(ay) * Framebuffer::W + ax] = colour;
                const int r = CELL_ROW_OF_Y.row[ay], cc = ax >> 3;  // CELL_W is 8
                if (r != cell_row || cc != cell_col) {
                    mark_graphics(r, cc);
                    cell_row = r;
                    cell_col = cc;
                }
                if (ax == bx && ay == by) break;
                const int e2 = 2 * err;
                if (e2 >= dy) { err += dy; ax += sx; }
                if (e2 <= dx) { err += dx; ay += sy; }
            }
        } else {
            for (;;) {
                plot(ax, ay, c);
                if (ax == bx && ay == by) break;
                const int e2 = 2 * err;
                if (e2 >= dy) { err += dy; ax += sx; }
                if (e2 <= dx) { err += dx; ay += sy; }
            }
        }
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
    const auto width = static_cast<size_t>(xb - xa + 1);
    if (width == Framebuffer::W) {
        // Whole rows, as the band of the wave is cleared: one run of bytes.
        std::memset(p.data() + static_cast<size_t>(ya) * Framebuffer::W, c & 15, width * static_cast<size_t>(yb - ya + 1));
    } else {
        for (int y = ya; y <= yb; ++y) std::memset(p.data() + static_cast<size_t>(y) * Framebuffer::W + xa, c & 15, width);
    }
    touch_pixel_cells(xa, ya, xb, yb);
}

}  // namespace tarnu
