// The screen in memory: an 80 x 25 text grid and, when the wave is displayed,
// a 640 x 350 framebuffer in the 16 console colours that carries the same grid
// in cells of 8 x 14 pixels. Every way of showing the console (terminal, plain
// text, tests) reads this one model.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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
    void erase_back();  // moves back one cell and blanks it (line editing)

    int row() const { return row_; }
    int col() const { return col_ > COLS ? COLS : col_; }
    int colour() const { return colour_; }
    const Cell& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
    std::string_view row_text(int row) const;  // the characters of a row

    // Graphics operations (used only while the graphics screen is on).
    void set_graphics(bool on);  // switching clears the screen
    bool graphics() const { return graphics_; }
    void pset(double x, double y, int c);
    void pset(double x, double y) { pset(x, y, colour_); }
    void line(double x1, double y1, double x2, double y2, int c);
    void line_to(double x, double y, int c);
    void box(double x1, double y1, double x2, double y2, int c);
    void fill_box(double x1, double y1, double x2, double y2, int c);
    int point_x() const { return px_; }
    int point_y() const { return py_; }
    const Framebuffer& frame() const { return fb_; }

    // Change counters, so that a presenter redraws only what changed.
    uint64_t text_version() const { return text_version_; }
    uint64_t pixel_version() const { return pixel_version_; }

private:
    void paint_cell(int row, int col);
    size_t unchanged_run(const char* text, size_t from, size_t n) const;
    void print_in_row(const char* text, size_t n);
    void touch_pixel_cells(int x1, int y1, int x2, int y2);
    void plot(int x, int y, int c);
    void plot_on_screen(int x, int y, uint8_t colour);
    void mark_graphics(int row0, int col0);  // 0-based row and column
    void vertical_line(int x, int y1, int y2, uint8_t colour);
    void horizontal_line(int y, int x1, int x2, uint8_t colour);
    void scroll();

    std::array<std::array<Cell, COLS>, ROWS> cells_{};
    std::array<std::array<char, COLS>, ROWS> chars_{};
    // Colour and text flag of every cell, one byte each (TEXT_BIT | fg), so
    // that a print can skip cells that already hold its text eight at a time.
    static constexpr uint8_t TEXT_BIT = 0x80;
    std::array<std::array<uint8_t, COLS>, ROWS> attrs_{};
    int row_ = 1, col_ = 1;
    uint8_t colour_ = 7;
    bool graphics_ = false;
    Framebuffer fb_;
    int px_ = 0, py_ = 0;
    uint64_t text_version_ = 0, pixel_version_ = 0;
};

// Rounds a computed coordinate to the nearest pixel (ties to even).
int to_pixel(double v);

}  // namespace tarnu
