#include "capture/capture_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "archive/convert/map_picture.hpp"
#include "archive/convert/report.hpp"

namespace tarnu::capture {

namespace {

constexpr int BAR = 40;
constexpr int CELL_INDENT = 2;
constexpr int CELLS_PER_ROW = SCREEN_WIDTH - CELL_INDENT;

struct Painter {
    bool on;
    std::string operator()(const std::string& text, Rgb c) const {
        if (!on || text.empty()) return text;
        char esc[32];
        std::snprintf(esc, sizeof esc, "\x1b[38;2;%d;%d;%dm", c.r, c.g, c.b);
        return esc + text + "\x1b[0m";
    }
};

constexpr Rgb WAITING{0x9E, 0x9E, 0x9E};
constexpr Rgb GOOD{0x1B, 0x78, 0x37};
constexpr Rgb WARN{0xFF, 0x7F, 0x00};
constexpr Rgb LOUD{0xD7, 0x30, 0x27};

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t columns(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

// `s` cut to `width` columns, the cut shown by "...".
std::string fit(const std::string& s, size_t width) {
    if (columns(s) <= width) return s;
    std::string out;
    size_t cols = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!is_continuation(c) && ++cols > width - 3) break;
        out += s[i];
    }
    return out + "...";
}

// `s` broken into lines of at most `width` columns at spaces, the lines
// after the first indented by `indent`.
std::vector<std::string> wrap(const std::string& s, size_t width, const std::string& indent) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flush_word = [&] {
        if (word.empty()) return;
        const std::string lead = lines.empty() ? "" : indent;
        if (!line.empty() && columns(lead + line) + 1 + columns(word) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : s) {
        if (c == ' ') flush_word();
        else word += c;
    }
    flush_word();
    if (!line.empty() || lines.empty()) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = fit((i ? indent : "") + lines[i], width);
    return lines;
}

std::string clock(double seconds) {
    const auto s = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    char t[32];
    std::snprintf(t, sizeof t, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return t;
}

int bar_columns(double db) {
    const double share = (db - METER_FLOOR_DB) / -METER_FLOOR_DB;
    return std::clamp(static_cast<int>(std::lround(share * BAR)), 0, BAR);
}

std::string meter_line(int channel, const ChannelLevel& l, const Painter& paint) {
    const int rms = bar_columns(l.rms_db), peak = std::max(rms, bar_columns(l.peak_db));
    const Rgb colour = l.clipping ? LOUD : (l.too_low || l.dead) ? WARN : GOOD;
    const std::string bar = paint(std::string(static_cast<size_t>(rms), '#') + std::string(static_cast<size_t>(peak - rms), '='), colour) +
                            std::string(static_cast<size_t>(BAR - peak), ' ');
    char figures[64];
    std::snprintf(figures, sizeof figures, " peak %5.1f dB rms %5.1f dB", std::max(-99.9, l.peak_db),
                  std::max(-99.9, l.rms_db));
    std::string tag;
    if (l.clipping) tag = paint(" clips", LOUD);
    else if (l.dead) tag = paint(" dead", WARN);
    else if (l.too_low) tag = paint(" low", WARN);
    return "ch " + std::to_string(channel) + " [" + bar + "]" + figures + tag;
}

Rgb cell_colour(CellLevel level) {
    switch (level) {
        case CellLevel::waiting: return WAITING;
        case CellLevel::agree: return archive::level_colour(archive::Evidence::agree);
        case CellLevel::one_copy: return archive::level_colour(archive::Evidence::one_copy);
        case CellLevel::rebuilt: return archive::level_colour(archive::Evidence::rebuilt);
        case CellLevel::conflict: return archive::level_colour(archive::Evidence::conflict);
        case CellLevel::bad: return archive::level_colour(archive::Evidence::bad);
        case CellLevel::missing: return archive::missing_colour();
    }
    return WAITING;
}

constexpr CellLevel ALL_LEVELS[] = {CellLevel::agree,    CellLevel::one_copy, CellLevel::rebuilt, CellLevel::conflict,
                                    CellLevel::bad,      CellLevel::missing,  CellLevel::waiting};

void tape_lines(const TapeFileView& tape, const Painter& paint, std::vector<std::string>& out) {
    out.push_back(fit("reading " + tape.title, SCREEN_WIDTH));
    const size_t n = tape.records.size();
    const size_t rows = (n + CELLS_PER_ROW - 1) / CELLS_PER_ROW;
    const size_t first_row = rows > CELL_ROWS ? rows - CELL_ROWS : 0;
    if (first_row > 0)
        out.push_back("  records " + std::to_string(first_row * CELLS_PER_ROW + 1) + " to " + std::to_string(n) +
                      " of " + std::to_string(n) + ":");
    for (size_t row = first_row; row < rows; ++row) {
        std::string line(CELL_INDENT, ' ');
        const size_t end = std::min(n, (row + 1) * CELLS_PER_ROW);
        // Cells of one level in a row share one colour code.
        for (size_t i = row * CELLS_PER_ROW; i < end;) {
            size_t j = i;
            while (j < end && tape.records[j] == tape.records[i]) ++j;
            line += paint(std::string(j - i, cell_mark(tape.records[i])), cell_colour(tape.records[i]));
            i = j;
        }
        out.push_back(line);
    }
    std::string legend = " ";
    for (CellLevel l : ALL_LEVELS)
        legend += " " + paint(std::string(1, cell_mark(l)), cell_colour(l)) + " " + cell_name(l);
    out.push_back(legend);
}

}  // namespace

const char* cell_name(CellLevel level) {
    switch (level) {
        case CellLevel::waiting: return "waiting";
        case CellLevel::agree: return archive::level_name(archive::Evidence::agree);
        case CellLevel::one_copy: return archive::level_name(archive::Evidence::one_copy);
        case CellLevel::rebuilt: return archive::level_name(archive::Evidence::rebuilt);
        case CellLevel::conflict: return archive::level_name(archive::Evidence::conflict);
        case CellLevel::bad: return archive::level_name(archive::Evidence::bad);
        case CellLevel::missing: return "missing";
    }
    return "waiting";
}

char cell_mark(CellLevel level) {
    switch (level) {
        case CellLevel::waiting: return '.';
        case CellLevel::agree: return '#';
        case CellLevel::one_copy: return '+';
        case CellLevel::rebuilt: return 'r';
        case CellLevel::conflict: return '!';
        case CellLevel::bad: return 'x';
        case CellLevel::missing: return '?';
    }
    return '.';
}

std::string capture_screen(const CaptureView& view) {
    const Painter paint{view.colour};
    std::vector<std::string> lines;
    const std::string time = "capture " + clock(view.seconds) + "  into ";
    lines.push_back(time + fit(view.flac.empty() ? "(no file)" : view.flac, SCREEN_WIDTH - time.size()));
    lines.emplace_back();
    for (size_t c = 0; c < view.meters.size(); ++c) lines.push_back(meter_line(static_cast<int>(c + 1), view.meters[c], paint));
    lines.emplace_back();
    if (view.reading) tape_lines(view.tape, paint, lines);
    else lines.push_back("waiting for a tape file");
    lines.emplace_back();
    const size_t shown = std::min(view.written.size(), static_cast<size_t>(WRITTEN_SHOWN));
    lines.push_back(view.written.empty() ? "no file written yet"
                                         : "written (" + std::to_string(view.written.size()) + "):");
    if (shown < view.written.size())
        lines.push_back("  ... and " + std::to_string(view.written.size() - shown) + " before");
    for (size_t i = view.written.size() - shown; i < view.written.size(); ++i)
        lines.push_back(fit("  " + view.written[i], SCREEN_WIDTH));
    if (!view.advice.empty()) lines.emplace_back();
    for (const std::string& a : view.advice)
        for (const std::string& l : wrap("! " + a, SCREEN_WIDTH, "  ")) lines.push_back(paint(l, WARN));
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace tarnu::capture
