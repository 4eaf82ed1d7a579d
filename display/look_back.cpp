#include "display/look_back.hpp"

#include <string>

namespace tarnu {

namespace {
constexpr int TOP = 93, BOTTOM = 348, CENTRE = 220, COLUMNS = 639;
constexpr int GREEN = 2, CYAN = 3, RED = 4, YELLOW = 14;
constexpr int TICK = 8;  // height of a marker drawn as a tick

int height(uint8_t v) { return BOTTOM - v; }
}  // namespace

int look_back_scale(size_t samples) {
    return samples <= COLUMNS ? 1 : static_cast<int>((samples + COLUMNS - 1) / COLUMNS);
}

void draw_look_back(Screen& s, const WaveStretch& stretch) {
    s.fill_box(0, TOP, 639, BOTTOM, 0);
    s.line(0, CENTRE, 639, CENTRE, RED);
    const auto& v = stretch.samples;
    if (!v.empty()) {
        const int scale = look_back_scale(v.size());
        const int columns = static_cast<int>((v.size() + static_cast<size_t>(scale) - 1) / static_cast<size_t>(scale));
        const bool full = stretch.markers.size() * 4 <= static_cast<size_t>(columns);
        auto x_of = [scale](size_t i) { return 1 + static_cast<int>(i / static_cast<size_t>(scale)); };
        s.pset_at(1, height(v[0]), GREEN);
        size_t m = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            s.line_to_at(x_of(i), height(v[i]), GREEN);
            for (; m < stretch.markers.size() && stretch.markers[m] == i; ++m) {
                if (!full) continue;
                s.line(x_of(i), TOP, x_of(i), BOTTOM, CYAN);
                s.pset_at(x_of(i), height(v[i]), GREEN);
            }
        }
        if (!full)
            for (const uint32_t i : stretch.markers) s.line(x_of(i), TOP, x_of(i), TOP + TICK - 1, CYAN);
        s.locate(LOOK_BACK_CAPTION_ROW, 1);
        s.color(YELLOW);
        s.print("Look back: the record's copies, " + std::to_string(v.size()) + " samples, " +
                    std::to_string(scale) + (scale == 1 ? " a column" : " to a column") + ". A key returns.",
                false);
    }
}

}  // namespace tarnu
