#include "display/sixel.hpp"

#include <array>
#include <cstdint>

#include "display/palette.hpp"

namespace tarnu {

namespace {
void append_int(int v, std::string& out) { out += std::to_string(v); }

// Sixel colours are given in per cent.
int percent(uint8_t v) { return (v * 100 + 127) / 255; }

// One run of equal sixel characters, with the repeat introducer when that
// is shorter.
void append_run(char ch, int n, std::string& out) {
    if (n >= 4) {
        out.push_back('!');
        append_int(n, out);
        out.push_back(ch);
    } else {
        out.append(static_cast<size_t>(n), ch);
    }
}
}  // namespace

void append_sixel(const Framebuffer& frame, int y0, int y1, std::string& out) {
    constexpr int W = Framebuffer::W;
    const int height = y1 - y0 + 1;
    out += "\x1bP0;1;0q\"1;1;";
    append_int(W, out);
    out.push_back(';');
    append_int(height, out);
    for (size_t c = 0; c < PALETTE.size(); ++c) {
        out.push_back('#');
        append_int(static_cast<int>(c), out);
        out += ";2;";
        append_int(percent(PALETTE[c].r), out);
        out.push_back(';');
        append_int(percent(PALETTE[c].g), out);
        out.push_back(';');
        append_int(percent(PALETTE[c].b), out);
    }
    // Each band of six pixel rows: for every colour in it, one pass over
    // the columns with the rows that hold the colour as the bits.
    std::array<std::array<uint8_t, W>, 16> bits{};
    for (int top = y0; top <= y1; top += 6) {
        for (auto& b : bits) b.fill(0);
        uint16_t present = 0;
        for (int k = 0; k < 6 && top + k <= y1; ++k) {
            for (int x = 0; x < W; ++x) {
                const uint8_t c = frame.at(x, top + k) & 15;
                bits[c][x] |= static_cast<uint8_t>(1 << k);
                present |= static_cast<uint16_t>(1 << c);
            }
        }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!(present & (1 << c))) continue;
            if (!first) out.push_back('$');
            first = false;
            out.push_back('#');
            append_int(c, out);
            const auto& row = bits[static_cast<size_t>(c)];
            int x = 0;
            // Trailing empty columns need not be sent.
            int end = W;
            while (end > 0 && row[static_cast<size_t>(end - 1)] == 0) --end;
            while (x < end) {
                int n = 1;
                while (x + n < end && row[static_cast<size_t>(x + n)] == row[static_cast<size_t>(x)]) ++n;
                append_run(static_cast<char>(63 + row[static_cast<size_t>(x)]), n, out);
                x += n;
            }
        }
        if (top + 6 <= y1) out.push_back('-');
    }
    out += "\x1b\\";
}

bool reports_sixel(std::string_view reply) {
    const size_t start = reply.find("\x1b[?");
    if (start == std::string_view::npos) return false;
    const size_t end = reply.find('c', start);
    if (end == std::string_view::npos) return false;
    const std::string_view params = reply.substr(start + 3, end - start - 3);
    // The first number is the terminal's class; the attributes follow.
    size_t pos = params.find(';');
    while (pos != std::string_view::npos) {
        const size_t next = params.find(';', pos + 1);
        const std::string_view p = params.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
        if (p == "4") return true;
        pos = next;
    }
    return false;
}

}  // namespace tarnu
