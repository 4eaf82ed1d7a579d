// Bits to bytes: two hexadecimal digits from the eight bit characters, the
// byte log of the tape file and the byte line.
#include <algorithm>
#include <cmath>

#include "app/converter.hpp"
#include "display/text_line.hpp"

namespace tarnu {

// A is one of the sixteen groups "0000" to "1111" exactly when it has four
// characters, each 0 or 1: the group is then read as the binary number it
// spells, instead of being compared with all sixteen in turn. Anything else
// is left as it is.
void Converter::BINARYCONV() {
    static const char* const digits = "0123456789ABCDEF";
    if (A.size() != 4) return;
    int value = 0;
    for (const char c : A) {
        if (c != '0' && c != '1') return;
        value = 2 * value + (c - '0');
    }
    A.assign(1, digits[value]);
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
    if (observer) observer->byte(assembled_, I);
    const bool reading = F3 == 1;
    if (FIADBYT == 1) tally_.header_mark(I);
    if (FIADBYT > 2) MAKEFILE();
    if (observer && reading && F3 == 0) observer->block_ended(I);
    FIADBYT = static_cast<float>(static_cast<double>(FIADBYT) + 1);
    BITX.clear();
    if (!settings.screen) return;
    con.locate(3, 26);
    con.print(TextLine().add("Byte").add_number(static_cast<double>(FIADBYT) - 1).add(A).view());
    // The record messages differ in length ("! Error in Rec # 31      "
    // after "Record # 30 BAD! Continuing"): each is shown over the width of
    // the longest, so that none shows the tail of the one before.
    con.locate(5, 35);
    constexpr size_t WIDEST = sizeof("Record # 255 BAD! Continuing") - 1;
    static const std::string blanks(WIDEST, ' ');
    con.print(TextLine().add(STAT2).add(std::string_view(blanks).substr(0, WIDEST - std::min(WIDEST, STAT2.size()))).view());
}

}  // namespace tarnu
