// The start-up dialogue, the status screen, the scan loop and the decoder
// reset between tape files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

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

// A sentence in lines of at most 80 characters, wrapped at blanks, the later
// lines indented by `indent` blanks.
std::vector<std::string> wrapped(std::string rest, size_t indent = 2) {
    std::vector<std::string> lines;
    while (rest.size() > 80) {
        size_t cut = rest.rfind(' ', 80);
        if (cut == std::string::npos || cut < 10) cut = 80;
        lines.push_back(rest.substr(0, cut));
        rest = std::string(indent, ' ') + rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
    }
    lines.push_back(rest);
    return lines;
}

bool ends_with_wav_any_case(const std::string& s) {
    if (s.size() < 4) return false;
    std::string tail = s.substr(s.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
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
    if (given_recording) {
        // Named on the command line: the answer to the question, shown as if
        // typed. It is a file name as it stands, commas and quotes included.
        con.print("->? " + *given_recording);
        FILE = *given_recording;
    } else {
        FILE = con.prompt_reply("->");
    }
    if (FILE.empty()) end_program(0);
    complete_recording_name();
    // Opened before the next question: a name that cannot be read is
    // reported at once, not after a question that no longer matters.
    open_recording();
    con.end_line();
    if (given_wave) {
        // Answered on the command line: shown as if typed.
        A = *given_wave ? "Y" : "N";
        con.print("Display Wave ( Y / N ):? " + A);
    } else {
        A = con.prompt_reply("Display Wave ( Y / N ):");
    }
    if (A == "y" || A == "yes" || A == "Y" || A == "YES") GFX = 1;
    con.end_line();
    con.print(" Loading " + FILE);

    if (GFX == 1) {
        con.set_graphics(true);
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
    draw_status_frame();
    B = floor_div(WVL + 44, 100);
    C = B;
    D = 1;
    DATAPART();
    scan();
}

// ".wav" is added to a name that does not end in it. A name that ends in
// ".WAV" or another case of it gets ".wav" as well, and that file is opened
// when it is there; when only the name as given is there, that is the one
// meant, and it is opened instead.
void Converter::complete_recording_name() {
    if (ends_with(FILE, ".wav")) return;
    if (named_as_other_audio(FILE)) typed_audio_ = FILE;
    const std::string as_given = FILE;
    FILE += ".wav";
    if (!ends_with_wav_any_case(as_given)) return;
    struct stat st{};
    if (::stat(FILE.c_str(), &st) != 0 && ::stat(as_given.c_str(), &st) == 0) FILE = as_given;
}

// Under the status rows: the wave display's frame on the graphics screen,
// the rule on row 7 of the text screen.
void Converter::draw_status_frame() {
    if (GFX == 1) {
        draw_wave_frame();
        return;
    }
    // Column 1 itself: a note on row 1 leaves the cursor after it.
    con.locate(7, 1);
    DRLIN();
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
        const std::string warning = "! " + f.warning_text();
        // The warning goes on the same line when there is room.
        if (line.size() + 2 + warning.size() <= 80) {
            lines.push_back(line + "; " + warning);
        } else {
            lines.push_back(line);
            lines.push_back(("  " + warning).substr(0, 80));
        }
    }
    for (const std::string& note : notes_)
        for (std::string& l : wrapped("Note: " + note, 6)) lines.push_back(std::move(l));
    const size_t room = static_cast<size_t>(Screen::ROWS - con.screen().row());
    size_t first = 0;
    if (lines.size() > room) {
        first = lines.size() - room + 1;
        con.print("(" + std::to_string(first) + " earlier lines not shown)");
    }
    for (size_t i = first; i < lines.size(); ++i) con.print(lines[i]);
}

// The run ended before the end of the recording (an empty name at a save
// prompt, a refusal, no count): what became of the tape files read so far
// is shown as at the end of a scan. A run that ended before any tape file
// ends as it began, silently.
void Converter::end_summary() {
    if (tally_.files().empty()) return;
    leave_graphics();
    con.clear();
    con.color(7);
    con.print("** ENDED ** before the end of the recording");
    report_files();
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
    if (skip_cut_at_ >= 0) {
        tally_.search_began_in_signal();
        run_doubt_ = true;
        notes_.push_back(skip_cut_text());
    } else {
        tally_.search_began_clean();
    }
    if (observer) observer->search_started(I + 1);
}

// The recording's time at a scan position, as m:ss.s.
std::string Converter::time_at(int64_t position) const {
    const double seconds = static_cast<double>(std::max<int64_t>(0, position - 45)) / 44100.0;
    const auto tenths = static_cast<int64_t>(seconds * 10);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return buf;
}

std::string Converter::skip_cut_text() const {
    return "the skip after saving " + printable(tally_.files().empty() ? FILE : tally_.files().back().saved_as) +
           " ended inside tape signal, at " + time_at(skip_cut_at_ + 1) +
           ": the leader and header of a tape file that follows, or records past the count, were passed over."
           " tarnu-kit convert skips nothing and reads them.";
}

// The skip after a save that ended inside tape signal is told below the
// save's own lines, in red, until the next save; the cursor is left where
// the decoder reset left it.
void Converter::show_skip_note(int row) {
    if (skip_cut_at_ < 0 || !settings.screen) return;
    const int r0 = con.screen().row(), c0 = con.screen().col();
    con.locate(std::min(row, Screen::ROWS - 1), 1);
    con.color(4);
    std::vector<std::string> lines =
        wrapped("! The skip after this save ended inside tape signal at " + time_at(skip_cut_at_ + 1) +
                ": a leader, header or records went unread; tarnu-kit convert reads them.");
    for (size_t i = 0; i < lines.size() && con.screen().row() < Screen::ROWS; ++i) {
        lines[i].resize(Screen::COLS, ' ');  // over the whole row
        con.print(lines[i]);
    }
    con.color(7);
    con.locate(r0, c0);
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
    skip_cut_at_ = -1;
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
    if (leader >= 0 && quiet < QUIET_GAP) return leader - 1 - I;  // the next sample read is the leader's first
    if (last < I + skip || last >= LIMIT) return skip;  // the recording ends inside the skip
    if (in_tape_signal(last)) skip_cut_at_ = last;
    return skip;
}

// Whether tape signal goes on after the block just read, past the place
// where the next block would end: after a tape file's last record the tape
// falls quiet, while between records it never does.
bool Converter::signal_goes_on() {
    // Two blocks' time: 2 x 74 bytes of 8 cells of about 32 samples.
    constexpr int64_t TWO_BLOCKS = 2 * 74 * 8 * 32;
    if (!files[2].is_open() || I + TWO_BLOCKS > LIMIT) return false;
    return in_tape_signal(I + TWO_BLOCKS);
}

// Whether the samples up to `last` are tape signal: within a tape file the
// level changes at least once a bit cell (about 32 samples), so every
// stretch of 64 samples holds one outside the quiet band; the noise of a
// quiet stretch does not go on so regularly.
bool Converter::in_tape_signal(int64_t last) {
    constexpr int64_t STRETCH = 64, STRETCHES = 4;
    const int64_t base = static_cast<int64_t>(BASVER);
    try {
        for (int64_t s = 0; s < STRETCHES; ++s) {
            bool loud = false;
            for (int64_t p = last - s * STRETCH; p > last - (s + 1) * STRETCH && !loud; --p) {
                const int v = files[2].at(p - base);
                loud = v < 96 || v > 160;
            }
            if (!loud) return false;
        }
    } catch (const SourceEnded&) {
        return false;
    }
    return true;
}

}  // namespace tarnu
