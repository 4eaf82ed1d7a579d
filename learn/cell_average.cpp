#include "learn/cell_average.hpp"

#include <algorithm>
#include <cmath>

namespace tarnu::learn {

int template_index(int bit, int phase) {
    if (phase == 0) return -1;
    return (bit ? 2 : 0) + (phase > 0 ? 0 : 1);
}

void CellAverage::add(int bit, const CellView& cell) {
    const int index = template_index(bit, cell.phase);
    if (index < 0) return;
    auto& sum = sum_[static_cast<size_t>(index)];
    // The whole 32-entry window as the comparison sees it, including the
    // entry left over from an earlier cell in a short one.
    for (int k = 1; k <= TEMPLATE_SAMPLES; ++k) sum[static_cast<size_t>(k - 1)] += (*cell.cells)[static_cast<size_t>(k)];
    ++count_[static_cast<size_t>(index)];
}

std::array<Template, 4> CellAverage::templates() const {
    std::array<Template, 4> out{};
    for (size_t t = 0; t < 4; ++t) {
        for (size_t k = 0; k < TEMPLATE_SAMPLES; ++k) {
            const double v = count_[t] ? sum_[t][k] / static_cast<double>(count_[t]) : 128.0;
            out[t][k] = static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
        }
    }
    return out;
}

}  // namespace tarnu::learn
