// The tape header, the two copies of every record and their checksums.
#include <cmath>

#include "app/converter.hpp"
#include "display/text_format.hpp"
#include "display/text_line.hpp"

namespace tarnu {

namespace {
const std::string FIFTY_BLANKS(50, ' ');

// A typed record count must be a whole number the tape format can carry.
bool usable_count(const std::optional<double>& v) {
    return v && *v >= 0 && *v <= 255 && std::floor(*v) == *v;
}
}  // namespace

void Converter::MAKEFILE() {
    if (FIADBYT == 3) {
        RECS = FIAD[3];
        CURRREC = 1;
        F3 = 0;
        if (observer) observer->tape_header(FIAD[2], FIAD[3], I);
        count_typed_ = false;
        announced_ = RECS;
        if (settings.read_on) {
            // The tool ends the file where its blocks end: no count is asked
            // for, and the most a header can announce is read.
            RECS = 255;
        } else if (FIAD[2] != RECS) {
            RECNOBAD();
        }
        tally_.start_file(static_cast<int>(settings.read_on ? announced_ : RECS));
        return;
    }
    if (settings.screen) {
        con.locate(3, 41);
        con.print(TextLine()
                      .add("Total Recs:")
                      .add_number(settings.read_on ? announced_ : RECS)
                      .add(" Reading:")
                      .add_number(CURRREC)
                      .view());
    }
    CURRBYT = static_cast<float>(assembled_);
    if (RECPLAC == 0) {
        RECPLAC = 1;
        CHECKSUM = 0;
        tally_.copy_mark(I);
        return;
    }
    // The second copy of a record whose first copy was kept is not kept, but
    // it is compared with the kept one: a difference means that one of the
    // two blocks is not the record it was taken for.
    const int settled = static_cast<int>(CURRREC) - 1;
    if (RECPLAC < 65 && RECOK == 1) {
        const auto kept = static_cast<int64_t>(64 * static_cast<double>(settled) + RECPLAC - 64);
        if (kept >= 1 && kept <= 17000)
            tally_.second_copy_byte(static_cast<uint8_t>(assembled_), FILEDAT[static_cast<size_t>(kept)]);
        RECPLAC += 1;
        return;
    }
    if (RECPLAC == 65 && RECOK == 1) {
        if (observer) observer->record_copy(settled, 2, CopyVerdict::skipped, I);
        show_warning(tally_.copy_end(I, settled));
        show_warning(tally_.second_copy_end(settled, static_cast<uint8_t>(assembled_)));
        F3 = 0;
        RECOK = 0;
        RECPLAC = 0;
        return;
    }
    if (RECPLAC == 65) show_warning(tally_.copy_end(I, static_cast<int>(CURRREC)));
    K = static_cast<int16_t>(static_cast<int64_t>(std::nearbyint(CHECKSUM)) % 256);
    if (RECPLAC == 65 && K == CURRBYT) {
        CHKREC();
        return;
    }
    if (RECPLAC == 65 && RECOK == 0) {
        if (observer) observer->record_copy(static_cast<int>(CURRREC), 1, CopyVerdict::bad, I);
        F3 = 0;
        RECPLAC = 0;
        RECOK = -1;
        STAT2 = "! Error in Rec #" + decimal_text(CURRREC) + "      ";
        return;
    }
    if (RECPLAC == 65 && RECOK == -1) {
        TWOBADRECS();
        return;
    }
    const auto index = static_cast<int64_t>(64 * static_cast<double>(CURRREC) + RECPLAC - 64);
    if (index >= 1 && index <= 17000) FILEDAT[static_cast<size_t>(index)] = static_cast<uint8_t>(assembled_);
    CHECKSUM = static_cast<float>(static_cast<double>(CHECKSUM) + CURRBYT);
    RECPLAC += 1;
}

void Converter::CHKREC() {
    if (observer) observer->record_copy(static_cast<int>(CURRREC), RECOK == -1 ? 2 : 1, CopyVerdict::good, I);
    STAT2 = "Record #" + decimal_text(CURRREC) + " Checksum O.K.  ";
    CURRREC += 1;
    RECPLAC = 0;
    F3 = 0;
    if (RECOK == -1) {
        tally_.good_second();
        RECOK = 0;
        return;
    }
    if (RECOK == 0) {
        tally_.good_first();
        RECOK = 1;
    }
}

// A sign that a record may not be what it was taken for stays on row 6, right
// of the progress count, until the next question or tape file: the first one
// of the tape file, which the later ones usually follow from.
void Converter::show_warning(const std::string& w) {
    if (w.empty()) return;
    const auto& warnings = tally_.files().back().warnings;
    con.locate(6, 20);
    con.color(4);
    std::string text = "! " + warnings.front();
    if (warnings.size() > 1) text += " (+" + std::to_string(warnings.size() - 1) + " more)";
    text.resize(61, ' ');
    con.print(text, false);
    con.color(7);
}

void Converter::RECNOBAD() {
    if (observer) {
        if (const std::optional<int> n = observer->record_count(FIAD[2], FIAD[3]); n && *n >= 0 && *n <= 255) {
            RECS = static_cast<float>(*n);
            return;
        }
    }
    hint_at_preparing();
    for (;;) {
        con.locate(6, 20);
        con.color(4);
        con.print("Rec # error!" + number_text(RECS) + "," + number_text(FIAD[2]), false);
        const std::string reply = con.prompt_reply(" Enter # of Records");
        clear_wrapped_reply();
        // No count is to be had once the input has ended: the tape file
        // cannot be read, and nothing is saved for it.
        if (con.input_ended()) end_program(1);
        const std::optional<double> v = number_value(reply);
        if (number_written(reply) && usable_count(v)) {
            RECS = static_cast<float>(*v);
            count_typed_ = true;
            break;
        }
        // Asked again on the same row: a reply that is no number would read
        // as 0 and save an empty file for a tape file that holds records,
        // and a count the format cannot carry would lose records or overrun
        // the record store.
        con.color(7);
        con.locate(6, 20);
        con.print(std::string(61, ' '), false);
    }
    con.color(7);
    con.locate(6, 20);
    con.print(FIFTY_BLANKS);
}

// Two counts that differ mostly mean that the recording is not read well as
// it is, not that the tape header was recorded wrongly: the way to a better
// reading is named on row 1, where what tarnu cannot read as it is stands
// (unless something stands there already), and after the scan. Once a run.
void Converter::hint_at_preparing() {
    if (count_hint_given_) return;
    count_hint_given_ = true;
    notes_.push_back("the two record counts of a tape header differ (" + std::to_string(FIAD[3]) + " and " +
                     std::to_string(FIAD[2]) + "): the recording is likely not read well as it is. tarnu-kit prepare " +
                     "writes it in the form tarnu reads best; tarnu-kit convert reads it without questions.");
    if (!short_note_.empty()) return;
    short_note_ = "! Header counts differ; tarnu-kit prepare may read it";
    con.locate(1, 1);
    con.color(4);
    con.print(short_note_, false);
    con.color(7);
}

// A long reply typed at a question on row 6 runs on over row 7 and below:
// the rows it covered are blanked and the text screen's rule drawn again,
// so that the reply does not stay there as if it were a report.
// (On the graphics screen the trace draws over those rows anyway.)
void Converter::clear_wrapped_reply() {
    const int below = con.screen().row();  // the row after the reply's last
    if (GFX != 0 || below <= 7) return;
    for (int r = 7; r < below; ++r) {
        con.locate(r, 1);
        con.print(std::string(Screen::COLS, ' '), false);
    }
    con.locate(7, 1);
    DRLIN();
    con.locate(below, 1);
}

void Converter::TWOBADRECS() {
    if (observer) observer->record_copy(static_cast<int>(CURRREC), 2, CopyVerdict::bad, I);
    // The wave display can show both copies' stretch of wave meanwhile.
    con.offer_look_back(GFX == 1);
    const std::optional<bool> go_on = observer ? observer->go_on_after_two_bad(static_cast<int>(CURRREC)) : std::nullopt;
    if (go_on) {
        A = *go_on ? "Y" : "N";
    } else {
        con.locate(6, 20);
        con.color(4);
        A = con.prompt_reply("Two Consecutive Bad Recs. Continue (Y/N)");
        clear_wrapped_reply();
        con.color(7);
        con.locate(6, 20);
        con.print(FIFTY_BLANKS);
    }
    con.offer_look_back(false);
    if (A != "y" && A != "Y") end_program(1);
    STAT2 = "Record #" + decimal_text(CURRREC) + " BAD! Continuing";
    tally_.kept_bad();
    RECOK = 0;
    CURRREC += 1;
    RECPLAC = 0;
    F3 = 0;
}

}  // namespace tarnu
