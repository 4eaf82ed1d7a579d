#include "display/screen.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/font.hpp"

namespace tarnu {

namespace {
constexpr int W = Framebuffer::W;
constexpr int H = Framebuffer::H;
}  // namespace

int to_pixel_slow(double v) {
    if (v >= -1e6 && v <= 1e6) return static_cast<int>(std::nearbyint(v));
    return v > 0 ? 1000000 : -1000000;
}

Screen::Screen() { clear(); }

void Screen::clear() {
    for (auto& r : cells_) r.fill(Cell{});
    for (auto& r : chars_) r.fill(' ');
    for (auto& r : attrs_) r.fill(7);
    for (auto& r : glyph_op_) r.fill(-1);
    for (auto& r : unpainted_) r.fill(false);
    unpainted_count_ = 0;
    // After a clear every cell must be painted by the next text printed on it,
    // so that its `text` flag is set.
    row_drawn_.fill(++stamp_);
    count_ = 0;
    points_used_ = 0;
    sealed_points_ = 0;
    poly_grown_ = false;
    flushed_at_ = stamp_;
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

const Cell& Screen::cell(int row, int col) const {
    if (count_ > 0 || unpainted_count_ > 0) flush();
    return cells_[row - 1][col - 1];
}

std::string_view Screen::row_text(int row) const {
    return std::string_view(chars_[row - 1].data(), COLS);
}

const Framebuffer& Screen::frame() const {
    if (count_ > 0 || unpainted_count_ > 0) flush();
    return fb_;
}

void Screen::scroll() {
    if (graphics_) flush();
    for (int r = 0; r + 1 < ROWS; ++r) {
        cells_[r] = cells_[r + 1];
        chars_[r] = chars_[r + 1];
        attrs_[r] = attrs_[r + 1];
        row_synced_[r] = row_synced_[r + 1];
        cell_painted_[r] = cell_painted_[r + 1];
        row_drawn_[r] = row_drawn_[r + 1];
    }
    cells_[ROWS - 1].fill(Cell{});
    chars_[ROWS - 1].fill(' ');
    attrs_[ROWS - 1].fill(7);
    row_drawn_[ROWS - 1] = ++stamp_;
    if (graphics_) {
        auto& p = fb_.pixels();
        const size_t band = static_cast<size_t>(CELL_H) * W;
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

void Screen::put_char(char ch) { print(std::string_view(&ch, 1), false); }

void Screen::print_aside(int row, int col, std::string_view text, int colour) {
    const int r = row_, c = col_;
    const uint8_t fg = colour_;
    locate(row, col);
    color(colour);
    print(text.substr(0, static_cast<size_t>(COLS - col_ + 1)), false);
    row_ = r;
    col_ = c;
    colour_ = fg;
}

// On the graphics screen a cell drawn over since it was painted no longer
// shows its character as painted; the marks are brought up to date for a
// row only when text is printed on it.
void Screen::sync_row(int r) {
    if (row_synced_[r] == row_drawn_[r]) return;
    for (int k = 0; k < COLS; ++k)
        if (cell_painted_[r][k] < row_drawn_[r]) attrs_[r][k] &= static_cast<uint8_t>(~SHOWN);
    row_synced_[r] = row_drawn_[r];
}

// How many of the n characters from cell k of row r on the cells already
// show, in the current colour, as painted and not drawn over since. The
// status lines are printed again after every bit with most characters
// unchanged: they are compared eight at a time.
size_t Screen::unchanged_run(int r, int k, const char* text, size_t n) const {
    const char* have = chars_[r].data() + k;
    const uint8_t* attr = attrs_[r].data() + k;
    const uint8_t want = SHOWN | colour_;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t want8 = 0x0101010101010101ULL * want;
        for (; i + 8 <= n; i += 8) {
            uint64_t a, b, c;
            std::memcpy(&a, have + i, 8);
            std::memcpy(&b, text + i, 8);
            std::memcpy(&c, attr + i, 8);
            const uint64_t diff = (a ^ b) | (c ^ want8);
            if (diff != 0) return i + static_cast<size_t>(std::countr_zero(diff)) / 8;
        }
    }
    while (i < n && have[i] == text[i] && attr[i] == want) ++i;
    return i;
}

void Screen::write_cell(int r, int k, char ch) {
    Cell& c = cells_[r][k];
    c.ch = ch;
    c.fg = colour_;
    chars_[r][k] = ch;
    attrs_[r][k] = SHOWN | colour_;
    if (graphics_) paint_cell(r + 1, k + 1);
    else c.text = true;
    ++text_version_;
}

void Screen::print(std::string_view text, bool end) {
    if (graphics_) seal();
    while (!text.empty()) {
        if (col_ > COLS) end_line();
        const size_t n = std::min(static_cast<size_t>(COLS - col_ + 1), text.size());
        const int r = row_ - 1, k = col_ - 1;
        if (graphics_) sync_row(r);
        size_t i = 0;
        for (;;) {
            i += unchanged_run(r, k + static_cast<int>(i), text.data() + i, n - i);
            if (i >= n) break;
            write_cell(r, k + static_cast<int>(i), text[i]);
            ++i;
        }
        col_ += static_cast<int>(n);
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
    write_cell(row_ - 1, col_ - 1, ' ');
}

void Screen::set_graphics(bool on) {
    graphics_ = on;
    fb_.clear();
    clear();
}

// ---- Recording operations ----

// A line that does not go on with the last polyline starts a new one.
void Screen::record_new_line(int x1, int y1, int x2, int y2, uint8_t c) {
    if (!(on_screen(x1, y1) && on_screen(x2, y2))) {
        record_far_line(x1, y1, x2, y2, c);
        return;
    }
    seal();
    if (points_used_ + 2 > MAX_POINTS) flush();
    touch_rows(y1, y2);
    const auto first = static_cast<uint16_t>(points_used_);
    points_[points_used_++] = point(x1, y1);
    points_[points_used_++] = point(x2, y2);
    sealed_points_ = points_used_;
    push({POLY, c, static_cast<int16_t>(std::min(x1, x2)), static_cast<int16_t>(std::min(y1, y2)),
          static_cast<int16_t>(std::max(x1, x2)), static_cast<int16_t>(std::max(y1, y2)), first, 2});
}

// A line with an end off the screen does not pack: it is drawn at once, after
// everything pending. It never happens in the program's own drawing.
void Screen::record_far_line(int x1, int y1, int x2, int y2, uint8_t c) {
    flush();
    draw_line(x1, y1, x2, y2, c);
    touch_rows(std::clamp(y1, 0, H - 1), std::clamp(y2, 0, H - 1));
}

// An opaque operation is about to cover the box: everything pending that lies
// wholly inside it would be painted over unseen.
void Screen::drop_covered(int bx1, int by1, int bx2, int by2) {
    seal();
    size_t out = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Op& op = pending_[i];
        int x1 = op.x1, y1 = op.y1, x2 = op.x2, y2 = op.y2;
        if (op.kind == GLYPH) {
            x1 = op.x1 * CELL_W;
            y1 = op.y1 * CELL_H;
            x2 = x1 + CELL_W - 1;
            y2 = y1 + CELL_H - 1;
        }
        const bool hidden = op.kind == DEAD || (x1 >= bx1 && x2 <= bx2 && y1 >= by1 && y2 <= by2);
        if (op.kind == GLYPH) {
            int16_t& last = glyph_op_[op.y1][op.x1];
            if (last == static_cast<int16_t>(i)) last = hidden ? -1 : static_cast<int16_t>(out);
        }
        if (!hidden) pending_[out++] = op;
    }
    count_ = out;
    // The points of polylines dropped at the end are free again.
    size_t used = 0;
    for (size_t i = count_; i-- > 0;) {
        if (pending_[i].kind == POLY) {
            used = size_t{pending_[i].first} + pending_[i].count;
            break;
        }
    }
    points_used_ = used;
    sealed_points_ = used;
}

void Screen::paint_cell(int row, int col) {
    const int r = row - 1, k = col - 1;
    const Cell& c = cells_[r][k];
    ++pixel_version_;
    // A cell painted again hides its earlier painting completely.
    int16_t& last = glyph_op_[r][k];
    if (last >= 0) {
        pending_[static_cast<size_t>(last)].kind = DEAD;
        last = -1;
    }
    seal();
    cell_painted_[r][k] = ++stamp_;
    // Nothing pending touches the row (the text rows above the band, nearly
    // always): the painting commutes with everything pending and is done now.
    // It is painted with the cell's character when the framebuffer is next
    // looked at, before everything recorded after it.
    if (row_drawn_[r] <= flushed_at_) {
        if (!unpainted_[r][k]) {
            unpainted_[r][k] = true;
            unpainted_list_[unpainted_count_++] = static_cast<uint16_t>(r * COLS + k);
        }
        return;
    }
    const auto at = static_cast<int16_t>(count_);
    push({GLYPH, c.fg, static_cast<int16_t>(k), static_cast<int16_t>(r),
          static_cast<int16_t>(static_cast<unsigned char>(c.ch)), 0, 0, 0});
    // push may have drawn everything pending, this painting included.
    if (count_ > 0) last = at;
}

void Screen::box(double x1, double y1, double x2, double y2, int c) {
    line(x1, y1, x2, y1, c);
    line(x2, y1, x2, y2, c);
    line(x2, y2, x1, y2, c);
    line(x1, y2, x1, y1, c);
    px_ = to_pixel(x2);
    py_ = to_pixel(y2);
}

void Screen::fill_box(double x1, double y1, double x2, double y2, int c) {
    const int ax = to_pixel(x1), ay = to_pixel(y1);
    px_ = to_pixel(x2);
    py_ = to_pixel(y2);
    if (!graphics_) return;
    ++pixel_version_;
    const int xa = std::max(std::min(ax, px_), 0), xb = std::min(std::max(ax, px_), W - 1);
    const int ya = std::max(std::min(ay, py_), 0), yb = std::min(std::max(ay, py_), H - 1);
    if (xa > xb || ya > yb) return;
    drop_covered(xa, ya, xb, yb);
    touch_rows(ya, yb);
    push({FILL, static_cast<uint8_t>(c & 15), static_cast<int16_t>(xa), static_cast<int16_t>(ya),
          static_cast<int16_t>(xb), static_cast<int16_t>(yb), 0, 0});
}

// ---- Drawing into the framebuffer ----

void Screen::flush() const {
    seal();
    for (size_t i = 0; i < unpainted_count_; ++i) {
        const int r = unpainted_list_[i] / COLS, k = unpainted_list_[i] % COLS;
        draw_glyph(r, k, static_cast<unsigned char>(cells_[r][k].ch), cells_[r][k].fg);
        unpainted_[r][k] = false;
    }
    unpainted_count_ = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Op& op = pending_[i];
        draw(op);
        if (op.kind == GLYPH) glyph_op_[op.y1][op.x1] = -1;
    }
    count_ = 0;
    points_used_ = 0;
    sealed_points_ = 0;
    flushed_at_ = stamp_;
}

void Screen::draw(const Op& op) const {
    switch (op.kind) {
        case DEAD:
            return;
        case PIXEL:
            plot(op.x1, op.y1, op.colour);
            return;
        case POLY:
            for (size_t i = op.first; i + 1 < size_t{op.first} + op.count; ++i) {
                const uint32_t a = points_[i], b = points_[i + 1];
                draw_line(a & 1023, a >> 10, b & 1023, b >> 10, op.colour);
            }
            return;
        case GLYPH:
            draw_glyph(op.y1, op.x1, static_cast<unsigned char>(op.x2), op.colour);
            return;
        case FILL:
            break;
    }
    auto& p = fb_.pixels();
    for (int y = op.y1; y <= op.y2; ++y) std::fill(p.begin() + y * W + op.x1, p.begin() + y * W + op.x2 + 1, op.colour);
    for (int row = op.y1 / CELL_H; row <= op.y2 / CELL_H; ++row)
        for (int col = op.x1 / CELL_W; col <= op.x2 / CELL_W; ++col) cells_[row][col].text = false;
}

// Bresenham: every pixel from the first point to the second, both included.
void Screen::draw_line(int ax, int ay, int bx, int by, uint8_t c) const {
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
}

// The glyph in the foreground colour, the rest of the cell black: each glyph
// row becomes the eight pixel bytes at once.
void Screen::draw_glyph(int row, int col, unsigned char ch, uint8_t c) const {
    static const std::array<uint64_t, 256> spread = [] {
        std::array<uint64_t, 256> t{};
        for (unsigned bits = 0; bits < 256; ++bits) {
            uint8_t px[8];
            for (unsigned dx = 0; dx < 8; ++dx) px[dx] = ((bits >> (7 - dx)) & 1) ? 0xFF : 0;
            std::memcpy(&t[bits], px, sizeof px);
        }
        return t;
    }();
    const uint64_t colour = uint64_t{c} * 0x0101010101010101ULL;
    const uint8_t* g = glyph8x14(ch);
    uint8_t* p = &fb_.pixels()[static_cast<size_t>(row * CELL_H) * W + static_cast<size_t>(col * CELL_W)];
    for (int dy = 0; dy < CELL_H; ++dy, p += W) {
        const uint64_t v = spread[g[dy]] & colour;
        std::memcpy(p, &v, sizeof v);
    }
    cells_[row][col].text = true;
}

}  // namespace tarnu
