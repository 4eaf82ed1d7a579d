// A small terminal for the tests: it carries out the escape codes that the
// terminal presenter sends (cursor position, erase, colours, cursor shown or
// hidden, sixel images) on a grid of characters, so that tests can say what
// a user would see.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu::test {

class TermEmulator {
public:
    struct Cell {
        char32_t ch = U' ';
        int fg = -1;  // ANSI colour number (0..15) it was written in, -1 never written
        int bg = -1;
    };
    struct Image {
        int row = 0, col = 0;  // where it was drawn, 1-based
        int width = 0, height = 0;
        std::vector<int> colours;  // colour register of every pixel, -1 unpainted
        std::array<std::array<int, 3>, 256> registers{};
    };

    TermEmulator(int rows = 25, int cols = 80) : rows_(rows), cols_(cols), grid_(rows * cols) {}

    void feed(std::string_view bytes) {
        for (char c : bytes) byte(static_cast<unsigned char>(c));
    }

    const Cell& at(int row, int col) const { return grid_[static_cast<size_t>((row - 1) * cols_ + col - 1)]; }
    // The row's characters as UTF-8, trailing blanks dropped.
    std::string row_text(int row) const {
        std::string s;
        for (int c = 1; c <= cols_; ++c) utf8(at(row, c).ch, s);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    bool cursor_visible() const { return cursor_visible_; }
    int clears() const { return clears_; }
    const std::vector<Image>& images() const { return images_; }
    int max_row_written() const { return max_row_; }
    int max_col_written() const { return max_col_; }
    int max_row_addressed() const { return max_addressed_row_; }
    int max_col_addressed() const { return max_addressed_col_; }

    static void utf8(char32_t c, std::string& out) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

private:
    enum class State { Ground, Esc, Csi, Dcs, DcsEsc };

    void byte(unsigned char b) {
        switch (state_) {
            case State::Ground:
                ground(b);
                return;
            case State::Esc:
                if (b == '[') {
                    state_ = State::Csi;
                    params_.clear();
                } else if (b == 'P') {
                    state_ = State::Dcs;
                    dcs_.clear();
                } else {
                    state_ = State::Ground;  // ESC \ outside a string and the like
                }
                return;
            case State::Csi:
                if (b >= 0x40 && b <= 0x7E) {
                    csi(static_cast<char>(b));
                    state_ = State::Ground;
                } else if (b == 0x18) {
                    state_ = State::Ground;
                } else {
                    params_.push_back(static_cast<char>(b));
                }
                return;
            case State::Dcs:
                if (b == 0x1B) state_ = State::DcsEsc;
                else if (b == 0x18) state_ = State::Ground;
                else dcs_.push_back(static_cast<char>(b));
                return;
            case State::DcsEsc:
                if (b == '\\') sixel(dcs_);
                state_ = State::Ground;
                return;
        }
    }

    void ground(unsigned char b) {
        if (utf8_left_ > 0 && (b & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (b & 0x3F);
            if (--utf8_left_ == 0) put(code_);
            return;
        }
        utf8_left_ = 0;
        if (b == 0x1B) {
            state_ = State::Esc;
        } else if (b == '\r') {
            col_ = 1;
        } else if (b == '\n') {
            if (row_ < rows_) ++row_;
            else scroll();
        } else if (b >= 0xE0) {
            code_ = b & 0x0F;
            utf8_left_ = 2;
        } else if (b >= 0xC0) {
            code_ = b & 0x1F;
            utf8_left_ = 1;
        } else if (b >= 0x20 && b < 0x7F) {
            put(b);
        }
    }

    void put(char32_t c) {
        if (col_ > cols_) {  // the wrap waiting after the last column
            col_ = 1;
            if (row_ < rows_) ++row_;
            else scroll();
        }
        Cell& cell = grid_[static_cast<size_t>((row_ - 1) * cols_ + col_ - 1)];
        cell = {c, fg_, bg_};
        max_row_ = std::max(max_row_, row_);
        max_col_ = std::max(max_col_, col_);
        ++col_;
    }

    void scroll() {
        grid_.erase(grid_.begin(), grid_.begin() + cols_);
        grid_.resize(static_cast<size_t>(rows_ * cols_));
    }

    std::vector<int> numbers() const {
        std::vector<int> out;
        int v = 0;
        bool any = false;
        for (char c : params_) {
            if (c >= '0' && c <= '9') {
                v = v * 10 + (c - '0');
                any = true;
            } else if (c == ';') {
                out.push_back(any ? v : 0);
                v = 0;
                any = false;
            }
        }
        out.push_back(any ? v : 0);
        return out;
    }

    void csi(char final) {
        const std::vector<int> n = numbers();
        if (final == 'H') {
            max_addressed_row_ = std::max(max_addressed_row_, n.size() > 0 ? n[0] : 1);
            max_addressed_col_ = std::max(max_addressed_col_, n.size() > 1 ? n[1] : 1);
            row_ = std::clamp(n.size() > 0 && n[0] > 0 ? n[0] : 1, 1, rows_);
            col_ = std::clamp(n.size() > 1 && n[1] > 0 ? n[1] : 1, 1, cols_);
        } else if (final == 'J') {
            const size_t from = n[0] == 2 ? 0 : static_cast<size_t>((row_ - 1) * cols_ + col_ - 1);
            for (size_t i = from; i < grid_.size(); ++i) grid_[i] = Cell{};
            if (n[0] == 2) {
                ++clears_;
                images_.clear();
            }
        } else if (final == 'm') {
            for (int v : n) {
                if (v == 0) fg_ = bg_ = -1;
                else if (v >= 30 && v <= 37) fg_ = v - 30;
                else if (v >= 90 && v <= 97) fg_ = v - 90 + 8;
                else if (v >= 40 && v <= 47) bg_ = v - 40;
            }
        } else if ((final == 'h' || final == 'l') && params_ == "?25") {
            cursor_visible_ = final == 'h';
        }
    }

    // Sixel: "P1;P2;P3q, raster attributes, colour definitions #n;2;r;g;b,
    // colour selection #n, repeats !n, $ back to the band's start, - next band.
    void sixel(const std::string& s) {
        Image img;
        img.row = row_;
        img.col = col_;
        size_t i = s.find('q');
        if (i == std::string::npos) return;
        ++i;
        auto number = [&]() {
            int v = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
            return v;
        };
        if (i < s.size() && s[i] == '"') {
            ++i;
            number();
            ++i;
            number();
            ++i;
            img.width = number();
            ++i;
            img.height = number();
        }
        img.colours.assign(static_cast<size_t>(img.width * img.height), -1);
        int colour = 0, x = 0, band = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '#') {
                ++i;
                const int reg = number();
                if (i < s.size() && s[i] == ';') {
                    ++i;
                    number();  // colour space 2: per cent
                    std::array<int, 3> rgb{};
                    for (int k = 0; k < 3; ++k) {
                        ++i;
                        rgb[static_cast<size_t>(k)] = number();
                    }
                    img.registers[static_cast<size_t>(reg)] = rgb;
                } else {
                    colour = reg;
                }
            } else if (c == '!') {
                ++i;
                const int count = number();
                paint(img, s[i++], count, colour, x, band);
            } else if (c == '$') {
                x = 0;
                ++i;
            } else if (c == '-') {
                x = 0;
                ++band;
                ++i;
            } else if (c >= 63 && c <= 126) {
                paint(img, c, 1, colour, x, band);
                ++i;
            } else {
                ++i;
            }
        }
        images_.push_back(std::move(img));
    }

    static void paint(Image& img, char c, int count, int colour, int& x, int band) {
        const int bits = c - 63;
        for (int k = 0; k < count; ++k, ++x)
            for (int b = 0; b < 6; ++b)
                if ((bits >> b) & 1) {
                    const int y = band * 6 + b;
                    if (x < img.width && y < img.height) img.colours[static_cast<size_t>(y * img.width + x)] = colour;
                }
    }

    int rows_, cols_;
    std::vector<Cell> grid_;
    State state_ = State::Ground;
    std::string params_, dcs_;
    int row_ = 1, col_ = 1, fg_ = -1, bg_ = -1;
    int utf8_left_ = 0;
    char32_t code_ = 0;
    bool cursor_visible_ = true;
    int clears_ = 0;
    std::vector<Image> images_;
    int max_row_ = 0, max_col_ = 0;
    int max_addressed_row_ = 0, max_addressed_col_ = 0;
};

}  // namespace tarnu::test
