// Per-sample intake: the signal latch, the cell buffer, the length limit and
// the end detector that closes a cell a few samples after a level change.
#include <cstdlib>

#include "app/converter.hpp"

namespace tarnu {

void Converter::intake(int value) {
    PA = Q;
    Q = static_cast<int16_t>(value);
    if (Q > 160 || Q < 96) F1 = 1;
    if (ICOUNTER > 23 && CNTDWN == 0) CHEKEND();
    if (F1 == 1) {
        // The length limit keeps a cell within 37 entries; the guard only
        // protects the buffer should that ever change.
        if (ICOUNTER >= 1 && ICOUNTER <= 64) BITZ[static_cast<size_t>(ICOUNTER)] = Q;
        ++ICOUNTER;
        if (static_cast<double>(THRES) + BITLEN < ICOUNTER || ICOUNTER > 64) COMPARE();
    }
    if (CNTDWN == 1) COMPARE();
    if (CNTDWN > 0) --CNTDWN;
}

void Converter::CHEKEND() {
    AABS = static_cast<int16_t>(std::abs(Q - 128));
    PAABS = static_cast<int16_t>(std::abs(Q - 128) - std::abs(PA - 128));
    if (AABS + 1 < MAXBIT) MAXDIFF = PAABS;
    if (MAXDIFF < PAABS) MAXDIFF = PAABS;
    if (MAXDIFF / 2.0 - 1 > PAABS) CNTDWN = 6;
    if (AABS > MAXBIT) MAXBIT = AABS;
}

}  // namespace tarnu
