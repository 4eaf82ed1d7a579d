#include "fiad/fiad_header.hpp"

#include <cmath>

namespace tarnu {

SectorLayout sector_layout(double records) {
    const double v = 64.0 * records / 256.0;
    SectorLayout out;
    double sectors = std::floor(v);
    const double rest = v - sectors;
    if (rest == 0.25) {
        out.eof_offset = 64;
        sectors += 1;
    } else if (rest == 0.5) {
        out.eof_offset = 128;
        sectors += 1;
    } else if (rest == 0.75) {
        out.eof_offset = 192;
        sectors += 1;
    }
    out.sectors = static_cast<int>(sectors);
    return out;
}

std::array<uint8_t, 128> fiad_header(std::string_view name, SectorLayout layout) {
    std::array<uint8_t, 128> h{};
    for (int i = 0; i < 10; ++i) h[static_cast<size_t>(i)] = ' ';
    for (size_t i = 0; i < name.size() && i < 10; ++i) h[i] = static_cast<uint8_t>(name[i]);
    h[12] = 0x01;  // PROGRAM
    h[14] = static_cast<uint8_t>(layout.sectors >> 8);
    h[15] = static_cast<uint8_t>(layout.sectors & 0xFF);
    h[16] = static_cast<uint8_t>(layout.eof_offset);
    return h;
}

}  // namespace tarnu
