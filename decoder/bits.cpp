// Carrying out a bit decision: the bit string, the data mark search, the
// bit-length estimate and the bit line.
#include <cmath>

#include "app/converter.hpp"
#include "display/text_line.hpp"

namespace tarnu {

void Converter::report_bit(int bit) {
    observer->bit(BitEvent{bit, P0, P1, N0, N1, static_cast<int>(POL), cell_length_, I, F3 == 1, cell_ran_out_});
}

void Converter::BITISON() {
    if (observer) report_bit(1);
    BITX += '1';
    // While searching, only whether the run of 1 bits is exactly eight long
    // matters; nine characters tell every longer run apart from it.
    if (F3 == 0 && BITX.size() > 9) BITX.resize(9);
    if (F3 == 1 && BITX.size() == 8) ADDBYT();
    if (F3 == 0 && BITX == "11111111" && MAXTALLY == 4000) {
        F3 = 1;
        STAT = "Reading Record      ";
        if (observer) observer->block_started(I);
        if (GFX == 1) {
            using Block = WaveHistory::Block;
            con.wave_history().block_started(CURRREC == 0 ? Block::header : RECOK == 0 ? Block::first_copy : Block::other);
        }
        ADDBYT();
        if (F2 == 0) {
            BITLEN = static_cast<float>(std::nearbyint(static_cast<double>(BITTAL) / NXTBIT));
            F2 = 1;
        }
    }
    if (settings.screen) {
        con.locate(4, 1);
        con.print(TextLine().add("Bit: 1  Phase:").add_number(POL).add(" WAV Pos:").add_number(static_cast<double>(I)).view());
        if (GFX == 1) bit_marker();
    }
    ICOUNTER = 1;
}

void Converter::BITISOFF() {
    if (observer) report_bit(0);
    if (F3 == 0) {
        BITX.clear();
        if (F2 == 0) {
            BITTAL = static_cast<float>(static_cast<double>(BITTAL) + ICOUNTER);
            NXTBIT = static_cast<float>(static_cast<double>(NXTBIT) + 1);
        }
    } else if (F3 == 1) {
        BITX += '0';
        if (BITX.size() == 8) ADDBYT();
    }
    if (settings.screen) {
        con.locate(4, 1);
        con.print(TextLine()
                      .add("Bit: 0  Phase:")
                      .add_number(POL)
                      .add(" WAV Pos:")
                      .add_number(static_cast<double>(I))
                      .add(" Unknown Phase:")
                      .add_number(CHKBTH)
                      .view());
        if (GFX == 1) bit_marker();
    }
    ICOUNTER = 1;
}

}  // namespace tarnu
