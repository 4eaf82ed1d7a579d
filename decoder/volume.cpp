// The level of a tape file, measured over its cells 501 to 1,500, and the
// scaling of the templates to it.
#include <algorithm>
#include <cmath>

#include "app/converter.hpp"
#include "display/text_format.hpp"

namespace tarnu {

void Converter::VOLUME() {
    MAXAABS = static_cast<float>(static_cast<double>(MAXAABS) / (MAXTALLY - 500));
    MAXAABS = static_cast<float>(static_cast<double>(MAXAABS) / 90.0);
    con.locate(3, 1);
    con.print("Average Volume:" + number_text(std::floor(100.0 * static_cast<double>(MAXAABS))) + "%");
    std::array<int16_t, 65>* order[4] = {&B1N, &B0N, &B1P, &B0P};
    for (int k = 1; k <= 32; ++k) {
        for (auto* arr : order) {
            auto& e = (*arr)[static_cast<size_t>(k)];
            // Entries that are never reloaded are rescaled for every tape
            // file; keeping them in the 16-bit range stops them overflowing.
            const double scaled = std::nearbyint(static_cast<double>(MAXAABS) * (e - 128)) + 128;
            e = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
        }
    }
    K = 33;
    MAXTALLY = 4000;
}

}  // namespace tarnu
