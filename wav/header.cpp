// Opening the recording, the positioned byte read and the 44-byte header.
#include <cmath>

#include "app/converter.hpp"
#include "display/text_format.hpp"

namespace tarnu {

void Converter::open_recording() {
    // A name that does not exist is reported, never created.
    files[2].open(FILE);
    G = 2;
    GETFILEHEAD();
    WVL = HDRLEN;
}

int Converter::rounded_file_number() const { return static_cast<int>(std::nearbyint(G)); }

void Converter::GETFILEHEAD() {
    for (K = 1; K <= 44; ++K) WAV[K - 1] = static_cast<uint8_t>(read_byte(K));
    A = hex2(WAV[43]);
    HEX2 = hex2(WAV[42]);
    HEX1 = hex2(WAV[41]);
    HEX0 = hex2(WAV[40]);
    HEXLEN = A + HEX2 + HEX1 + HEX0;
    const uint32_t raw = static_cast<uint32_t>(WAV[40]) | (static_cast<uint32_t>(WAV[41]) << 8) |
                         (static_cast<uint32_t>(WAV[42]) << 16) | (static_cast<uint32_t>(WAV[43]) << 24);
    HDRLEN = static_cast<int32_t>(raw);
    RECS = static_cast<float>(HDRLEN);
}

}  // namespace tarnu
