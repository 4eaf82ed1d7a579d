// A conversion run by a tool: the samples come from a source, no dialogue
// is held, the screen is kept as the tool's settings ask (the status
// screen, with the wave display or not, or nothing), and the tool's
// observer answers the questions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/converter.hpp"
#include "display/text_format.hpp"

namespace tarnu {

int Converter::run_source(SampleSource& source, const std::string& name) {
    source_ = &source;
    FILE = name;
    const int status = guarded(&Converter::start_source);
    source_ = nullptr;
    return status;
}

// The start-up values of a run, then the scan. A source that does not tell
// its length is scanned until it ends.
void Converter::start_source() {
    start_values();
    files[2].open_source(*source_, FILE);
    G = 2;
    const int64_t length = source_->length();
    WVL = length >= 0 ? length : std::numeric_limits<int64_t>::max() / 4;
    B = 0;
    C = 0;
    D = 1;
    if (settings.screen) show_source_status();
    DATAPART();
    scan();
}

// The status screen as tarnu opens it for a file: its version on row 1,
// the name and size on row 2, the rule on row 7 of the text screen. A
// source that tells its length only at its end gives the size it expects.
// With the wave display, the graphics screen without the progress bar,
// which would need the length.
void Converter::show_source_status() {
    if (settings.wave) {
        GFX = 1;
        con.set_graphics(true);
        graphics_on = true;
    }
    con.clear();
    con.locate(2, 1);
    con.color(15);
    const int64_t size = source_->length() >= 0 ? source_->length() : source_->expected_length();
    std::string line = "File:" + FILE;
    if (size >= 0) {
        const auto field = static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
        HEXLEN = hex2(field >> 24) + hex2(field >> 16) + hex2(field >> 8) + hex2(field);
        line += "  Size:" + number_text(std::nearbyint(static_cast<double>(size) / 1024.0)) + "Kb /" + HEXLEN + " Hex";
    }
    con.print(line);
    con.locate(1, 58);
    con.color(14);
    con.print("Tarnu Version 0.5 Beta");
    con.color(7);
    draw_status_frame();
}

void Converter::end_tape_file() {
    if (CURRREC < 1) return;
    RECS = CURRREC - 1;
    RECOK = 0;
    RECPLAC = 0;
}

}  // namespace tarnu
