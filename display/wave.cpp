// The live wave trace, the bit marker and the dashed rule of the text screen.
#include "app/converter.hpp"

namespace tarnu {

void Converter::GFXBIT() {
    auto& s = con.screen();
    ++X;
    if (MAG * X > 639) {
        X = 1;
        s.fill_box(0, 93, 639, 348, 0);
        s.line(0, 220, 639, 220, 4);
        s.pset(0, Y - Q);
    }
    s.line_to(MAG * X, Y - Q, 2);
    s.pset(MAG * X, Y - Q, 2);
}

void Converter::bit_marker() {
    auto& s = con.screen();
    s.line(MAG * X, 93, MAG * X, 348, 3);
    s.pset(MAG * X, Y - Q, 2);
}

void Converter::DRLIN() {
    con.color(15);
    for (K = 1; K <= 79; ++K) con.print("-", false);
    con.color(7);
    con.end_line();
}

}  // namespace tarnu
