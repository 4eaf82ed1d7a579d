#include "app/converter.hpp"

#include <algorithm>

namespace tarnu {

Converter::Converter(Console& console) : con(console) {}

void Converter::end_program(int status) { throw ProgramEnd{status}; }

// Ending the run always returns the console to the text screen first, so
// that the last message printed stays readable.
void Converter::leave_graphics() {
    if (graphics_on) {
        con.set_graphics(false);
        graphics_on = false;
    }
}

int Converter::run() { return guarded(&Converter::MAIN); }

int Converter::guarded(void (Converter::*entry)()) {
    int status = 0;
    try {
        (this->*entry)();
        // A run that ended with "** DONE **" but left a tape file unsaved or
        // a record kept bad, or whose blocks did not add up, says so.
        if (incomplete_ || tally_.any_doubtful() || run_doubt_) status = 1;
    } catch (const ProgramEnd& end) {
        // A run ended early says so when a tape file it saved is not sound.
        status = end.status != 0 || tally_.any_saved_doubtful() ? std::max(end.status, 1) : 0;
        if (settings.screen) end_summary();
    } catch (...) {
        for (auto& f : files) f.close();
        leave_graphics();
        con.finish();
        throw;
    }
    for (auto& f : files) f.close();
    leave_graphics();
    con.finish();
    return status;
}

}  // namespace tarnu
