// The default templates: a synthesised tape of known bits is cut into cells
// by the decoder's own intake, end detector and phase choice; each cell's
// bit is the one whose time span holds the cell's middle; the cells of each
// bit and phase are averaged.
#pragma once

#include <map>

#include "learn/cell_average.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::learn {

struct Derivation {
    std::array<Template, 4> templates{};
    std::array<long, 4> counts{};
    std::map<int, long> cell_lengths;  // samples per cell -> cells
    long cells = 0;
};

// The decoder as the scan loop drives it after a reset, with flat templates:
// every cell compared in one phase is then decided as a 0 bit, which closes
// it exactly as a decided bit does.
void reset_for_capture(Converter& c);

Derivation derive_templates(const synth::SignalOptions& options);

// Pseudo-random bytes, the same for every run.
std::vector<uint8_t> sample_data(size_t bytes, uint32_t seed = 1);

}  // namespace tarnu::learn
