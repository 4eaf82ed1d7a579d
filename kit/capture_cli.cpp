#include "kit/capture_cli.hpp"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "archive/convert/naming.hpp"
#include "archive/convert/outputs.hpp"
#include "archive/convert/report.hpp"
#include "archive/stream/join_sections.hpp"
#include "archive/stream/play_again.hpp"
#include "archive/stream/stream_engine.hpp"
#include "archive/takes.hpp"
#include "capture/capture_screen.hpp"
#include "capture/file_input.hpp"
#include "capture/flac_writer.hpp"
#include "capture/level_meter.hpp"
#include "capture/portaudio_input.hpp"
#include "display/text_format.hpp"
#include "kit/stop_signals.hpp"
#include "safe_write/output_guard.hpp"

namespace tarnu::kit {

namespace {

namespace fs = std::filesystem;
using namespace tarnu::archive;

std::string default_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char s[64];
    std::strftime(s, sizeof s, "capture-%Y%m%d-%H%M%S", &local);
    return s;
}

int list_devices() {
    if (!capture::sound_input_built()) {
        error_line(stderr, "this tarnu-kit was built without sound input (PortAudio); capture --from FILE still works");
        return 1;
    }
    std::vector<capture::DeviceInfo> devices;
    try {
        devices = capture::list_devices();
    } catch (const std::exception& e) {
        error_line(stderr, e.what());
        return 1;
    }
    if (devices.empty()) {
        error_line(stderr, "no sound input found on this machine");
        return 1;
    }
    for (const auto& d : devices)
        std::printf("%3d  %s%s  (%d channel%s, %.0f Hz)\n", d.index, printable(d.name).c_str(),
                    d.is_default ? "  [default]" : "", d.input_channels, d.input_channels == 1 ? "" : "s",
                    d.default_rate);
    return 0;
}

// Where the capture goes: its FLAC (NAME.flac, or NAME.takeN.flac as the
// next take of the tape captured in the folder before) and the folder of
// its tape files, as convert names it for that FLAC.
struct Place {
    std::string folder;  // the capture's folder (-o, or --takes)
    std::string name;    // of the tape
    int take = 0;        // 0: no takes
    std::string flac;
    std::vector<std::string> earlier;  // the earlier takes, in order
};

Place place_of(const CaptureArgs& a) {
    Place p;
    p.folder = !a.takes.empty() ? a.takes : a.common.output.empty() ? "." : a.common.output;
    p.name = a.name;
    if (!a.takes.empty()) {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p.folder, ec))
            if (e.is_regular_file()) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        std::vector<std::string> plain;
        std::vector<TakeGroup> groups = group_takes(files, &plain);
        // A capture made without --takes (NAME.flac) is the first take of its tape.
        for (const std::string& f : plain)
            if (fs::path(f).extension() == ".flac" &&
                std::none_of(groups.begin(), groups.end(), [&](const TakeGroup& g) { return g.name == (fs::path(f).parent_path() / fs::path(f).stem()).string(); }))
                groups.push_back({(fs::path(f).parent_path() / fs::path(f).stem()).string(), {f}});
        const TakeGroup* tape = nullptr;
        for (const TakeGroup& g : groups)
            if (p.name.empty() ? groups.size() == 1 : fs::path(g.name).filename() == p.name) tape = &g;
        if (!tape && p.name.empty() && groups.size() > 1)
            throw std::runtime_error(p.folder + " holds the takes of " + std::to_string(groups.size()) +
                                     " tapes: name the one played again with --name");
        if (tape) {
            p.name = fs::path(tape->name).filename().string();
            p.earlier = tape->takes;
        }
        p.take = static_cast<int>(p.earlier.size()) + 1;
    }
    if (p.name.empty()) p.name = default_name();
    p.flac = (fs::path(p.folder) / (p.name + (p.take > 0 ? ".take" + std::to_string(p.take) : "") + ".flac")).string();
    return p;
}

std::unique_ptr<capture::SoundInput> open_input(const CaptureArgs& a) {
    if (!a.from.empty()) {
        const double speed = a.speed == "max" ? 0.0 : std::stod(a.speed);
        try {
            return std::make_unique<capture::FileInput>(a.from, speed);
        } catch (const std::exception& e) {
            throw std::runtime_error(a.from + ": " + e.what());
        }
    }
    if (!capture::sound_input_built())
        throw std::runtime_error("this tarnu-kit was built without sound input (PortAudio): use --from FILE");
    return capture::open_device(a.device, a.rate, a.channels);
}

capture::CellLevel cell_of(const RecordResult& r) {
    switch (r.evidence()) {
        case Evidence::agree: return capture::CellLevel::agree;
        case Evidence::one_copy: return capture::CellLevel::one_copy;
        case Evidence::rebuilt: return capture::CellLevel::rebuilt;
        case Evidence::conflict: return capture::CellLevel::conflict;
        case Evidence::bad: break;
    }
    return r.source == RecordSource::missing ? capture::CellLevel::missing : capture::CellLevel::bad;
}

// The last tape file of a result as a row of cells; still growing, the
// records its header counts that have not come by yet wait.
capture::TapeFileView file_view(const TapeFileResult& f, bool growing) {
    capture::TapeFileView v;
    const int count = std::max({f.count_first == f.count_second ? f.count_first : 0, f.records_used,
                                static_cast<int>(f.records.size())});
    v.title = (f.ti_name.empty() ? "tape file " + std::to_string(f.number) : f.ti_name) + ", " + std::to_string(count) +
              " record" + (count == 1 ? "" : "s");
    for (const RecordResult& r : f.records)
        v.records.push_back(growing && r.source == RecordSource::missing ? capture::CellLevel::waiting : cell_of(r));
    while (static_cast<int>(v.records.size()) < count)
        v.records.push_back(growing ? capture::CellLevel::waiting : capture::CellLevel::missing);
    return v;
}

// The tape files written as they are settled: what convert writes for the
// capture so far, each output written once its bytes are known.
class Writer {
public:
    Writer(const Place& place, bool force) : guard_(force) {
        folder_name_ = folder_names({place.flac}).front();
        folder_ = (fs::path(place.folder) / folder_name_).string();
        guard_.add_input(place.flac);
    }
    // Returns the names written now.
    std::vector<std::string> write(RecordingResult& result, std::vector<std::string>& problems, bool last) {
        std::vector<std::string> now;
        std::vector<std::string> why;
        const auto planned = plan_outputs(result, folder_name_, OutputFormat::fiad, why);
        std::set<std::string> names;
        for (const PlannedFile& p : planned) {
            names.insert(p.name);
            for (size_t i : p.tape_files) result.files[i].output_name = p.name;
            if (written_.count(p.name) && written_[p.name] == p.bytes) continue;
            std::error_code ec;
            fs::create_directories(folder_, ec);
            const std::string path = (fs::path(folder_) / p.name).string();
            if (const std::string w = guard_.write(path, p.bytes); !w.empty()) {
                problems.push_back(path + ": " + w);
                continue;
            }
            written_[p.name] = p.bytes;
            now.push_back(path);
        }
        // A name the end of the capture changed (more files than a number
        // of two digits holds): the earlier one goes.
        if (last)
            for (auto it = written_.begin(); it != written_.end();) {
                if (names.count(it->first)) {
                    ++it;
                    continue;
                }
                std::error_code ec;
                fs::remove(fs::path(folder_) / it->first, ec);
                it = written_.erase(it);
            }
        if (last) problems.insert(problems.end(), why.begin(), why.end());
        return now;
    }
    const std::string& folder() const { return folder_; }

private:
    OutputGuard guard_;
    std::string folder_name_, folder_;
    std::map<std::string, std::vector<uint8_t>> written_;
};

// What the person at the deck sees: on a terminal one screen redrawn a few
// times a second, else a line for each thing that happens.
class Screen {
public:
    Screen(bool quiet, std::string flac)
        : on_terminal_(!quiet && ::isatty(STDOUT_FILENO) != 0), quiet_(quiet) {
        view_.flac = std::move(flac);
    }
    bool live() const { return on_terminal_; }
    void meters(const capture::LevelMeter& m, double seconds) {
        view_.meters = m.levels();
        view_.seconds = seconds;
        // Judged once the meter has seen its recent seconds whole.
        if (seconds >= capture::LevelMeter::RECENT_SECONDS)
            for (const std::string& w : m.warnings())
                if (said_.insert(w).second) line(w);
        draw(false);
    }
    void growing(const Preview& p) {
        if (p.result.files.empty()) return;
        TapeFileResult f = p.result.files.back();
        // Numbered as in the recording: after the files of the sections before.
        f.number = files_before_ + static_cast<int>(p.result.files.size());
        view_.reading = true;
        view_.tape = file_view(f, true);
        draw(true);
    }
    void section(const Section& s, const RecordingResult& so_far, const std::vector<std::string>& written) {
        for (const std::string& w : written) {
            view_.written.push_back(w);
            line("written: " + w);
        }
        for (const TapeFileResult& f : s.result.files) {
            // The same file in the joined result, with its number there.
            const TapeFileResult* joined = joined_file(so_far, f);
            const TapeFileResult& shown = joined ? *joined : f;
            view_.reading = true;
            view_.tape = file_view(shown, false);
            if (const std::string again = play_again(shown); !again.empty()) {
                view_.advice.push_back(again);
                line(again);
            }
        }
        files_before_ = static_cast<int>(so_far.files.size());
        draw(true);
    }
    void line(const std::string& text) {
        if (quiet_ || on_terminal_) return;
        std::printf("%s\n", printable(text).c_str());
        std::fflush(stdout);
    }
    void draw(bool now) {
        if (!on_terminal_) return;
        const auto t = std::chrono::steady_clock::now();
        if (!now && t - last_ < std::chrono::milliseconds(200)) return;
        last_ = t;
        std::fputs(("\033[H\033[J" + capture::capture_screen(view_)).c_str(), stdout);
        std::fflush(stdout);
    }
    void end() {
        if (on_terminal_) draw(true), std::fputs("\n", stdout);
    }

private:
    bool on_terminal_, quiet_;
    capture::CaptureView view_;
    std::set<std::string> said_;
    int files_before_ = 0;  // tape files in the sections handed on so far
    std::chrono::steady_clock::time_point last_{};
};

// 16-bit values as the FLAC keeps them: what convert of the FLAC reads.
void as_stored(std::vector<float>& block) {
    for (float& x : block) x = capture::FlacWriter::as_stored(x);
}

}  // namespace

CLI::App* add_capture(CLI::App& app, CaptureArgs& args) {
    auto* cmd = app.add_subcommand("capture", "Read a tape straight from the deck as it plays (or a recording played as one)");
    add_common_options(cmd, args.common, "Folder the capture (FLAC) and its tape files go into");
    cmd->add_flag("--list-devices", args.list_devices, "Name the sound inputs and stop");
    cmd->add_option("--device", args.device, "The sound input: its number or (a part of) its name (default: the default input)");
    cmd->add_option("--rate", args.rate, "Samples a second")->capture_default_str()->check(CLI::Range(8000.0, 192000.0));
    cmd->add_option("--channels", args.channels, "Channels to capture")->capture_default_str()->check(CLI::Range(1, 2));
    cmd->add_option("--from", args.from, "Play this recording as the sound input (no deck needed)");
    cmd->add_option("--speed", args.speed, "With --from: times real time, or max")
        ->capture_default_str()
        ->check([](const std::string& s) -> std::string {
            if (s == "max") return {};
            try {
                if (std::stod(s) > 0) return {};
            } catch (const std::exception&) {
            }
            return "a speed above 0, or max";
        });
    cmd->add_option("--takes", args.takes, "This playing is another take of the tape captured in this folder: merged with the earlier ones");
    cmd->add_option("--name", args.name, "The capture's name (default: capture-DATE-TIME)");
    cmd->add_option("--report", args.report_json, "Also write the report as JSON to this file");
    return cmd;
}

int run_capture(const CaptureArgs& a) {
    if (a.list_devices) return list_devices();
    if (!a.takes.empty() && !a.common.output.empty() && fs::path(a.takes) != fs::path(a.common.output)) {
        error_line(stderr, "capture: -o and --takes name two folders; --takes is the folder the capture goes into");
        return 2;
    }
    Place place;
    std::unique_ptr<capture::SoundInput> input;
    std::unique_ptr<capture::FlacWriter> flac;
    try {
        place = place_of(a);
        std::error_code ec;
        fs::create_directories(place.folder, ec);
        if (ec) throw std::runtime_error(place.folder + ": cannot make the folder: " + ec.message());
        input = open_input(a);
        const capture::InputFormat format = input->format();
        flac = std::make_unique<capture::FlacWriter>(place.flac, format.rate, format.channels);
    } catch (const std::exception& e) {
        error_line(stderr, e.what());
        return 1;
    }
    const capture::InputFormat format = input->format();
    Screen screen(a.common.quiet, place.flac);
    Writer writer(place, a.common.force);
    std::vector<std::string> problems;

    StreamOptions options;
    options.name = place.flac;
    options.spool_bits = 16;
    options.work_folder = place.folder;
    options.workers = 1;
    options.previews = screen.live();
    std::unique_ptr<StreamEngine> engine;
    options.on_section = [&](const Section& s) {
        RecordingResult so_far = engine->result();
        const std::vector<std::string> written = writer.write(so_far, problems, false);
        screen.section(s, so_far, written);
    };
    options.on_preview = [&](const Preview& p) { screen.growing(p); };
    try {
        engine = std::make_unique<StreamEngine>(StreamFormat{format.rate, format.channels}, options);
    } catch (const std::exception& e) {
        error_line(stderr, e.what());
        return 1;
    }

    capture::LevelMeter meter(format.rate, format.channels);
    std::string failure;
    bool stopped = false;
    {
        StopSignals signals;
        std::vector<float> block;
        for (;;) {
            if (StopSignals::asked().load() && !stopped) {
                stopped = true;
                input->stop();
            }
            block.clear();
            if (!input->read(block)) break;
            meter.take(block);
            as_stored(block);
            if (!flac->write(block)) {
                failure = flac->failure();
                break;
            }
            try {
                engine->push(block);
            } catch (const std::exception& e) {
                // The samples kept for the readings could not be written (the disk is full).
                failure = e.what();
                break;
            }
            screen.meters(meter, static_cast<double>(engine->frames()) / format.rate);
        }
        if (failure.empty()) failure = input->failure();
        if (failure.empty() && StopSignals::asked().load()) stopped = true;
    }
    // Closed before anything more is said: while a device is open, its
    // library's own messages are kept off standard error, and so would ours be.
    input.reset();
    const double seconds = static_cast<double>(engine->frames()) / format.rate;
    if (!flac->close() && failure.empty()) failure = flac->failure();
    try {
        engine->finish();
    } catch (const std::exception& e) {
        if (failure.empty()) failure = e.what();
    }
    RecordingOutcome outcome;
    try {
        outcome.result = engine->final_result();
    } catch (const std::exception& e) {
        outcome.result = engine->result();
        if (failure.empty()) failure = e.what();
    }
    outcome.result.path = place.flac;
    outcome.folder = writer.folder();
    for (const std::string& w : writer.write(outcome.result, problems, true)) screen.line("written: " + w);
    outcome.write_problems = problems;
    screen.end();

    std::vector<RecordingOutcome> outcomes{outcome};
    if (place.take > 1) {
        // The takes of the tape so far merged, as convert --takes merges them.
        std::vector<std::string> takes = place.earlier;
        takes.push_back(place.flac);
        RecordingOutcome merged;
        const std::string tape = (fs::path(place.folder) / place.name).string();
        merged.result = convert_takes(takes, tape);
        merged.folder = tape;
        if (merged.result.error.empty()) write_outputs(merged, OutputFormat::fiad, true);
        // A tape file an earlier take left incomplete and the merge made
        // whole: the incomplete one goes.
        for (const TapeFileResult& f : merged.result.files) {
            if (!f.complete() || f.output_name.empty()) continue;
            std::error_code ec;
            fs::remove(fs::path(merged.folder) / (f.output_name + "-incomplete"), ec);
        }
        outcomes = {std::move(merged)};
    }
    if (!a.common.quiet)
        for (const RecordingOutcome& o : outcomes) std::fputs(recording_table(o, a.common.verbose).c_str(), stdout);
    const Summary summary = summarise(outcomes, 0);
    if (!a.common.quiet || !summary.all_good()) std::fputs(summary_line(summary).c_str(), stdout);
    std::fflush(stdout);
    int status = exit_status(outcomes, 0);
    if (!a.report_json.empty()) {
        const std::string json = report_json(outcomes, summary);
        OutputGuard guard(a.common.force);
        if (const std::string why = guard.write(a.report_json, {json.begin(), json.end()}); !why.empty()) {
            error_line(stderr, a.report_json + ": " + why);
            status = 1;
        }
    }
    const std::string kept = "the capture up to " + clock_time(seconds) + " is kept in " + place.flac;
    if (!failure.empty()) {
        error_line(stderr, failure + "; " + kept);
        return 1;
    }
    if (stopped && !a.common.quiet) std::printf("capture ended at %s (stopped); %s\n", clock_time(seconds).c_str(), kept.c_str());
    return status;
}

}  // namespace tarnu::kit
