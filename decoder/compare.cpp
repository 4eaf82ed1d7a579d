// Comparing a complete cell with the templates in the phase that the level
// across the cell boundary suggests.
#include <cmath>
#include <cstdlib>

#include "app/converter.hpp"
#include "decoder/window_distance.hpp"

namespace tarnu {

void Converter::COMPARE() {
    if (MAXTALLY < 1500) {
        ++MAXTALLY;
        if (MAXTALLY > 500) MAXAABS = static_cast<float>(static_cast<double>(MAXAABS) + MAXBIT);
    }
    if (MAXTALLY == 1500) VOLUME();
    if (F3 == 0) STAT = "Locating Data mark   ";
    if (settings.screen) {
        con.locate(5, 9);
        con.print(STAT);
    }
    CNTDWN = 0;
    MAXDIFF = 0;
    MAXBIT = 0;
    P1 = 0;
    N1 = 0;
    P0 = 0;
    N0 = 0;
    if (std::fabs(static_cast<double>(LASTBIT) - BITZ[5]) < 2 || CHKBTH > 200) CHECKBOTH();
    else if (BITZ[3] > LASTBIT) CHECKPOS();
    else if (BITZ[3] < LASTBIT) CHECKNEG();
    else CHECKBOTH();
}

// Lowers the cell index to the comparison window and returns it.
int16_t Converter::take_window() {
    if (ICOUNTER > 32) ICOUNTER = 32;
    return ICOUNTER;
}

// Sums the distances over the window for the phases asked for, then keeps
// the reference level for the next cell's phase choice.
void Converter::compare_window(bool pos, bool neg) {
    const int length = ICOUNTER - 1;
    cell_length_ = length;
    cell_ran_out_ = past_length_limit();
    const int w = take_window();
    P1 = pos ? window_distance(BITZ, B1P, w) : 0;
    P0 = pos ? window_distance(BITZ, B0P, w) : 0;
    N1 = neg ? window_distance(BITZ, B1N, w) : 0;
    N0 = neg ? window_distance(BITZ, B0N, w) : 0;
    K = static_cast<int16_t>(w + 1);
    POL = pos && neg ? 0.0f : (pos ? 1.0f : -1.0f);
    if (!(pos && neg)) CHKBTH = 0;
    LASTBIT = BITZ[static_cast<size_t>(w - 2)];
    if (cell_tap) cell_tap(CellView{&BITZ, length, w, static_cast<int>(POL), I});
}

void Converter::CHECKPOS() {
    compare_window(true, false);
    if (P0 > P1) BITISON();
    else BITISOFF();
}

void Converter::CHECKNEG() {
    compare_window(false, true);
    if (N0 > N1) BITISON();
    else BITISOFF();
}

void Converter::CHECKBOTH() {
    CHKBTH = static_cast<float>(static_cast<double>(CHKBTH) + 1);
    compare_window(true, true);
    if (P0 > P1 && N0 > P1) BITISON();
    else if (P1 > P0 && N1 > P0) BITISOFF();
    else if (N0 > N1 && P0 > N1) BITISON();
    else if (N1 > N0 && P1 > N0) BITISOFF();
}

}  // namespace tarnu
