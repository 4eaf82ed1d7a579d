// Bits to bytes: two hexadecimal digits from the eight bit characters, the
// byte log of the tape file and the byte line.
#include <cmath>

#include "app/converter.hpp"
#include "display/text_line.hpp"

namespace tarnu {

void Converter::BINARYCONV() {
    static const char* const groups[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                           "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
    static const char* const digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (A == groups[i]) {
            A = std::string(1, digits[i]);
            return;
        }
    }
}

void Converter::ADDBYT() {
    A = BITX.size() >= 4 ? BITX.substr(BITX.size() - 4) : BITX;
    BINARYCONV();
    R = A;
    A = BITX.substr(0, 4);
    BINARYCONV();
    A += R;
    assembled_ = static_cast<int>(std::stoul(A, nullptr, 16)) & 0xFF;
    // The log holds 32,500 bytes; a longer tape file goes on being counted
    // and decoded, since only entries 2 and 3 are ever read back.
    const auto index = static_cast<int64_t>(FIADBYT);
    if (index >= 1 && index <= 32500) FIAD[static_cast<size_t>(index)] = static_cast<uint8_t>(assembled_);
    if (FIADBYT > 2) MAKEFILE();
    FIADBYT = static_cast<float>(static_cast<double>(FIADBYT) + 1);
    BITX.clear();
    con.locate(3, 26);
    con.print(TextLine().add("Byte").add_number(static_cast<double>(FIADBYT) - 1).add(A).view());
    con.locate(5, 35);
    con.print(STAT2);
}

}  // namespace tarnu
