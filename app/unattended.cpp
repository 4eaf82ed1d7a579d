// A conversion run by a tool: the samples come from a source, no dialogue
// is held and, unless the tool asks for the wave display, nothing is
// displayed; the tool's observer answers the questions.
#include <limits>

#include "app/converter.hpp"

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
    if (settings.screen && settings.wave) {
        // The graphics screen as tarnu opens it, without the progress bar:
        // the length of a source is known only at its end.
        GFX = 1;
        con.set_graphics(true);
        graphics_on = true;
        con.clear();
        con.locate(2, 1);
        con.color(15);
        con.print("File:" + FILE);
        con.locate(1, 58);
        con.color(14);
        con.print("Tarnu Version 0.5 Beta");
        con.color(7);
        draw_wave_frame();
    }
    DATAPART();
    scan();
}

void Converter::read_on() {
    if (CURRREC >= 1) RECS = 255;
}

void Converter::end_tape_file() {
    if (CURRREC < 1) return;
    RECS = CURRREC - 1;
    RECOK = 0;
    RECPLAC = 0;
}

}  // namespace tarnu
