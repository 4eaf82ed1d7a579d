// The save dialogue and the FIAD file of a tape file just read: tarnu's own
// writer (tarnu-kit's FIAD files, with the same header, come from
// formats/fiad_file.hpp).
#include <sys/stat.h>

#include <algorithm>

#include "app/converter.hpp"
#include "fiad/fiad_header.hpp"
#include "safe_write/atomic_write.hpp"

namespace tarnu {

namespace {
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string last_component(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that saving would replace (what is not a regular file, the writer
// refuses to touch).
bool present(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A line of its own: printed over the whole row, so that nothing of what
// stood there before (a refusal) reads as part of it.
std::string whole_row(std::string text) {
    text.resize(80, ' ');
    return text;
}

bool has_control_char(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}
}  // namespace

// Why a name cannot be saved to, or empty when it can.
std::string Converter::unsafe_save_name(const std::string& name) const {
    if (has_control_char(name)) return "the name holds a control character";
    if (last_component(name).empty()) return "the name has no file part";
    if (same_file(name, files[2].path())) return "that is the recording being read";
    for (const char* t : {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"})
        if (same_file(name, t)) return "that is a bit template file";
    return {};
}

void Converter::save_refused(const std::string& why) { save_asked_again("Cannot save " + FILE + ": " + why); }

// The name is asked for again, with the reason on rows 17 and 18.
void Converter::save_asked_again(const std::string& message) {
    // The rows hold the longest message there can be: a shorter one must not
    // show the tail of the one before.
    con.locate(17, 1);
    con.print(std::string(80 * 2 - 1, ' '), false);
    con.locate(17, 1);
    con.color(4);
    con.print(message.substr(0, 80 * 2 - 1));
    con.color(7);
    con.locate(13, 1);
    con.print(std::string(4 * 80, ' '), false);
    con.locate(13, 1);
}

// A file of the name is there: it is replaced only when the user says so.
bool Converter::replace_agreed() {
    A = con.prompt_reply(FILE + " exists. Replace it (Y/N)");
    return A == "y" || A == "Y" || A == "yes" || A == "YES";
}

std::vector<uint8_t> Converter::fiad_file(const std::string& name) const {
    const SectorLayout layout = sector_layout(RECS);
    const auto header = fiad_header(name, layout);
    const size_t data = std::min<size_t>(256 * static_cast<size_t>(layout.sectors), FILEDAT.size() - 1);
    // The last sector is filled with zeros after the file's own records:
    // the record store still holds what an earlier, longer tape file left
    // there, which is not part of this file.
    const size_t own = std::min<size_t>(64 * static_cast<size_t>(std::max(0.0f, RECS)), data);
    std::vector<uint8_t> bytes(128 + data, 0);
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy_n(FILEDAT.begin() + 1, own, bytes.begin() + 128);
    return bytes;
}

void Converter::SAVEFIAD() {
    const std::optional<SaveAnswer> answer = observer ? observer->save(static_cast<int>(RECS)) : std::nullopt;
    if (answer && answer->action == SaveAnswer::Action::stop) end_program(0);
    if (answer && answer->action == SaveAnswer::Action::skip) {
        if (GFX == 1) con.screen().fill_box(0, 93, 639, 348, 0);
        DATAPART();
        return;
    }
    if (GFX == 1) con.screen().fill_box(0, 93, 639, 348, 0);
    // The dialogue starts on clean rows: what the previous save left there
    // (its reply, "Save Complete.", a refusal) would read as this file's.
    con.locate(10, 1);
    con.print(std::string(11 * 80 - 1, ' '), false);
    con.locate(10, 1);
    con.color(14);
    con.print("--- SAVE to Fiad File ---");
    con.color(7);
    con.print("ENTER FILE NAME TO SAVE.");
    con.print("Press <Enter> to Exit.");
    for (;;) {
        FILE = answer ? answer->name : con.prompt_reply("->");
        if (FILE.empty()) end_program(0);
        if (const std::string why = unsafe_save_name(FILE); !why.empty()) {
            save_refused(why);
            if (answer) end_program(1);  // asking again would get the same name
            continue;
        }
        // A file of that name is replaced only when the user says so; a
        // tool that names the outputs has decided for itself.
        Existing existing = answer ? Existing::replace : Existing::keep;
        if (!answer && present(FILE)) {
            if (!replace_agreed()) {
                save_asked_again(FILE + " is kept as it is. Enter another name (<Enter> to Exit).");
                continue;
            }
            existing = Existing::replace;
        }
        con.print(" Saving " + FILE);
        const std::vector<uint8_t> bytes = fiad_file(last_component(FILE));
        std::copy_n(bytes.begin(), 128, WAV.begin() + 1);
        K = 129;
        if (const std::string why = write_file_atomically(FILE, bytes, WriteRule{existing}); !why.empty()) {
            save_refused(why);
            if (answer) end_program(1);
            continue;
        }
        break;
    }
    tally_.saved(FILE);
    // Two count bytes that agree are the tape's own count; a typed one is a
    // guess, which the tape proves too small when its signal goes on.
    if (count_typed_ && signal_goes_on()) tally_.count_contradicted();
    show_save_result();
    const int next_row = con.screen().row();
    DATAPART();
    show_skip_note(next_row);
}

// "Save Complete." only for a tape file with nothing against it: one whose
// blocks were not what they were taken for says so instead.
void Converter::show_save_result() {
    const TapeFileTally* file = tally_.files().empty() ? nullptr : &tally_.files().back();
    if (file && (!file->warnings.empty() || file->kept_bad > 0)) {
        const std::string why = !file->warnings.empty() ? file->warning_text()
                                : file->kept_bad == 1 ? std::string("1 record kept bad")
                                                      : std::to_string(file->kept_bad) + " records kept bad";
        con.color(4);
        con.print(whole_row("Saved in doubt: " + why));
        if (RecordTally::cut_by_skip(*file))
            con.print(whole_row("  tarnu-kit convert reads this tape file right: it skips nothing after a save."));
        con.color(7);
        return;
    }
    // A name a TI disk cannot hold is written into the header in a form it
    // can, and the screen says so.
    const std::string name = last_component(FILE);
    const std::string ti = ti_file_name(name);
    if (ti != name.substr(0, 10))
        con.print("Save Complete.  TI name: " + ti);
    else
        con.print("Save Complete.");
}

}  // namespace tarnu
