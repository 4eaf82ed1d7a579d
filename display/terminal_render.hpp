// What a terminal is sent to show the screen: escape codes for the cursor
// and the 16 colours, and for every cell that changed since the last frame
// its character (a graphics cell as a braille pattern). Pure: it only
// appends bytes to a string, so it is tested without a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "display/screen.hpp"

namespace tarnu {

class TerminalRenderer {
public:
    // The terminal's size in cells; what lies beyond it is not drawn.
    TerminalRenderer(int rows, int cols) { resize(rows, cols); }
    void resize(int rows, int cols);
    // Draws the graph band (rows 7 to 25 while the graphics screen is on) as
    // a sixel image rather than in braille cells.
    void set_sixel(bool on);

    // Appends what brings the terminal from the last frame to this screen;
    // the first frame clears the terminal and draws every cell.
    void frame(const Screen& s, std::string& out);
    // Appends what shows the cursor at the screen's cursor, or hides it.
    void cursor(const Screen& s, bool visible, std::string& out);
    // Appends what leaves the terminal as it normally is: colours reset,
    // cursor shown on the line below the last one drawn on.
    void leave(std::string& out) const { append_leave(last_row(), out); }
    static void append_leave(int last_row, std::string& out);
    // The last row with anything visible on it, 0 when none.
    int last_row() const;

    // The terminal's first row in the band drawn as a sixel image.
    static constexpr int SIXEL_ROW = 7;

private:
    struct Shown {
        char32_t code = 0;  // 0: unknown, draw it anew
        uint8_t fg = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown wanted(const Screen& s, int row, int col) const;
    void move(int row, int col, std::string& out);
    void colour(int fg, std::string& out);

    int rows_ = 25, cols_ = 80;
    bool sixel_ = false;
    bool cleared_ = false;
    bool graphics_shown_ = false;
    bool image_shown_ = false;
    uint64_t image_version_ = 0;
    std::array<std::array<Shown, Screen::COLS>, Screen::ROWS> shown_{};
    int at_row_ = -1, at_col_ = -1;  // the terminal's cursor, -1 unknown
    int fg_ = -1;                    // the terminal's foreground colour, -1 unknown
};

}  // namespace tarnu
