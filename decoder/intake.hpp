// The intake step for one sample, written once for two holders of its
// variables: the converter itself, and the scan's copy of them in locals
// (app/plain_scan.cpp), which keeps them in registers between bit cells.
// A holder provides Q, PA, F1, ICOUNTER, CNTDWN, AABS, PAABS, MAXBIT,
// MAXDIFF and BITZ under those names, COMPARE(), and past_length_limit():
// the cell holds more than THRES + BITLEN entries, or more than 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tarnu {

// The end detector: arms the countdown when the deviation from the centre
// line falls clearly after rising.
template <class S>
inline void chekend_step(S& s) {
    s.AABS = static_cast<int16_t>(std::abs(s.Q - 128));
    s.PAABS = static_cast<int16_t>(std::abs(s.Q - 128) - std::abs(s.PA - 128));
    if (s.AABS + 1 < s.MAXBIT) s.MAXDIFF = s.PAABS;
    if (s.MAXDIFF < s.PAABS) s.MAXDIFF = s.PAABS;
    if (s.MAXDIFF / 2.0 - 1 > s.PAABS) s.CNTDWN = 6;
    if (s.AABS > s.MAXBIT) s.MAXBIT = s.AABS;
}

// The signal latch, the cell buffer, the length limit and the countdown.
template <class S>
inline void intake_step(S& s, int value) {
    s.PA = s.Q;
    s.Q = static_cast<int16_t>(value);
    if (s.Q > 160 || s.Q < 96) s.F1 = 1;
    if (s.ICOUNTER > 23 && s.CNTDWN == 0) chekend_step(s);
    if (s.F1 == 1) {
        // The length limit keeps a cell within 37 entries; the guard only
        // protects the buffer should that ever change.
        if (s.ICOUNTER >= 1 && s.ICOUNTER <= 64) s.BITZ[static_cast<size_t>(s.ICOUNTER)] = s.Q;
        ++s.ICOUNTER;
        if (s.past_length_limit()) s.COMPARE();
    }
    if (s.CNTDWN == 1) s.COMPARE();
    if (s.CNTDWN > 0) --s.CNTDWN;
}

}  // namespace tarnu
