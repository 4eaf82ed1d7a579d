// tarnu-kit: the companion tool of tarnu.
//   prepare IN -o OUT.wav       any recording -> the canonical form tarnu reads
//   calibrate REC -o DIR        bit templates learned from a recording
//   encode FILE... -o OUT.wav   TI files -> a tape recording (or a TZX image)
//   info FILE... [--json]       FIAD and TIFILES headers, disk images and TZX images as a table
//   list FILE...                TI BASIC and Extended BASIC programs as text
//   dsk FILE... -o OUT.dsk      chosen PROGRAM files on one disk image
//   convert INPUT... [-o DIR]   recordings and folders of them -> TI files, with a report
//   capture -o DIR              a tape from the deck as it plays -> TI files, and the FLAC
// Every subcommand names what it writes with -o and takes --force, -q and -v;
// no file is replaced without --force, and no input of the run even with it.
// Exit status: 0 success, 1 a problem with the data or a file, 2 usage.
#include <malloc.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/convert/report.hpp"
#include "audio/input/audio_input.hpp"
#include "archive/prepare_as_read.hpp"
#include "audio/output/prepare.hpp"
#include "kit/calibrate.hpp"
#include "kit/cli_support.hpp"
#include "kit/capture_cli.hpp"
#include "kit/convert_cli.hpp"
#include "kit/dsk.hpp"
#include "kit/encode.hpp"
#include "kit/info.hpp"
#include "kit/info_tape.hpp"
#include "kit/list.hpp"
#include "kit/progress.hpp"
#include "tzx/player.hpp"
#include "wav/byte_file.hpp"
#include "wav/input_check.hpp"
#include "wav/wav_write.hpp"

using namespace tarnu;
using namespace tarnu::kit;
using namespace tarnu::audio;

namespace {

// TI files are small: 65,535 sectors of 256 bytes and a 128-byte header at
// most. A larger input is no TI file and is not read into memory.
constexpr size_t TI_FILE_LIMIT = 16 * 1024 * 1024;

// Runs `work` with a progress bar for `in`; input faults are reported as `in`'s.
template <typename Work>
auto with_progress(const std::string& in, const CommonOptions& v, Work work) {
    ProgressBar bar("preparing " + in, !v.quiet);
    try {
        auto result = work([&](double f) { bar.update(f); });
        bar.finish();
        for (const auto& r : result.source.repairs) note(v, in, "repaired: " + r);
        for (const auto& n : result.source.notes) note(v, in, n);
        return result;
    } catch (const OutputError&) {
        throw;
    } catch (const std::runtime_error& e) {
        // AudioError and the resampler's faults: both about the input.
        throw Failure{in, e.what()};
    }
}

void tell_prepared(const SourceInfo& r, const ConditionStats& o, int64_t samples, const std::string& in,
                   const CommonOptions& v) {
    if (!v.verbose) return;
    std::fprintf(stderr,
                 "tarnu-kit: %s: %s, %.0f samples/s, %d channel(s), channel %d taken; level %.1f %% of full scale; "
                 "%zu level changes drawn, %zu dropped as noise, %zu as hiss; %.2f s out\n",
                 in.c_str(), r.format.c_str(), r.rate, r.channels, r.channel, 100 * o.level, o.changes, o.glitches,
                 o.squelched, static_cast<double>(samples) / TAPE_RATE);
}

// Empty when `s` names a channel: a whole number from 1.
std::string channel_problem(std::string& s) {
    const bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    if (digits && s.find_first_not_of('0') != std::string::npos) return {};
    return "channels are counted from 1 (" + s + " names no channel)";
}

void add_conditioning(CLI::App* cmd, int& channel, bool& keep_timing) {
    cmd->add_option("--channel", channel, "Channel to take, from 1 (default: the one with the strongest tape signal)")
        ->check(CLI::Validator(channel_problem, "N"));
    cmd->add_flag("--keep-timing", keep_timing,
                  "Keep the recording's own bit timing instead of redrawing the bits on the nominal clock");
}

// Which reading drew each tape file, when it is not the first one.
void tell_readings(const std::vector<std::string>& readings, const std::string& in, const CommonOptions& v) {
    if (!v.verbose) return;
    for (size_t i = 0; i < readings.size(); ++i)
        std::fprintf(stderr, "tarnu-kit: %s: tape file %zu drawn with the %s reading\n", in.c_str(), i + 1,
                     readings[i].c_str());
}

// The recording as convert reads it (each tape file drawn by the reading
// that reads it best), or one reading throughout (--fast, --careful,
// --keep-timing).
int run_prepare(const std::string& in, const std::string& out, int channel, bool keep_timing, bool fast, bool careful,
                int threads, const CommonOptions& v) {
    check_input(in);
    OutputGuard guard(v.force);
    guard.add_input(in);
    check_output(guard, out);
    PrepareOptions opt;
    opt.channel = channel;
    opt.threads = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    opt.condition = keep_timing ? keep_timing_options() : ConditionOptions{};
    if (fast) opt.condition.read_with(Reading::fast);
    const bool as_convert = !keep_timing && !fast && !careful;
    try {
        std::vector<std::string> readings;
        const PreparedFile p = with_progress(in, v, [&](auto progress) {
            opt.progress = progress;
            if (!as_convert) return prepare_file(in, out, opt, guard.rule());
            archive::PreparedAsRead r = archive::prepare_as_read(in, out, opt, guard.rule());
            readings = std::move(r.readings);
            return r.file;
        });
        tell_prepared(p.source, p.stats, p.samples, in, v);
        tell_readings(readings, in, v);
    } catch (const OutputError& e) {
        throw Failure{out, OutputGuard::reason(e.what())};
    }
    return 0;
}

int run_calibrate(const std::string& rec, const std::string& dir, int channel, bool keep_timing, bool as_is,
                  const CommonOptions& v) {
    check_input(rec);
    std::error_code ec;
    // Said before the long work, not after it.
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        throw Failure{dir, "it is not a folder (the templates go into a folder)"};
    OutputGuard guard(v.force);
    guard.add_input(rec);
    const char* names[4] = {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"};
    std::vector<std::string> paths;
    for (const char* name : names) {
        paths.push_back((std::filesystem::path(dir) / name).string());
        check_output(guard, paths.back());
    }
    std::vector<uint8_t> samples;
    if (as_is) {
        // Learn from exactly what tarnu reads when given this file.
        if (!is_canonical_wav(rec))
            throw Failure{rec, "--as-is needs a recording in the form tarnu reads (8-bit mono, 44,100 Hz, 44-byte header)"};
        ByteFile f;
        try {
            f.open(rec);
        } catch (const FileError& e) {
            throw Failure{rec, e.what()};
        }
        for (int64_t i = 44; i < f.size(); ++i) samples.push_back(static_cast<uint8_t>(f.at(i)));
    } else {
        PrepareOptions opt;
        opt.channel = channel;
        opt.condition = keep_timing ? keep_timing_options() : ConditionOptions{};
        PreparedSamples p = with_progress(rec, v, [&](auto progress) {
            opt.progress = progress;
            return prepare(rec, opt);
        });
        tell_prepared(p.source, p.stats, static_cast<int64_t>(p.samples.size()), rec, v);
        samples = std::move(p.samples);
    }
    const Calibration c = calibrate(samples);
    if (c.verified_blocks == 0)
        throw Failure{rec, "no record copy verified: nothing to learn the 1 bits from (no templates written)"};
    if (!std::filesystem::create_directories(dir, ec) && ec)
        throw Failure{dir, "the folder cannot be made: " + ec.message()};
    for (size_t t = 0; t < 4; ++t) {
        const auto& tp = c.templates[t];
        write_output(guard, paths[t], canonical_wav({tp.begin(), tp.end()}));
    }
    if (v.quiet) return 0;
    std::printf("cells averaged: bit 0 positive %ld, bit 0 negative %ld, bit 1 positive %ld, bit 1 negative %ld\n",
                c.cells[0], c.cells[1], c.cells[2], c.cells[3]);
    std::printf("record copies verified while learning: %ld\n", c.verified_blocks);
    // Out of the records each run found: a count alone does not say how
    // many were lost.
    std::printf("records verified with the learned templates: %d of %d (first copies bad: %d); with the built-in "
                "ones: %d of %d (first copies bad: %d)\n",
                c.with_learned.records_good, c.with_learned.records, c.with_learned.first_copy_bad,
                c.with_defaults.records_good, c.with_defaults.records, c.with_defaults.first_copy_bad);
    std::printf("templates written to %s\n", dir.c_str());
    for (int t = 0; t < 4; ++t)
        if (c.cells[static_cast<size_t>(t)] == 0)
            note(v, rec, std::string("no cells for ") + names[t] + ": the built-in template was written");
    return 0;
}

// The form --format names; nothing for "auto" (told from each file).
std::optional<FileForm> form_named(const std::string& format) {
    if (format == "fiad") return FileForm::Fiad;
    if (format == "tifiles") return FileForm::Tifiles;
    if (format == "raw") return FileForm::Raw;
    return std::nullopt;
}

// What --format asks of encode: how to read the files (auto, fiad, tifiles,
// raw) and what to write (wav or tzx), one of each at most; without the
// second, the output's name decides (a name ending in .tzx is a TZX image).
struct EncodeFormats {
    std::string input = "auto";
    bool tzx = false;
};

EncodeFormats encode_formats(const std::vector<std::string>& given, const std::string& out) {
    EncodeFormats f;
    std::string output, input;
    for (const auto& g : given) {
        std::string& slot = g == "wav" || g == "tzx" ? output : input;
        if (!slot.empty() && slot != g)
            throw CLI::ValidationError("--format", "both " + slot + " and " + g + " given; one " +
                                                       (&slot == &output ? "output (wav, tzx)" : "input form (auto, fiad, tifiles, raw)") +
                                                       " at most");
        slot = g;
    }
    if (!input.empty()) f.input = input;
    std::string ext = std::filesystem::path(out).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    f.tzx = output.empty() ? ext == ".tzx" : output == "tzx";
    return f;
}

int run_encode(const std::vector<std::string>& files, const std::string& out, const EncodeFormats& formats,
               const std::string& shape, uint32_t rate, int bits, const CommonOptions& v) {
    const std::string& format = formats.input;
    EncodeOptions opt;
    opt.tzx = formats.tzx;
    opt.form = form_named(format);
    opt.square = shape == "square";
    opt.rate = rate;
    opt.bits = bits;
    OutputGuard guard(v.force);
    for (const auto& f : files) guard.add_input(f);
    check_output(guard, out);
    std::vector<EncodeInput> inputs;
    for (const auto& f : files) {
        inputs.push_back({f, read_input(f, TI_FILE_LIMIT, "a TI file")});
        if (v.verbose) try {
                note(v, f, std::string("taken as ") + form_name(formats::form_to_take(inputs.back().bytes, opt.form)));
            } catch (const std::runtime_error&) {
                // Refused by encode() below, with the reason.
            }
    }
    std::vector<uint8_t> wav;
    std::vector<std::string> notes;
    working_on("");
    try {
        wav = encode(inputs, opt, &notes);
    } catch (const std::runtime_error& e) {
        // The message starts with the file's name.
        const std::string m = e.what();
        const size_t colon = m.find(": ");
        throw Failure{m.substr(0, colon), colon == std::string::npos ? m : m.substr(colon + 2)};
    }
    for (const auto& n : notes) std::fprintf(stderr, "tarnu-kit: %s\n", n.c_str());
    write_output(guard, out, wav);
    if (v.verbose && opt.tzx) {
        note(v, out, std::to_string(files.size()) + " tape file(s) as a TZX image (pure tone and pulse sequence blocks)");
    } else if (v.verbose) {
        const double seconds = static_cast<double>(wav.size() - 44) / (rate * static_cast<double>(bits / 8));
        char line[160];
        std::snprintf(line, sizeof line, "%zu tape file(s), %.1f s at %u samples/s, %d-bit", files.size(), seconds,
                      rate, bits);
        note(v, out, line);
    }
    return 0;
}

// A table or listing written with -o: the files it is made from are its
// inputs, and a refusal is said before they are read.
void guard_listing(OutputGuard& guard, const std::vector<std::string>& files, const CommonOptions& v) {
    if (v.output.empty()) return;
    for (const auto& f : files) guard.add_input(f);
    check_output(guard, v.output);
}

int run_dsk(const std::vector<std::string>& files, const std::string& out, const std::string& disk_name,
            const std::string& format, const CommonOptions& v) {
    OutputGuard guard(v.force);
    for (const auto& f : files) guard.add_input(f);
    check_output(guard, out);
    std::vector<EncodeInput> inputs;
    for (const auto& f : files) inputs.push_back({f, read_input(f, TI_FILE_LIMIT, "a TI file")});
    const std::string name = disk_name.empty() ? std::filesystem::path(out).stem().string() : disk_name;
    std::vector<std::string> notes;
    formats::DiskImage image;
    working_on("");
    try {
        image = build_dsk(inputs, name, notes, form_named(format));
    } catch (const formats::DiskFull& e) {
        throw Failure{out, std::string("the files do not fit one disk: ") + e.what()};
    } catch (const std::invalid_argument& e) {
        throw Failure{out, e.what()};
    } catch (const std::runtime_error& e) {
        // The message starts with the file's name.
        const std::string m = e.what();
        const size_t colon = m.find(": ");
        throw Failure{m.substr(0, colon), colon == std::string::npos ? m : m.substr(colon + 2)};
    }
    for (const auto& n : notes) note(v, "", n);
    write_output(guard, out, image.bytes);
    if (v.verbose) {
        std::string names;
        for (const auto& n : image.names) names += (names.empty() ? "" : ", ") + n;
        note(v, out, std::string(image.geometry.name) + " disk " + image.name + " holding " + names);
    }
    return 0;
}

int run_info(const std::vector<std::string>& files, bool json, const CommonOptions& v) {
    OutputGuard guard(v.force);
    guard_listing(guard, files, v);
    std::vector<InfoRow> rows;
    for (const auto& f : files) {
        working_on(f);
        // A FIFO, a device or a folder is never opened: it would block, never
        // end, or fail in the middle of reading. Nor is a file larger than any
        // TI file read whole.
        const bool tape = is_tzx_file(f);
        const std::string why = tape ? input_problem(f, tzx::MOST_FILE_BYTES, "a TZX tape image")
                                     : input_problem(f, TI_FILE_LIMIT, "a TI file");
        if (why.empty()) {
            rows.push_back(info_of(f));
            std::error_code ec;
            if (v.verbose) note(v, f, std::to_string(std::filesystem::file_size(f, ec)) + " bytes in the file");
        } else {
            InfoRow row;
            row.path = f;
            row.form = "?";
            row.problem = why;
            rows.push_back(row);
        }
    }
    const std::string table = json ? info_json(rows) : info_table(rows);
    if (!v.output.empty())
        write_output(guard, v.output, {table.begin(), table.end()});
    else if (!v.quiet)
        std::fputs(table.c_str(), stdout);
    std::fflush(stdout);  // the table before the problems, also when both go to one file
    int status = 0;
    for (const auto& r : rows) {
        if (!r.problem.empty()) report({r.path, r.problem});
        for (const auto& f : r.files)
            if (!f.consistent) report({f.path, f.problem});
        if (!r.consistent) status = 1;
    }
    return status;
}

// Each program's listing, under a heading when there may be several; a
// file that is not one is reported and the others are still listed.
int run_list(const std::vector<std::string>& files, const CommonOptions& v) {
    OutputGuard guard(v.force);
    guard_listing(guard, files, v);
    int status = 0;
    std::string text;
    for (const auto& f : files) {
        try {
            working_on(f);
            const std::vector<uint8_t> bytes = read_input(f, TI_FILE_LIMIT, "a TI file");
            for (const auto& p : list_file(f, bytes)) {
                if (!p.error.empty()) {
                    report({p.label, p.error});
                    status = 1;
                    continue;
                }
                if (p.protected_program) note(v, p.label, "a protected program (the TI would not list it)");
                if (files.size() > 1 || p.label != f) text += (text.empty() ? "" : "\n") + p.label + ":\n";
                for (const auto& line : p.lines) text += line + "\n";
            }
        } catch (const Failure& e) {
            report(e);
            status = 1;
        }
    }
    if (!v.output.empty())
        write_output(guard, v.output, {text.begin(), text.end()});
    else if (!v.quiet)
        std::fputs(text.c_str(), stdout);
    return status;
}

}  // namespace

// Empty when the first word that is not an option names a subcommand (the
// main command has options only); else the line saying it does not.
std::string unknown_subcommand(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        std::string known;
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == word) return {};
            known += (known.empty() ? "" : ", ") + sub->get_name();
        }
        return archive::printable(word) + " is not a subcommand of tarnu-kit; the subcommands are " + known +
               " (see tarnu-kit --help)";
    }
    return {};
}

int main(int argc, char** argv) {
    // The stages hand each other blocks of a few MiB that come and go all
    // through a recording; with 16 MiB of room kept at the top of the heap
    // they are not mapped and faulted in afresh each time: convert of a
    // 255-record tape file 7 % faster on one CPU, its peak no higher
    // (whole-process timings, paired; the Memory tests).
    mallopt(M_TOP_PAD, 16 << 20);
    CLI::App app{"tarnu-kit: prepares recordings for tarnu, learns bit templates, encodes TI files as tape "
                 "recordings, shows FIAD and TIFILES headers and decodes shelves of recordings in one run",
                 "tarnu-kit"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "tarnu-kit 0.5");

    std::string in, out_arg, format = "auto", shape = "square";
    std::vector<std::string> files;
    int channel = 0, bits = 8, threads = 0;
    uint32_t rate = 44100;
    bool keep_timing = false, fast = false, careful = false;
    CommonOptions v;

    auto* prepare = app.add_subcommand("prepare", "Turn any recording into the 8-bit mono 44,100 Hz WAV tarnu reads");
    prepare->add_option("IN", in, "The recording: WAV (any depth, extra chunks), FLAC, AIFF, ...")->required();
    prepare->add_option("OUT", out_arg, "The WAV file to write (or give it with -o)");
    add_common_options(prepare, v, "The WAV file to write");
    add_conditioning(prepare, channel, keep_timing);
    prepare->add_flag("--fast", fast,
                      "Read with the fast reading: the threshold path alone, without the hum filter and the cell "
                      "decisions (for clean recordings)")
        ->excludes(prepare->add_flag("--careful", careful,
                                     "Read the whole recording with the careful reading (the cell decisions) instead of "
                                     "each tape file with the reading convert finds best"));
    prepare->add_option("--threads", threads, "Threads to use, up to 3 (default: as many as there are cores); the output is the same")
        ->check(CLI::PositiveNumber);

    auto* calib = app.add_subcommand("calibrate", "Learn the four bit templates from a recording");
    bool as_is = false;
    calib->add_option("REC", in, "The recording (any form prepare reads; it is prepared first)")->required();
    calib->add_flag("--as-is", as_is, "Learn from the file exactly as tarnu reads it, without preparing it");
    add_common_options(calib, v, "Folder to write bit0pos1.wav, bit0neg1.wav, bit1pos1.wav, bit1neg1.wav to",
                       "--out")
        ->default_str(".");
    add_conditioning(calib, channel, keep_timing);

    auto* enc = app.add_subcommand("encode", "Encode TI files (FIAD, TIFILES or raw data) as a tape recording or a TZX tape image");
    enc->add_option("FILE", files, "Files to put on the tape, one tape file each, in this order")->required();
    add_common_options(enc, v, "The WAV file (or TZX image) to write")->required();
    std::vector<std::string> enc_formats;
    enc->add_option("--format", enc_formats,
                    "How to read the files (auto, fiad, tifiles, raw; default auto) and what to write (wav, or tzx: a "
                    "TZX image for tape players; default: tzx when OUT ends in .tzx); both as --format raw,tzx")
        ->delimiter(',')
        ->check(CLI::IsMember({"auto", "fiad", "tifiles", "raw", "wav", "tzx"}));
    // A WAV file's own settings: a TZX image holds the pulses themselves.
    std::vector<CLI::Option*> wav_only = {
        enc->add_option("--shape", shape, "square: the TI's own square wave; canonical: what tarnu decodes directly")
            ->check(CLI::IsMember({"square", "canonical"}))
            ->capture_default_str(),
        enc->add_option("--rate", rate, "Samples per second")->check(CLI::Range(8000u, 192000u))->capture_default_str(),
        enc->add_option("--bits", bits, "Bits per sample")->check(CLI::IsMember({8, 16}))->capture_default_str()};
    EncodeFormats encode_as;

    auto* info = app.add_subcommand("info", "Show FIAD and TIFILES headers, the files on disk images and the tape files of TZX images");
    bool json = false;
    info->add_option("FILE", files, "Files to show")->required();
    info->add_flag("--json", json, "Write the facts as JSON instead of a table");
    add_common_options(info, v, "Write the table to this file instead of standard output");

    auto* list = app.add_subcommand("list", "List TI BASIC and Extended BASIC programs (FIAD, TIFILES, raw data or the programs on a disk image)");
    list->add_option("FILE", files, "Program files to list")->required();
    add_common_options(list, v, "Write the listing to this file instead of standard output");

    auto* dsk = app.add_subcommand("dsk", "Put chosen PROGRAM files (FIAD, TIFILES, raw data, the programs of disk images) on one disk image");
    std::string disk_name;
    dsk->add_option("FILE", files, "Files to put on the disk, in this order")->required();
    add_common_options(dsk, v, "The disk image to write")->required();
    dsk->add_option("--name", disk_name, "The disk's name (default: the image's file name, made a TI name)");
    dsk->add_option("--format", format, "How to read the files")
        ->check(CLI::IsMember({"auto", "fiad", "tifiles", "raw"}))
        ->capture_default_str();

    ConvertArgs convert_args;
    auto* conv = add_convert(app, convert_args);
    CaptureArgs capture_args;
    auto* capture = add_capture(app, capture_args);

    if (const std::string why = unknown_subcommand(app, argc, argv); !why.empty()) {
        std::fprintf(stderr, "tarnu-kit: %s\n", why.c_str());
        return 2;
    }
    try {
        app.parse(argc, argv);
        if (*prepare) {
            if (!out_arg.empty() && !v.output.empty() && out_arg != v.output)
                throw CLI::ValidationError("prepare", "the output is named twice (" + out_arg + " and -o " + v.output + ")");
            if (v.output.empty()) v.output = out_arg;
            if (v.output.empty()) throw CLI::RequiredError("the WAV file to write (prepare IN -o OUT.wav)");
        }
        if (*enc) {
            encode_as = encode_formats(enc_formats, v.output);
            for (const CLI::Option* o : wav_only)
                if (encode_as.tzx && o->count() > 0)
                    throw CLI::ValidationError(o->get_name(), "sets up a WAV file; a TZX image holds the pulses themselves");
        }
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "tarnu-kit: %s (see tarnu-kit --help)\n", e.what());
        return 2;
    }
    // Every way out of a subcommand is one line naming the file.
    try {
        if (*prepare) return run_prepare(in, v.output, channel, keep_timing, fast, careful, threads, v);
        if (*calib) return run_calibrate(in, v.output.empty() ? "." : v.output, channel, keep_timing, as_is, v);
        if (*enc) return run_encode(files, v.output, encode_as, shape, rate, bits, v);
        if (*info) return run_info(files, json, v);
        if (*dsk) return run_dsk(files, v.output, disk_name, format, v);
        if (*list) return run_list(files, v);
        if (*conv) return run_convert(convert_args, archive::convert_recording);
        if (*capture) return run_capture(capture_args);
    } catch (...) {
        report(failure_from_exception(std::current_exception(), file_in_work()));
        return 1;
    }
    return 2;
}
