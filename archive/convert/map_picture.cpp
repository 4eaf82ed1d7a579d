#include "archive/convert/map_picture.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "archive/arbiter/recording_map.hpp"
#include "archive/convert/record_places.hpp"
#include "archive/convert/report.hpp"

namespace tarnu::archive {

namespace {

constexpr int64_t RATE = 44100;
// The longest extent drawn (about 700 years): keeps the arithmetic of
// columns within 64 bits whatever a result claims.
constexpr int64_t LONGEST = int64_t{1} << 50;

constexpr int MARGIN = 8;
constexpr int LABEL = 40;     // "ch 1" and a gap, left of each band
constexpr int LINE = 14;      // a line of text
constexpr int TITLE = MARGIN + LINE + 8;
constexpr int RULER = LINE + 4;  // time labels, then their ticks
constexpr int BAND = MapGeometry::STRIP + 2 + MapGeometry::STRIP + 6;
constexpr int ROW_GAP = 6;
constexpr int SWATCH = 14;
constexpr int LEGEND_LINE = 20;

// The palette's order.
enum Colour : uint8_t {
    PAPER, TEXT, RULE,
    SILENCE, LEADER, HEADER, BLOCKS_SETTLED, BLOCKS_IN_DOUBT, UNREAD, OTHER,
    AGREE, ONE_COPY, REBUILT, CONFLICT, BAD, MISSING,
    COLOURS
};

constexpr Rgb PALETTE_OF[COLOURS] = {
    {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x80, 0x80, 0x80},
    // Stretches: quiet colours for what is in order, loud ones for tape
    // signal left over and blocks in doubt.
    {0xD9, 0xD9, 0xD9}, {0xA6, 0xCE, 0xE3}, {0x1F, 0x78, 0xB4}, {0xB2, 0xDF, 0x8A}, {0xFF, 0xD9, 0x2F},
    {0xFF, 0x7F, 0x00}, {0xC2, 0xA5, 0xCF},
    // Records: greens for the settled by strength, then teal for rebuilt,
    // magenta, red and dark grey for what is not settled.
    {0x1B, 0x78, 0x37}, {0x7F, 0xBC, 0x41}, {0x35, 0x97, 0x8F}, {0xC5, 0x1B, 0x7D}, {0xD7, 0x30, 0x27},
    {0x40, 0x40, 0x40},
};

Colour kind_colour(StretchKind kind, bool settled) {
    switch (kind) {
        case StretchKind::silence: return SILENCE;
        case StretchKind::leader: return LEADER;
        case StretchKind::header: return HEADER;
        case StretchKind::blocks: return settled ? BLOCKS_SETTLED : BLOCKS_IN_DOUBT;
        case StretchKind::unread_signal: return UNREAD;
        case StretchKind::other_sound: return OTHER;
    }
    return SILENCE;
}

Colour record_colour(Evidence level) {
    switch (level) {
        case Evidence::agree: return AGREE;
        case Evidence::one_copy: return ONE_COPY;
        case Evidence::rebuilt: return REBUILT;
        case Evidence::conflict: return CONFLICT;
        case Evidence::bad: return BAD;
    }
    return BAD;
}

// Drawn last over what was drawn before, each at least a column wide: a
// header or tape signal no file takes up shows however short.
int weight_of(StretchKind kind) {
    switch (kind) {
        case StretchKind::silence: return 0;
        case StretchKind::other_sound: return 1;
        case StretchKind::leader: return 2;
        case StretchKind::blocks: return 3;
        case StretchKind::header: return 4;
        case StretchKind::unread_signal: return 5;
    }
    return 0;
}

int channel_of(const RecordingResult& r, const TapeFileResult& f) { return f.channel > 0 ? f.channel : r.channel; }

// The seconds a row holds: one row for a recording of up to a minute (10,
// 20, 30 or 60 seconds), otherwise whole minutes in steps a reader counts
// by, as few as keep the rows at most MAX_ROWS.
int64_t row_seconds_for(int64_t samples) {
    const int64_t seconds = (samples + RATE - 1) / RATE;
    for (int64_t s : {10, 20, 30, 60})
        if (seconds <= s) return s;
    int64_t row = 60;
    for (int64_t s : {60, 120, 300, 600, 1200, 1800, 3600}) {
        row = s;
        if ((seconds + s - 1) / s <= MapGeometry::MAX_ROWS) return s;
    }
    while ((seconds + row - 1) / row > MapGeometry::MAX_ROWS) row *= 2;
    return row;
}

// The step between time labels: the first a reader counts by that puts at
// most six in a row.
int64_t tick_seconds_for(int64_t row_seconds) {
    for (int64_t s : {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800, 3600})
        if (s * 6 >= row_seconds) return s;
    return (row_seconds + 5) / 6;
}

// One legend entry: a swatch and its name.
struct Entry {
    std::string name;
    Colour colour;
};

std::vector<std::vector<Entry>> legend_groups() {
    std::vector<Entry> tape, records;
    for (StretchKind k : {StretchKind::silence, StretchKind::leader, StretchKind::header})
        tape.push_back({stretch_name(k, false), kind_colour(k, false)});
    tape.push_back({stretch_name(StretchKind::blocks, true), BLOCKS_SETTLED});
    tape.push_back({stretch_name(StretchKind::blocks, false), BLOCKS_IN_DOUBT});
    for (StretchKind k : {StretchKind::unread_signal, StretchKind::other_sound})
        tape.push_back({stretch_name(k, false), kind_colour(k, false)});
    for (Evidence e : {Evidence::agree, Evidence::one_copy, Evidence::rebuilt, Evidence::conflict, Evidence::bad})
        records.push_back({level_name(e), record_colour(e)});
    records.push_back({"missing", MISSING});
    return {tape, records};
}

const char* const GROUP_NAMES[] = {"tape:", "records:"};

// Lays the legend out from `top` in a picture `width` wide; with `image`,
// draws it. Returns the line below it.
int legend(int top, int width, IndexedImage* image) {
    int y = top;
    const auto groups = legend_groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        int x = MARGIN;
        if (image) image->text(x, y + 3, GROUP_NAMES[g], TEXT);
        x += LABEL + 32;
        for (const Entry& e : groups[g]) {
            const int w = SWATCH + 4 + text_width(e.name) + 16;
            if (x + w - 16 > width - MARGIN && x > MARGIN + LABEL + 32) {
                x = MARGIN + LABEL + 32;
                y += LEGEND_LINE;
            }
            if (image) {
                image->fill(x, y + 3, SWATCH, SWATCH, e.colour);
                image->text(x + SWATCH + 4, y + 3, e.name, TEXT);
            }
            x += w;
        }
        y += LEGEND_LINE;
    }
    return y;
}

class Painter {
public:
    Painter(const MapGeometry& g, IndexedImage& image) : g_(g), image_(image) {}

    // Paints samples [from, to) of band `band` from `top`, row by row, at
    // least a column in each row it touches; with `gap`, a cell of four
    // columns or more keeps its first column blank, so that cells can be
    // counted.
    void paint(int band, bool records, int64_t from, int64_t to, Colour c, bool gap = false) {
        from = std::clamp<int64_t>(from, 0, g_.extent());
        to = std::clamp<int64_t>(to, from, g_.extent());
        if (to <= from) return;
        const int64_t rs = g_.row_samples();
        for (int row = g_.row_of(from); row <= g_.row_of(to - 1); ++row) {
            const int64_t start = static_cast<int64_t>(row) * rs;
            const int64_t a = std::max(from, start) - start, b = std::min(to, start + rs) - start;
            const int x0 = static_cast<int>(a * MapGeometry::ROW_PIXELS / rs);
            // Neighbours meet at one column: each ends where the next begins.
            const int x1 = std::max(static_cast<int>(b * MapGeometry::ROW_PIXELS / rs), x0 + 1);
            const bool blank = gap && from >= start && x1 - x0 >= 4;
            const int y = records ? g_.records_top(row, band) : g_.stretches_top(row, band);
            image_.fill(g_.left() + x0 + (blank ? 1 : 0), y, x1 - x0 - (blank ? 1 : 0), MapGeometry::STRIP, c);
        }
    }

private:
    const MapGeometry& g_;
    IndexedImage& image_;
};

void draw_rulers(const MapGeometry& g, IndexedImage& image) {
    const int64_t row_seconds = g.row_samples() / RATE;
    const int64_t tick = tick_seconds_for(row_seconds);
    for (int row = 0; row < g.rows(); ++row) {
        const int y = g.ruler_top(row);
        for (int64_t t = 0; t < row_seconds; t += tick) {
            const int64_t at = static_cast<int64_t>(row) * g.row_samples() + t * RATE;
            if (at > g.extent()) break;
            const int x = g.left() + g.x_of(at);
            image.fill(x, y + LINE, 1, RULER - LINE, RULE);
            const std::string label = minutes_seconds(static_cast<double>(at / RATE));
            if (x + text_width(label) <= image.width - MARGIN) image.text(x, y, label, TEXT);
        }
        for (size_t b = 0; b < g.bands().size(); ++b)
            image.text(MARGIN, g.stretches_top(row, static_cast<int>(b)) + 8, "ch " + std::to_string(g.bands()[b]), TEXT);
    }
}

int band_of(const MapGeometry& g, int channel) {
    const auto& b = g.bands();
    const auto it = std::find(b.begin(), b.end(), channel);
    return it == b.end() ? -1 : static_cast<int>(it - b.begin());
}

void draw_stretches(const MapGeometry& g, const RecordingResult& r, Painter& paint) {
    std::vector<const MapStretch*> order;
    for (const auto& s : r.map) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const MapStretch* a, const MapStretch* b) { return weight_of(a->kind) < weight_of(b->kind); });
    for (const MapStretch* s : order) {
        const int band = band_of(g, s->channel);
        // A leader and header that are no tape file's are tape signal no
        // tape file takes up, as the report counts them.
        const bool lone = (s->kind == StretchKind::leader || s->kind == StretchKind::header) && s->tape_file == 0;
        if (band >= 0)
            paint.paint(band, false, s->from, s->to, lone ? UNREAD : kind_colour(s->kind, s->settled));
    }
}

// Where the file's blocks begin on the map (0: not on it).
int64_t blocks_from(const RecordingResult& r, const TapeFileResult& f) {
    for (const auto& s : r.map)
        if (s.tape_file == f.number && s.kind == StretchKind::blocks && s.channel == channel_of(r, f)) return s.from;
    return 0;
}

void draw_records(const MapGeometry& g, const RecordingResult& r, Painter& paint, IndexedImage& image) {
    for (const auto& f : r.files) {
        const int band = band_of(g, channel_of(r, f));
        if (band < 0) continue;
        // A merge's records were found on the time of different takes: laid
        // out from their file's start in the take it was counted in.
        for (const RecordPlace& p : record_places(f, blocks_from(r, f), r.takes.empty()))
            paint.paint(band, true, p.from, p.to, p.missing ? MISSING : record_colour(p.level), true);
        // The file's number where it begins, when its row has room for it.
        int64_t begins = std::max<int64_t>(0, f.start - 45);
        for (const auto& s : r.map)
            if (s.tape_file == f.number && s.channel == channel_of(r, f)) {
                begins = s.from;
                break;
            }
        if (begins >= g.extent()) continue;
        const std::string label = std::to_string(f.number);
        const int x = g.x_of(begins);
        if (x + text_width(label) + 1 <= MapGeometry::ROW_PIXELS)
            image.text(g.left() + x + 1, g.stretches_top(g.row_of(begins), band), label, TEXT);
    }
}

}  // namespace

std::string stretch_name(StretchKind kind, bool settled) {
    if (kind == StretchKind::blocks) return std::string(stretch_kind_name(kind)) + (settled ? " settled" : " in doubt");
    return stretch_kind_name(kind);
}

Rgb stretch_colour(StretchKind kind, bool settled) { return PALETTE_OF[kind_colour(kind, settled)]; }
Rgb level_colour(Evidence level) { return PALETTE_OF[record_colour(level)]; }
Rgb missing_colour() { return PALETTE_OF[MISSING]; }
Rgb text_colour() { return PALETTE_OF[TEXT]; }
Rgb paper_colour() { return PALETTE_OF[PAPER]; }

MapGeometry::MapGeometry(const RecordingResult& r) {
    extent_ = std::max<int64_t>(r.samples, 0);
    // A merge counts the samples of all its takes; its time is a take's.
    if (!r.takes.empty()) {
        double longest = 0;
        for (const auto& t : r.takes) longest = std::max(longest, t.seconds);
        extent_ = std::isfinite(longest) ? static_cast<int64_t>(std::min(longest, static_cast<double>(LONGEST) / RATE) * RATE) : 0;
    }
    std::set<int> channels;
    for (const auto& s : r.map) {
        extent_ = std::max(extent_, s.to);
        channels.insert(s.channel);
    }
    for (const auto& f : r.files) channels.insert(channel_of(r, f));
    if (channels.empty()) channels.insert(r.channel);
    for (int c : channels)
        if (static_cast<int>(bands_.size()) < MAX_BANDS) bands_.push_back(c);
    extent_ = std::min(extent_, LONGEST);
    row_samples_ = row_seconds_for(extent_) * RATE;
    rows_ = static_cast<int>(std::max<int64_t>(1, (extent_ + row_samples_ - 1) / row_samples_));
}

int MapGeometry::width() const { return MARGIN + LABEL + ROW_PIXELS + MARGIN; }
int MapGeometry::left() const { return MARGIN + LABEL; }

int MapGeometry::row_of(int64_t sample) const {
    return static_cast<int>(std::clamp<int64_t>(sample / row_samples_, 0, rows_ - 1));
}

int MapGeometry::x_of(int64_t sample) const {
    const int64_t in_row = std::clamp<int64_t>(sample, 0, extent_) - static_cast<int64_t>(row_of(sample)) * row_samples_;
    return static_cast<int>(std::min<int64_t>(in_row * ROW_PIXELS / row_samples_, ROW_PIXELS - 1));
}

int MapGeometry::ruler_top(int row) const {
    return TITLE + row * (RULER + static_cast<int>(bands_.size()) * BAND + ROW_GAP);
}
int MapGeometry::stretches_top(int row, int band) const { return ruler_top(row) + RULER + 2 + band * BAND; }
int MapGeometry::records_top(int row, int band) const { return stretches_top(row, band) + STRIP + 2; }
int MapGeometry::legend_top() const { return ruler_top(rows_) + 4; }

IndexedImage map_picture(const RecordingResult& r, const std::string& title) {
    const MapGeometry g(r);
    const int height = legend(g.legend_top(), g.width(), nullptr) + MARGIN;
    IndexedImage image(g.width(), height, std::vector<Rgb>(std::begin(PALETTE_OF), std::end(PALETTE_OF)), PAPER);
    std::string heading = title + " (" + minutes_seconds(static_cast<double>(g.extent()) / RATE);
    if (r.channels > 1) heading += ", " + std::to_string(r.channels) + " channels";
    if (!r.takes.empty()) heading += ", " + std::to_string(r.takes.size()) + " takes merged";
    heading += ")";
    image.text(MARGIN, MARGIN, heading, TEXT);
    draw_rulers(g, image);
    Painter paint(g, image);
    draw_stretches(g, r, paint);
    draw_records(g, r, paint, image);
    legend(g.legend_top(), g.width(), &image);
    return image;
}

}  // namespace tarnu::archive
