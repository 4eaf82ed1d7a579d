// The screen in memory: an 80 x 25 text grid and, when the wave is displayed,
// a 640 x 350 framebuffer in the 16 console colours that carries the same grid
// in cells of 8 x 14 pixels. Every way of showing the console (terminal, plain
// text, PNG, tests) reads this one model.
//
// Graphics operations are recorded and drawn into the framebuffer only when
// someone looks at it. The trace draws a line for every sample and the band
// is cleared every 639 samples, while a terminal looks a few dozen times a
// second: an operation whose whole area a later opaque operation (a filled
// box, a painted text cell) covers is dropped unseen, so most sweeps are
// never drawn at all. The result is the same, pixel for pixel, as drawing
// every operation at once.
#pragma once

#include <array>
#include <utility>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnu {

struct Cell {
    char ch = ' ';
    uint8_t fg = 7;
    bool text = false;  // last painted by text (true) or by graphics (false)
};

class Framebuffer {
public:
    static constexpr int W = 640;
    static constexpr int H = 350;

    uint8_t at(int x, int y) const { return px_[static_cast<size_t>(y) * W + x]; }
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && x < W && y >= 0 && y < H) px_[static_cast<size_t>(y) * W + x] = c;
    }
    void clear() { px_.fill(0); }
    const std::array<uint8_t, W * H>& pixels() const { return px_; }
    std::array<uint8_t, W * H>& pixels() { return px_; }

private:
    std::array<uint8_t, W * H> px_{};
};

class Screen {
public:
    static constexpr int ROWS = 25;
    static constexpr int COLS = 80;
    static constexpr int CELL_W = 8;
    static constexpr int CELL_H = 14;

    Screen();

    // Text operations. Rows and columns count from 1; 0 leaves one unchanged.
    void clear();
    void locate(int row, int col);
    void color(int c) { colour_ = static_cast<uint8_t>(c & 15); }
    void print(std::string_view text, bool end_line);
    void end_line();
    void put_char(char ch);
    // Prints `text` at the row and column in the colour, leaving the cursor
    // and the current colour as they were: for what the presenter shows
    // beside the program's own text (the text must fit on the row).
    void print_aside(int row, int col, std::string_view text, int colour);
    void erase_back();  // moves back one cell and blanks it (line editing)

    int row() const { return row_; }
    int col() const { return col_ > COLS ? COLS : col_; }
    int colour() const { return colour_; }
    // The cell as it stands; its `text` flag is exact once pending graphics
    // are drawn, which this does.
    const Cell& cell(int row, int col) const;
    std::string_view row_text(int row) const;  // the characters of a row

    // Graphics operations (used only while the graphics screen is on).
    void set_graphics(bool on);  // switching clears the screen
    bool graphics() const { return graphics_; }
    void pset(double x, double y, int c);
    void pset(double x, double y) { pset(x, y, colour_); }
    void line(double x1, double y1, double x2, double y2, int c);
    void line_to(double x, double y, int c);
    // The same with whole pixel coordinates, for the trace.
    void pset_at(int x, int y, int c);
    void line_to_at(int x, int y, int c);
    void box(double x1, double y1, double x2, double y2, int c);
    void fill_box(double x1, double y1, double x2, double y2, int c);
    int point_x() const { return px_; }
    int point_y() const { return py_; }
    // The framebuffer with every operation so far drawn.
    const Framebuffer& frame() const;

    // Change counters, so that a presenter redraws only what changed.
    uint64_t text_version() const { return text_version_; }
    uint64_t pixel_version() const { return pixel_version_; }

private:
    // A pending operation. A polyline holds points in points_: its first
    // point and then the end of every segment; a line is a polyline of one
    // segment, and each line that goes on from where the last one ended, in
    // its colour, adds a point to it (the trace adds one per sample).
    enum Kind : uint8_t { DEAD, PIXEL, POLY, FILL, GLYPH };
    struct Op {
        Kind kind;
        uint8_t colour;
        int16_t x1, y1, x2, y2;  // bounding box; GLYPH: column, row, character
        uint16_t first, count;   // POLY: its points
    };
    static constexpr size_t MAX_PENDING = 8192;
    static constexpr size_t MAX_POINTS = 16384;
    static uint32_t point(int x, int y) { return static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 10); }
    static bool on_screen(int x, int y) {
        return static_cast<unsigned>(x) < static_cast<unsigned>(Framebuffer::W) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(Framebuffer::H);
    }

    void push(const Op& op) {
        seal();
        pending_[count_++] = op;
        if (count_ == MAX_PENDING) flush();
    }
    void touch_rows(int y1, int y2) const;
    void seal() const;
    bool extends_last(uint8_t colour, uint32_t from) const;
    void record_line(int x1, int y1, int x2, int y2, uint8_t c);
    void record_new_line(int x1, int y1, int x2, int y2, uint8_t c);
    void record_far_line(int x1, int y1, int x2, int y2, uint8_t c);
    void drop_covered(int x1, int y1, int x2, int y2);
    void paint_cell(int row, int col);
    size_t unchanged_run(int r, int k, const char* text, size_t n) const;
    void write_cell(int r, int k, char ch);
    void sync_row(int r);
    void flush() const;
    void draw(const Op& op) const;
    void draw_line(int ax, int ay, int bx, int by, uint8_t c) const;
    void draw_glyph(int row, int col, unsigned char ch, uint8_t c) const;
    void plot(int x, int y, uint8_t c) const {
        if (!on_screen(x, y)) return;
        fb_.pixels()[static_cast<size_t>(y) * Framebuffer::W + x] = c;
        cells_[y / CELL_H][x / CELL_W].text = false;
    }
    void scroll();

    // The cells' `text` flags follow the drawing of pending operations.
    mutable std::array<std::array<Cell, COLS>, ROWS> cells_{};
    std::array<std::array<char, COLS>, ROWS> chars_{};
    // Colour of every cell with SHOWN when it shows its character as painted
    // (on the graphics screen, drawing over it is counted separately), one
    // byte each so that a print compares eight cells at once.
    static constexpr uint8_t SHOWN = 0x80;
    std::array<std::array<uint8_t, COLS>, ROWS> attrs_{};
    int row_ = 1, col_ = 1;
    uint8_t colour_ = 7;
    bool graphics_ = false;
    int px_ = 0, py_ = 0;
    uint64_t text_version_ = 0, pixel_version_ = 0;

    // Operations not yet drawn, oldest first, and the polylines' points.
    mutable std::array<Op, MAX_PENDING> pending_{};
    mutable size_t count_ = 0;
    mutable std::array<uint32_t, MAX_POINTS> points_{};
    mutable size_t points_used_ = 0;
    mutable Framebuffer fb_;
    // Index in pending_ of the last painting of each cell, or -1.
    mutable std::array<std::array<int16_t, COLS>, ROWS> glyph_op_{};
    // Whether graphics may have been drawn over a cell since it was last
    // painted, so that printing its character again must paint it: stamps
    // of the last drawing on each text row and of each cell's painting. The
    // last polyline's growth is stamped only when it is looked at (seal).
    mutable uint64_t stamp_ = 1;
    mutable std::array<uint64_t, ROWS> row_drawn_{};
    std::array<std::array<uint64_t, COLS>, ROWS> cell_painted_{};
    mutable bool poly_grown_ = false;
    mutable size_t sealed_points_ = 0;
    // The stamp when nothing was pending last: a row drawn on no later has
    // nothing pending on it.
    mutable uint64_t flushed_at_ = 0;
    std::array<uint64_t, ROWS> row_synced_{};  // row_drawn_ when SHOWN marks were last brought up to date
    // Cells painted while nothing pending touched their row, to be painted
    // with their character before the pending operations are drawn.
    mutable std::array<std::array<bool, COLS>, ROWS> unpainted_{};
    mutable std::array<uint16_t, ROWS * COLS> unpainted_list_{};
    mutable size_t unpainted_count_ = 0;
};

// Rounds a computed coordinate to the nearest pixel (ties to even).
int to_pixel_slow(double v);
inline int to_pixel(double v) {
    // Coordinates are nearly always whole numbers already.
    if (v >= -1e6 && v <= 1e6) {
        const int i = static_cast<int>(v);
        if (i == v) return i;
    }
    return to_pixel_slow(v);
}

// The trace draws a line and a pixel for every sample: these stay inline.
inline void Screen::line(double x1, double y1, double x2, double y2, int c) {
    const int ax = to_pixel(x1), ay = to_pixel(y1);
    px_ = to_pixel(x2);
    py_ = to_pixel(y2);
    if (graphics_) record_line(ax, ay, px_, py_, static_cast<uint8_t>(c & 15));
}

inline void Screen::line_to(double x, double y, int c) {
    const int ax = px_, ay = py_;
    px_ = to_pixel(x);
    py_ = to_pixel(y);
    if (graphics_) record_line(ax, ay, px_, py_, static_cast<uint8_t>(c & 15));
}

inline void Screen::line_to_at(int x, int y, int c) {
    const int ax = px_, ay = py_;
    px_ = x;
    py_ = y;
    if (graphics_) record_line(ax, ay, px_, py_, static_cast<uint8_t>(c & 15));
}

inline void Screen::pset(double x, double y, int c) { pset_at(to_pixel(x), to_pixel(y), c); }

inline void Screen::touch_rows(int y1, int y2) const {
    if (y1 > y2) std::swap(y1, y2);
    ++stamp_;
    for (int r = y1 / CELL_H; r <= y2 / CELL_H; ++r) row_drawn_[r] = stamp_;
}

// The points added to the last polyline since it was last looked at are
// counted into its bounding box and the rows' drawing marks only when
// something needs them or another operation follows.
inline void Screen::seal() const {
    if (!poly_grown_) return;
    poly_grown_ = false;
    Op& last = pending_[count_ - 1];
    int x1 = last.x1, y1 = last.y1, x2 = last.x2, y2 = last.y2;
    for (size_t i = sealed_points_; i < points_used_; ++i) {
        const int x = static_cast<int>(points_[i] & 1023), y = static_cast<int>(points_[i] >> 10);
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    sealed_points_ = points_used_;
    last.x1 = static_cast<int16_t>(x1);
    last.y1 = static_cast<int16_t>(y1);
    last.x2 = static_cast<int16_t>(x2);
    last.y2 = static_cast<int16_t>(y2);
    touch_rows(y1, y2);
}

// Whether the last operation is a polyline in this colour that ends at the
// point, so that a line from there goes on with it.
inline bool Screen::extends_last(uint8_t colour, uint32_t from) const {
    if (count_ == 0) return false;
    const Op& last = pending_[count_ - 1];
    return last.kind == POLY && last.colour == colour && size_t{last.first} + last.count == points_used_ &&
           points_[points_used_ - 1] == from;
}

inline void Screen::record_line(int x1, int y1, int x2, int y2, uint8_t c) {
    ++pixel_version_;
    if (on_screen(x1, y1) && on_screen(x2, y2) && points_used_ < MAX_POINTS && extends_last(c, point(x1, y1)))
        [[likely]] {
        points_[points_used_++] = point(x2, y2);
        ++pending_[count_ - 1].count;
        poly_grown_ = true;
        return;
    }
    record_new_line(x1, y1, x2, y2, c);
}

inline void Screen::pset_at(int x, int y, int c) {
    px_ = x;
    py_ = y;
    if (!graphics_) return;
    ++pixel_version_;
    if (!on_screen(x, y)) return;
    const auto colour = static_cast<uint8_t>(c & 15);
    // The end point of the line just drawn, in its colour, is there already.
    if (extends_last(colour, point(x, y))) return;
    touch_rows(y, y);
    push({PIXEL, colour, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x),
          static_cast<int16_t>(y), 0, 0});
}

}  // namespace tarnu
