#include "synth/tzx_tape.hpp"

#include <cmath>

#include "tzx/format.hpp"
#include "tzx/writer.hpp"

namespace tarnu::synth {

uint16_t tzx_cell(double bits_per_second) {
    const double half = static_cast<double>(tzx::T_STATES_PER_SECOND) / bits_per_second / 2;
    return static_cast<uint16_t>(2 * std::lround(half));
}

std::vector<uint8_t> tzx_recording(const std::vector<TapeImage>& images, double bits_per_second, double gap_seconds) {
    const uint16_t cell = tzx_cell(bits_per_second), half = cell / 2;
    tzx::Writer w;
    w.pause(500);
    for (const TapeImage& image : images) {
        // The leader: the zero bytes before the header's data mark, as one tone.
        size_t leader = 0;
        while (leader < image.header_offset && leader < image.bytes.size() && image.bytes[leader] == 0) ++leader;
        w.tone(cell, static_cast<uint32_t>(leader * 8));
        std::vector<uint16_t> pulses;
        for (size_t i = leader; i < image.bytes.size(); ++i)
            for (int b = 7; b >= 0; --b) {
                if ((image.bytes[i] >> b) & 1) {
                    pulses.push_back(half);
                    pulses.push_back(half);
                } else {
                    pulses.push_back(cell);
                }
            }
        w.pulses(pulses);
        w.pause(static_cast<uint32_t>(std::lround(gap_seconds * 1000)));
    }
    return w.bytes();
}

}  // namespace tarnu::synth
