#include "display/look_back.hpp"

#include <algorithm>
#include <string>

namespace tarnu {

namespace {
constexpr int TOP = 93, BOTTOM = 348, CENTRE = 220, COLUMNS = 639;
constexpr int GREEN = 2, CYAN = 3, RED = 4, YELLOW = 14;
constexpr int TICK = 8;  // height of a marker drawn as a tick

int height(int v) { return BOTTOM - v; }

// One sample a column: the trace as the live display draws it, each marker
// across the band with the trace going on over it.
void draw_trace(Screen& s, const WaveStretch& st, bool full_markers) {
    const auto& v = st.samples;
    s.pset_at(1, height(v[0]), GREEN);
    size_t m = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const int x = 1 + static_cast<int>(i);
        s.line_to_at(x, height(v[i]), GREEN);
        for (; m < st.markers.size() && st.markers[m] == i; ++m) {
            if (!full_markers) continue;
            s.line(x, TOP, x, BOTTOM, CYAN);
            s.pset_at(x, height(v[i]), GREEN);
        }
    }
}

// Several samples a column: a trace through every sample would fill the
// band wherever there is signal, so each column shows the highest and the
// lowest of its samples, joined to the next column's: the wave's envelope,
// in which a dropout or a change of level stands out.
void draw_envelope(Screen& s, const WaveStretch& st, int scale, bool full_markers) {
    const auto& v = st.samples;
    const size_t per = static_cast<size_t>(scale);
    if (full_markers)
        for (const uint32_t i : st.markers) s.line(1 + static_cast<int>(i / per), TOP, 1 + static_cast<int>(i / per), BOTTOM, CYAN);
    for (const bool high : {true, false}) {
        for (size_t from = 0; from < v.size(); from += per) {
            const auto first = v.begin() + static_cast<std::ptrdiff_t>(from);
            const auto last = v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), from + per));
            const int level = high ? *std::max_element(first, last) : *std::min_element(first, last);
            const int x = 1 + static_cast<int>(from / per);
            if (from == 0) s.pset_at(x, height(level), GREEN);
            else s.line_to_at(x, height(level), GREEN);
        }
    }
}
}  // namespace

int look_back_scale(size_t samples) {
    return samples <= COLUMNS ? 1 : static_cast<int>((samples + COLUMNS - 1) / COLUMNS);
}

void draw_look_back(Screen& s, const WaveStretch& st) {
    s.fill_box(0, TOP, 639, BOTTOM, 0);
    s.line(0, CENTRE, 639, CENTRE, RED);
    if (st.samples.empty()) return;
    const int scale = look_back_scale(st.samples.size());
    const size_t columns = (st.samples.size() + static_cast<size_t>(scale) - 1) / static_cast<size_t>(scale);
    const bool full_markers = st.markers.size() * 4 <= columns;
    // Where each copy's data mark was recognised, under the wave.
    for (const uint32_t i : st.blocks) {
        const int x = 1 + static_cast<int>(i / static_cast<size_t>(scale));
        s.line(x, TOP, x, BOTTOM, YELLOW);
    }
    if (scale == 1) draw_trace(s, st, full_markers);
    else draw_envelope(s, st, scale, full_markers);
    if (!full_markers)
        for (const uint32_t i : st.markers) {
            const int x = 1 + static_cast<int>(i / static_cast<size_t>(scale));
            s.line(x, TOP, x, TOP + TICK - 1, CYAN);
        }
    s.locate(LOOK_BACK_CAPTION_ROW, 1);
    s.color(YELLOW);
    s.print("Look back: the record's copies, " + std::to_string(st.samples.size()) + " samples, " +
                std::to_string(scale) + (scale == 1 ? " a column" : " to a column") + ". A key returns.",
            false);
}

}  // namespace tarnu
