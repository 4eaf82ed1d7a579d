// The converter: one object that holds every variable of a conversion run and
// the routines that work on them. Routines take no arguments and return
// nothing; they exchange all data through the members below, whose names and
// types are the program's own vocabulary (16-bit integers are int16_t, reals
// are float and are stored after each computation). The routines are defined
// in the folder of their subsystem (app, display, wav, decoder, records, fiad).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/converter_settings.hpp"
#include "app/observer.hpp"
#include "display/console.hpp"
#include "records/tally.hpp"
#include "wav/byte_file.hpp"

namespace tarnu {

// A name that ends like an audio file tarnu does not read (.flac, .ogg,
// .mp3, .aif, .aiff; any case).
bool named_as_other_audio(const std::string& name);

// Thrown to end the run from inside a routine (empty name, refusal, template
// too big). The scan loop never returns early on its own.
struct ProgramEnd {
    int status = 0;
};

// A bit cell as seen by the comparison, for tools that learn templates.
struct CellView {
    const std::array<int16_t, 65>* cells = nullptr;  // BITZ
    int length = 0;                                  // samples in the cell
    int window = 0;                                  // W: entries 1..W compared
    int phase = 0;                                   // 1 positive, -1 negative, 0 both
    int64_t position = 0;                            // scan position of the closing sample
};

class Converter {
public:
    explicit Converter(Console& console);

    // Runs the whole program; returns the exit status.
    int run();
    // Converts the samples of `source` without the start-up dialogue and
    // without the display (`name` is the recording's name); returns the
    // exit status. Meant for tools: with an observer that answers the
    // questions, the console is never asked anything.
    int run_source(SampleSource& source, const std::string& name);
    // Ends the tape file being read after the sample at hand: the save
    // trigger holds, as when its last record has been dealt with. Does
    // nothing before a tape header has been read.
    void end_tape_file();

    // ---- Constants of the run ----
    std::string VARSTRINGS;
    float BASVER = 0;
    float THRES = 0;
    std::string MASKSET;
    float SKIPTIME = 0;

    // ---- Conversion driver and WAV input ----
    int16_t GFX = 0;
    std::string FILE;
    std::string A;
    float G = 0;
    int64_t WVL = 0;       // data length of the recording, exact
    float RECS = 0;
    int32_t HDRLEN = 0;    // signed 32-bit length field of the last header read, exact
    std::string HEXLEN;
    std::string HEX2, HEX1, HEX0;
    std::array<uint8_t, 256> WAV{};
    float TPLIDX = 0;
    int64_t I = 0;         // scan position, exact
    int64_t LIMIT = 0;     // last position of the scan loop
    int64_t B = 0, C = 0, D = 0;
    int16_t K = 0;

    // ---- Wave display ----
    int16_t X = 0;
    int16_t Y = 0;
    float MAG = 0;

    // ---- Bit decoder ----
    int16_t Q = 0, PA = 0, AABS = 0, PAABS = 0;
    int16_t F1 = 0, ICOUNTER = 0, CNTDWN = 0, MAXBIT = 0, MAXDIFF = 0;
    float BITLEN = 0;
    std::array<int16_t, 65> BITZ{};
    std::array<int16_t, 65> B0P{}, B0N{}, B1P{}, B1N{};
    int32_t P0 = 0, P1 = 0, N0 = 0, N1 = 0;  // summed in 32 bits
    float LASTBIT = 0;
    float POL = 0;
    float CHKBTH = 0;
    int16_t MAXTALLY = 0;
    float MAXAABS = 0;
    std::string STAT;
    int16_t F3 = 0, F2 = 0;
    std::string BITX;
    float BITTAL = 0;
    float NXTBIT = 0;

    // ---- Record assembler and FIAD writer ----
    std::string R;
    std::array<uint8_t, 32501> FIAD{};
    float FIADBYT = 0;
    std::string STAT2;
    float CURRREC = 0;
    float RECPLAC = 0;
    float CURRBYT = 0;
    float CHECKSUM = 0;
    float RECOK = 0;
    std::array<uint8_t, 17001> FILEDAT{};

    // ---- Routines ----
    // app/
    void MAIN();
    void DATAPART();
    void scan();
    void scan_plain();
    void scan_plain_held();
    void scan_displayed();
    void progress_step();
    void draw_wave_frame();
    void draw_status_frame();
    // display/
    void GFXBIT();
    void DRLIN();
    void bit_marker();
    // wav/
    void open_recording();
    void GETFILEHEAD();
    void GTDAT();
    // Positioned byte read of file G; inline, as the scan calls it for every
    // sample.
    int read_byte(int64_t position) {
        ByteFile* f = read_file();
        if (f == nullptr) return 0;
        const int v = f->at(position - static_cast<int64_t>(BASVER));
        VARSTRINGS[0] = static_cast<char>(v);
        return v;
    }
    // The file that number G names, nullptr for none. G holds 1 or 2, so
    // rounding it is needed only for other values.
    ByteFile* read_file() {
        const int f = G == 2.0f ? 2 : G == 1.0f ? 1 : rounded_file_number();
        return f < 1 || f > 2 ? nullptr : &files[f];
    }
    // The length limit of the intake step: the cell holds more than
    // THRES + BITLEN entries, or more than 64.
    bool past_length_limit() const { return static_cast<double>(THRES) + BITLEN < ICOUNTER || ICOUNTER > 64; }
    // decoder/
    void intake(int value);
    void CHEKEND();
    void COMPARE();
    void CHECKPOS();
    void CHECKNEG();
    void CHECKBOTH();
    void VOLUME();
    void BITISON();
    void BITISOFF();
    // records/
    void ADDBYT();
    void BINARYCONV();
    void MAKEFILE();
    void CHKREC();
    void RECNOBAD();
    void TWOBADRECS();
    // fiad/
    void SAVEFIAD();
    // The FIAD file of the tape file just read, its TI name made from
    // `name`: what SAVEFIAD writes.
    std::vector<uint8_t> fiad_file(const std::string& name) const;

    // The recording named on the command line: the answer to the first
    // question, which is then not asked.
    std::optional<std::string> given_recording;
    // The display question answered on the command line (true: Y, false: N).
    std::optional<bool> given_wave;

    // Told what the conversion does, and asked its questions, when set.
    ConverterObserver* observer = nullptr;
    ConverterSettings settings;

    // Called with every compared cell when set (template learning).
    std::function<void(const CellView&)> cell_tap;
    // Called after the last position, before the screen is cleared (tests).
    std::function<void()> before_done;

    Console& con;
    ByteFile files[3];  // file numbers 1 (templates, output) and 2 (recording)

private:
    int rounded_file_number() const;
    int guarded(void (Converter::*entry)());
    void start_source();
    void show_source_status();
    void start_values();
    void report_bit(int bit);
    void compare_window(bool pos, bool neg);
    int16_t take_window();
    void end_program(int status = 0);
    void leave_graphics();
    void finish_partial_file();
    void report_incomplete();
    std::string unsafe_save_name(const std::string& name) const;
    void save_refused(const std::string& why);
    void save_asked_again(const std::string& message);
    bool replace_agreed();
    void show_save_result();
    void show_skip_note(int row);
    void end_summary();
    void show_warning(const std::string& w);
    void clear_wrapped_reply();
    void hint_at_preparing();
    void report_files();
    int64_t skip_length();
    bool in_tape_signal(int64_t last);
    bool signal_goes_on();
    std::string time_at(int64_t position) const;
    std::string skip_cut_text() const;
    void describe_recording();
    void complete_recording_name();
    RecordTally tally_;               // what became of each tape file
    std::string typed_audio_;         // the name typed, when it names another kind of audio file
    std::vector<std::string> notes_;  // what the recording is, when tarnu cannot read it as it is
    std::string short_note_;          // the first of them, as row 1 shows it
    bool incomplete_ = false;
    int64_t skip_cut_at_ = -1;   // where the last skip ended inside tape signal; -1: it did not
    bool run_doubt_ = false;     // a skip ended inside tape signal: the recording was not all read
    bool count_typed_ = false;   // the record count in use was typed after a header mismatch
    bool count_hint_given_ = false;  // the note on counts that differ was given
    float announced_ = 0;        // the count the tape header gave, shown while reading on (settings.read_on)
    double incomplete_have_ = 0, incomplete_total_ = 0;
    int assembled_ = 0;  // value of the byte just assembled
    int cell_length_ = 0;  // samples in the cell just compared
    bool cell_ran_out_ = false;  // the cell just compared ran to the length limit
    SampleSource* source_ = nullptr;  // the recording of run_source
    bool graphics_on = false;
};

}  // namespace tarnu
