// The start-up dialogue, the status screen, the scan loop and the decoder
// reset between tape files.
#include <algorithm>
#include <cmath>

#include "app/converter.hpp"
#include "display/text_format.hpp"

namespace tarnu {

namespace {
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// The constants of a run, set first whichever way it starts.
void Converter::start_values() {
    VARSTRINGS = " ";
    BASVER = 1;
    THRES = 3;
    MASKSET = "1";
    GFX = 0;
    SKIPTIME = settings.skip_seconds;
}

void Converter::MAIN() {
    start_values();

    con.clear();
    con.end_line();
    con.color(14);
    con.print("----    Tarnu V0.5 Beta   By Velloranquist.   ----");
    con.print("----    TAPE WAV File to FIAD File Converter  ----");
    con.color(7);
    con.print("Enter (.WAV) File to load");
    con.print("Press <enter> to Exit.");
    FILE = con.prompt_reply("->");
    if (FILE.empty()) end_program(0);
    if (!ends_with(FILE, ".wav")) {
        if (named_as_other_audio(FILE)) typed_audio_ = FILE;
        FILE += ".wav";
    }
    con.end_line();
    A = con.prompt_reply("Display Wave ( Y / N ):");
    if (A == "y" || A == "yes" || A == "Y" || A == "YES") GFX = 1;
    con.end_line();
    con.print(" Loading " + FILE);
    open_recording();

    if (GFX == 1) {
        con.screen().set_graphics(true);
        graphics_on = true;
    }
    con.clear();
    con.locate(2, 1);
    con.color(15);
    // The size in KB is kept in 64 bits so that long recordings show it truly.
    const double kb = std::nearbyint(static_cast<double>(WVL) / 1024.0);
    con.print("File:" + FILE + "  Size:" + number_text(kb) + "Kb /" + HEXLEN + " Hex");
    con.locate(1, 58);
    con.color(14);
    con.print("Tarnu Version 0.5 Beta");
    // What tarnu cannot read as it is stays in view on the first row, which
    // nothing else clears during the scan.
    if (!notes_.empty()) {
        con.locate(1, 1);
        con.color(4);
        con.print(short_note_, false);
    }
    con.color(7);
    if (GFX == 1) {
        draw_wave_frame();
    } else {
        con.locate(7, 0);
        DRLIN();
    }
    B = floor_div(WVL + 44, 100);
    C = B;
    D = 1;
    DATAPART();
    scan();
}

// The frame of the wave display: the progress box, the centre line and
// the trace band's edges.
void Converter::draw_wave_frame() {
    auto& s = con.screen();
    s.box(0, 85, 101, 90, 1);
    s.line(0, 220, 639, 220, 4);
    s.line(0, 92, 639, 92, 4);
    s.line(0, 349, 639, 349, 4);
}

void Converter::scan() {
    // Positions are exact 64-bit integers: a long tape side has far more
    // samples than a 32-bit real can count one by one.
    LIMIT = WVL + 44;
    I = 45;
    // Without the display the same passes run in a tighter loop.
    if (GFX == 0) scan_plain();
    else scan_displayed();
    finish_partial_file();
    if (observer) observer->scan_ended(LIMIT);
    if (before_done) before_done();
    files[2].close();
    leave_graphics();
    con.clear();
    con.color(7);
    con.print("** DONE **");
    report_incomplete();
    report_files();
}

// The scan with the wave display. A source ends the scan where it ends,
// as in scan_plain (a file's length is known, so it never ends early).
void Converter::scan_displayed() {
    try {
        for (; I <= LIMIT; ++I) {
            if (GFX == 1 && B > 0 && I >= C) progress_step();
            intake(read_byte(I));
            if (GFX == 1) GFXBIT();
            if (RECS < CURRREC && RECOK == 0) SAVEFIAD();
            con.tick();
        }
    } catch (const SourceEnded& end) {
        LIMIT = end.offset + static_cast<int64_t>(BASVER) - 1;
        I = LIMIT + 1;
    }
}

void Converter::progress_step() {
    auto& s = con.screen();
    s.fill_box(1, 86, static_cast<double>(D), 89, 4);
    C += B;
    s.pset(MAG * X, Y - Q, 2);
    con.locate(6, 1);
    con.print(number_text(static_cast<double>(D)) + "% Scanned");
    ++D;
}

// The recording ended while the unneeded second copy of the last record was
// being skipped: every record is held, so the file is saved as if the copy
// had been read to its end.
void Converter::finish_partial_file() {
    incomplete_ = false;
    if (CURRREC < 1) return;
    if (RECS < CURRREC && RECOK == 1) {
        RECOK = 0;
        RECPLAC = 0;
        SAVEFIAD();
        return;
    }
    if (!(RECS < CURRREC && RECOK == 0)) {
        incomplete_ = true;
        incomplete_have_ = static_cast<double>(CURRREC) - 1;
        incomplete_total_ = RECS;
    }
}

void Converter::report_incomplete() {
    if (!incomplete_) return;
    con.print("The recording ended inside a tape file:" + decimal_text(incomplete_have_) + " of" +
              decimal_text(incomplete_total_) + " records read; it was not saved.");
}

// One line per tape file of the run, and the notes about the recording; the
// last rows of the screen when there are more than it holds.
void Converter::report_files() {
    std::vector<std::string> lines;
    int n = 0;
    for (const TapeFileTally& f : tally_.files()) {
        ++n;
        std::string name = f.saved_as.empty() ? "not saved" : f.saved_as;
        if (name.size() > 22) name = name.substr(0, 19) + "...";
        std::string line = "File " + std::to_string(n) + " " + name + ": " + std::to_string(f.settled);
        if (!f.complete()) line += " of " + std::to_string(f.records);
        line += " recs, " + std::to_string(f.good_first) + " good 1st, " + std::to_string(f.good_second) +
                " 2nd, " + std::to_string(f.kept_bad) + " bad";
        if (f.warnings.empty()) {
            lines.push_back(line);
            continue;
        }
        std::string warning = "! " + f.warnings.front();
        if (f.warnings.size() > 1) warning += " (+" + std::to_string(f.warnings.size() - 1) + " more)";
        // The warning goes on the same line when there is room.
        if (line.size() + 2 + warning.size() <= 80) {
            lines.push_back(line + "; " + warning);
        } else {
            lines.push_back(line);
            lines.push_back(("  " + warning).substr(0, 80));
        }
    }
    for (const std::string& note : notes_) {
        // Notes are sentences: wrapped at blanks, the later lines indented.
        std::string rest = "Note: " + note;
        while (rest.size() > 80) {
            size_t cut = rest.rfind(' ', 80);
            if (cut == std::string::npos || cut < 10) cut = 80;
            lines.push_back(rest.substr(0, cut));
            rest = "      " + rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
        }
        lines.push_back(rest);
    }
    const size_t room = static_cast<size_t>(Screen::ROWS - con.screen().row());
    size_t first = 0;
    if (lines.size() > room) {
        first = lines.size() - room + 1;
        con.print("(" + std::to_string(first) + " earlier lines not shown)");
    }
    for (size_t i = first; i < lines.size(); ++i) con.print(lines[i]);
}

void Converter::DATAPART() {
    FIADBYT = 1;
    POL = 1;
    BITLEN = 33;
    NXTBIT = 1;
    BITTAL = 0;
    MAG = 1;
    X = 0;
    Y = 348;
    F1 = 0;
    F2 = 0;
    F3 = 0;
    ICOUNTER = 1;
    MAXTALLY = 0;
    CHKBTH = 0;
    CURRREC = 0;
    con.locate(3, 1);
    con.print(std::string(280, ' '), false);
    GTDAT();
    G = 2;
    RECS = 0;
    if (GFX == 1) {
        auto& s = con.screen();
        s.fill_box(0, 93, 639, 348, 0);
        s.line(0, 220, 639, 220, 4);
        s.pset(0, Y - Q);
    }
    con.locate(5, 1);
    con.print("Status: Locating File sync");
    I += skip_length();
    if (observer) observer->search_started(I + 1);
}

// After a save the next four seconds are skipped, which jumps over the end of
// the tape file just read. When the next tape file follows closer than that,
// its leader begins inside the skip, and skipping all of it leaves too
// little leader for the level measurement: the file would be lost. So the
// skip stops where such a leader begins: after a stretch of quiet samples
// longer than a tape signal ever holds (one byte's time; inside a tape file
// the level changes at least once per bit cell), when the signal then goes
// on to the end of the skip. A skip that ends in quiet is made in full.
int64_t Converter::skip_length() {
    const auto skip = static_cast<int64_t>(44100.0 * SKIPTIME);
    if (skip <= 0 || I < 45 || !files[2].is_open()) return skip;  // before the scan the loop starts at 45
    constexpr int64_t QUIET_GAP = 8 * 32;
    const int64_t base = static_cast<int64_t>(BASVER);
    const int64_t last = std::min(I + skip, LIMIT);
    int64_t quiet = 0, leader = -1;
    // A recording pulled from a source keeps the seconds read ahead for the
    // scan to read again, and may end inside them.
    try {
        for (int64_t p = I + 1; p <= last; ++p) {
            const int v = files[2].at(p - base);
            if (v >= 96 && v <= 160) {
                ++quiet;
                continue;
            }
            if (quiet >= QUIET_GAP) leader = p;
            quiet = 0;
        }
    } catch (const SourceEnded&) {
    }
    if (leader < 0 || quiet >= QUIET_GAP) return skip;
    return leader - 1 - I;  // the next sample read is the leader's first
}

}  // namespace tarnu
