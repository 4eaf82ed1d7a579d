#include "kit/calibrate.hpp"

#include <algorithm>
#include <cmath>

#include "learn/cell_average.hpp"
#include "wav/default_templates.hpp"

namespace tarnu::kit {

namespace {

struct Cell {
    std::array<int16_t, 32> window{};
    int phase = 0;
    int bit = -1;        // -1: undecided
    bool reading = false;  // F3 at the time of the comparison
    int file = 0;        // tape file, counted from decoder resets
};

// The bit the comparison routines decide from the distances just summed.
int decided_bit(const Converter& c) {
    if (c.POL > 0) return c.P0 > c.P1 ? 1 : 0;
    if (c.POL < 0) return c.N0 > c.N1 ? 1 : 0;
    const int32_t one = std::min(c.P1, c.N1), zero = std::min(c.P0, c.N0);
    if (one < zero) return 1;
    if (zero < one) return 0;
    return -1;
}

struct Learner {
    std::vector<Cell> cells;
    std::vector<float> level;  // level ratio of each tape file
    std::vector<int> label;    // per cell: -1 unknown, else the bit
    int16_t last_tally = 0;

    void take(const CellView& view, const Converter& c) {
        Cell cell;
        for (size_t k = 0; k < 32; ++k) cell.window[k] = (*view.cells)[k + 1];
        cell.phase = view.phase;
        cell.bit = decided_bit(c);
        cell.reading = c.F3 == 1;
        if (level.empty() || c.MAXTALLY < last_tally) level.push_back(1.0f);
        last_tally = c.MAXTALLY;
        if (c.MAXTALLY == 4000) level.back() = c.MAXAABS;
        cell.file = static_cast<int>(level.size()) - 1;
        cells.push_back(cell);
    }

    void label_leaders() {
        constexpr size_t RUN = 64, EDGE = 4;
        size_t i = 0;
        while (i < cells.size()) {
            size_t j = i;
            while (j < cells.size() && !cells[j].reading && (cells[j].bit == 0 || cells[j].bit == -1)) ++j;
            if (j - i >= RUN)
                for (size_t k = i + EDGE; k + EDGE < j; ++k)
                    if (cells[k].bit == 0) label[k] = 0;
            i = j + 1;
        }
    }

    // Blocks: the cells read while F3 is 1, after the eight of their mark.
    long label_blocks() {
        long verified = 0;
        std::vector<size_t> decided;  // indexes of decided cells, in order
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].bit >= 0) decided.push_back(i);
        size_t d = 0;
        while (d < decided.size()) {
            if (!cells[decided[d]].reading) {
                ++d;
                continue;
            }
            size_t e = d;
            while (e < decided.size() && cells[decided[e]].reading) ++e;
            if (e - d == 65 * 8 && d >= 8 && verify(decided, d)) {
                ++verified;
                for (size_t k = d - 8; k < e; ++k) label[decided[k]] = cells[decided[k]].bit;
            }
            d = e;
        }
        return verified;
    }

    bool verify(const std::vector<size_t>& decided, size_t from) const {
        unsigned sum = 0, byte = 0;
        for (size_t b = 0; b < 65; ++b) {
            byte = 0;
            for (size_t k = 0; k < 8; ++k) byte = (byte << 1) | static_cast<unsigned>(cells[decided[from + 8 * b + k]].bit);
            if (b < 64) sum += byte;
        }
        return (sum & 0xFF) == byte;
    }
};

}  // namespace

Calibration calibrate(const std::vector<uint8_t>& samples) {
    Calibration out;
    Learner learner;
    out.with_defaults = decode_samples(samples, nullptr, [&](const CellView& v, const Converter& c) { learner.take(v, c); });
    learner.label.assign(learner.cells.size(), -1);
    learner.label_leaders();
    out.verified_blocks = learner.label_blocks();

    std::array<std::array<double, 32>, 4> sum{};
    for (size_t i = 0; i < learner.cells.size(); ++i) {
        const Cell& cell = learner.cells[i];
        const int t = learner.label[i] < 0 ? -1 : learn::template_index(learner.label[i], cell.phase);
        if (t < 0) continue;
        const double ratio = std::max(0.05, static_cast<double>(learner.level[static_cast<size_t>(cell.file)]));
        for (size_t k = 0; k < 32; ++k) sum[static_cast<size_t>(t)][k] += 128.0 + (cell.window[k] - 128) / ratio;
        ++out.cells[static_cast<size_t>(t)];
    }
    for (size_t t = 0; t < 4; ++t) {
        for (size_t k = 0; k < 32; ++k) {
            out.templates[t][k] =
                out.cells[t] ? static_cast<uint8_t>(std::clamp(std::nearbyint(sum[t][k] / static_cast<double>(out.cells[t])), 0.0, 255.0))
                             : DEFAULT_TEMPLATES[t][k];
        }
    }
    out.with_learned = decode_samples(samples, &out.templates);
    return out;
}

}  // namespace tarnu::kit
