// The live wave trace, the bit marker and the dashed rule of the text screen.
#include "app/converter.hpp"

namespace tarnu {

// Runs for every sample, so the usual scale of one pixel per sample takes
// whole numbers all the way; any other scale gives the same pixels through
// the rounding of computed coordinates.
void Converter::GFXBIT() {
    auto& s = con.screen();
    const bool unit = MAG == 1;
    con.wave_history().sample(Q);
    ++X;
    if (unit ? X > 639 : MAG * X > 639) {
        X = 1;
        s.fill_box(0, 93, 639, 348, 0);
        s.line(0, 220, 639, 220, 4);
        s.pset(0, Y - Q);
    }
    if (unit) {
        // The pixel at the end of the line, in the line's colour, is the
        // line's own last pixel: only the line needs recording.
        s.line_to_at(X, Y - Q, 2);
    } else {
        s.line_to(MAG * X, Y - Q, 2);
        s.pset(MAG * X, Y - Q, 2);
    }
}

void Converter::bit_marker() {
    auto& s = con.screen();
    s.line(MAG * X, 93, MAG * X, 348, 3);
    s.pset(MAG * X, Y - Q, 2);
    con.wave_history().marker();
}

void Converter::DRLIN() {
    con.color(15);
    for (K = 1; K <= 79; ++K) con.print("-", false);
    con.color(7);
    con.end_line();
}

}  // namespace tarnu
