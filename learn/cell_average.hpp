// Learning bit templates from cells as the decoder cuts them: the samples
// of every cell whose bit is known are summed per bit and phase, and the
// rounded averages are the templates.
#pragma once

#include <array>
#include <cstdint>

#include "app/converter.hpp"

namespace tarnu::learn {

inline constexpr int TEMPLATE_SAMPLES = 32;
using Template = std::array<uint8_t, TEMPLATE_SAMPLES>;

// Template order of the files: bit 0 positive, bit 0 negative, bit 1
// positive, bit 1 negative. -1 for a cell compared in both phases.
int template_index(int bit, int phase);

class CellAverage {
public:
    // Adds the window of a cell of known bit; cells of both phases are ignored.
    void add(int bit, const CellView& cell);
    long count(int index) const { return count_[static_cast<size_t>(index)]; }
    // The average of each template's cells, rounded to the nearest sample
    // value; a template without cells stays at the centre line.
    std::array<Template, 4> templates() const;

private:
    std::array<std::array<double, TEMPLATE_SAMPLES>, 4> sum_{};
    std::array<long, 4> count_{};
};

}  // namespace tarnu::learn
