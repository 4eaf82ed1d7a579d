#include "kit/convert_cli.hpp"

#include "kit/stop_signals.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "archive/convert/inputs.hpp"
#include "archive/takes.hpp"
#include "archive/convert/naming.hpp"
#include "archive/convert/report.hpp"
#include "kit/progress.hpp"

namespace tarnu::kit {

namespace {

namespace fs = std::filesystem;
using namespace tarnu::archive;

// Ctrl-C, a kill and a hangup ask the run to stop (kit/stop_signals.hpp):
// the recordings under way are abandoned (their outputs never begun), the
// finished ones keep theirs.

// Standard error through a descriptor of its own: while a recording is
// opened on another thread, standard error itself goes nowhere for a moment
// (the sound library's own messages are kept back that way).
class OwnStderr {
public:
    OwnStderr() {
        const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0) file_ = ::fdopen(fd, "w");
        if (file_ == nullptr && fd >= 0) ::close(fd);
    }
    ~OwnStderr() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OwnStderr(const OwnStderr&) = delete;
    OwnStderr& operator=(const OwnStderr&) = delete;
    std::FILE* get() const { return file_ != nullptr ? file_ : stderr; }

private:
    std::FILE* file_ = nullptr;
};

// True when the two descriptors lead to one file or terminal.
bool same_file(int a, int b) {
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }

// "3/20 done, now side-c.wav side-d.wav, 12.3 M samples, 1:20 left"; a
// merge of takes as "side-e (3 takes)".
std::string progress_detail(const BatchProgress& p, const std::map<std::string, BatchOptions::Merged>& merged,
                            std::chrono::steady_clock::duration elapsed) {
    std::string s = std::to_string(p.done) + "/" + std::to_string(p.total) + " done";
    if (!p.current.empty()) {
        s += ", now";
        for (const auto& c : p.current) {
            const auto it = merged.find(c);
            s += " " + printable(it == merged.end() || it->second.files.size() < 2 ? file_name_of(c)
                                                    : fs::path(it->second.folder_from).stem().string() + " (" +
                                                          std::to_string(it->second.files.size()) + " takes)");
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, ", %.1f M samples", static_cast<double>(p.samples_done) / 1e6);
    s += buf;
    const double secs = std::chrono::duration<double>(elapsed).count();
    if (p.fraction > 0.01 && p.fraction < 1) s += ", " + minutes_seconds(secs * (1 - p.fraction) / p.fraction) + " left";
    return s;
}

// Makes the folder the file `path` is to go in, as -o makes its own; empty
// when it is there, else why it cannot be.
std::string make_folder_of(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return {};
    return "its folder cannot be made (" + (ec ? ec.message() : std::string("a file of that name is in the way")) + ")";
}

// How a merge is shown: its takes, "a.wav + b.wav", or with many of them
// the first and how many more.
std::string merge_name(const std::vector<std::string>& takes) {
    constexpr size_t SHOWN = 3;
    if (takes.size() > SHOWN)
        return takes.front() + " + " + std::to_string(takes.size() - 1) + " more takes";
    std::string s;
    for (const auto& t : takes) s += (s.empty() ? "" : " + ") + t;
    return s;
}

// The recordings as --takes has them: files named NAME.takeN grouped into
// one merge for each NAME, and every other recording on its own; with no
// file named so, all of them are takes of one tape. In the order of each
// entry's first file.
void arrange_takes(std::vector<std::string>& recordings, std::map<std::string, std::vector<std::string>>& takes_of,
                   std::map<std::string, BatchOptions::Merged>& merged, std::vector<std::string>& said) {
    std::vector<std::string> others;
    std::vector<archive::TakeGroup> groups = archive::group_takes(recordings, &others);
    if (groups.empty()) {
        const fs::path first(recordings.front());
        groups.push_back({(first.parent_path() / first.stem()).string(), recordings});
        others.clear();
    }
    std::map<std::string, size_t> first_at;
    for (size_t k = recordings.size(); k-- > 0;) first_at[recordings[k]] = k;
    std::vector<std::pair<size_t, std::string>> entries;
    for (auto& g : groups) {
        const std::string entry = merge_name(g.takes);
        if (g.takes.size() < 2)
            said.push_back(g.takes.front() + ": the only take of " + fs::path(g.name).filename().string() +
                           ": converted alone");
        size_t at = recordings.size();
        for (const auto& t : g.takes) at = std::min(at, first_at[t]);
        entries.push_back({at, entry});
        // Named as NAME is, among the other recordings' folders.
        merged[entry] = {g.name + ".takes", g.takes};
        if (g.takes.size() > 1) takes_of[entry] = std::move(g.takes);
    }
    for (const auto& o : others) {
        said.push_back(o + ": not named NAME.takeN as a take: converted on its own");
        entries.push_back({first_at[o], o});
    }
    std::stable_sort(entries.begin(), entries.end());
    recordings.clear();
    for (auto& [at, e] : entries) recordings.push_back(std::move(e));
}

// Names given beyond the tape files found: said, since the user expected
// more tape files than the recording holds.
void tell_unused_names(const std::vector<std::string>& names, const std::vector<RecordingOutcome>& outcomes) {
    if (outcomes.size() != 1 || !outcomes[0].readable() || names.size() <= outcomes[0].result.files.size()) return;
    std::string unused;
    for (size_t k = outcomes[0].result.files.size(); k < names.size(); ++k)
        unused += (unused.empty() ? "" : ", ") + names[k];
    std::printf("note: --names: %s left unused: the recording holds %zu tape file(s)\n", printable(unused).c_str(),
                outcomes[0].result.files.size());
}

}  // namespace

CLI::App* add_convert(CLI::App& app, ConvertArgs& args) {
    auto* cmd = app.add_subcommand(
        "convert", "Decode recordings (files or folders of them) into TI files, with a report of every record");
    cmd->add_option("INPUT", args.inputs, "Recordings (any form prepare reads) and folders searched for them")
        ->required();
    args.common.output = ".";
    add_common_options(cmd, args.common, "Folder to write to: one folder per recording in it")->capture_default_str();
    cmd->add_option("--format", args.format, "fiad: V9T9 files as tarnu writes; tifiles; dsk: one disk image per recording")
        ->check(CLI::IsMember({"fiad", "tifiles", "dsk"}))
        ->capture_default_str();
    cmd->add_option("--report", args.report_json, "Also write the report as JSON to this file");
    cmd->add_flag("--map", args.map,
                  "Also draw each recording's map (its stretches by kind, its records by level) as NAME-map.png in "
                  "its folder");
    cmd->add_option("-j,--jobs", args.jobs, "Recordings converted side by side (default: one per core)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--channel", args.channel, "Channel to take, from 1 (default: the one with the strongest tape signal)")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--takes", args.takes,
                  "The recordings are takes of one tape (or, named NAME.take1.flac, NAME.take2.wav ..., takes of "
                  "NAME, the others converted on their own): merged record by record into one set of outputs");
    // Split here, not by the parser, which would drop an empty name and
    // give every later one to the wrong tape file.
    cmd->add_option_function<std::string>(
        "--names",
        [&args](const std::string& list) {
            args.names.clear();
            for (size_t from = 0;;) {
                const size_t comma = list.find(',', from);
                args.names.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        },
        "Names of the tape files, in order, separated by commas (one recording only; the TI name is the same in "
        "capitals)");
    return cmd;
}

int run_convert(const ConvertArgs& args, const RecordingConverter& convert) {
    const OwnStderr own_stderr;
    std::FILE* err = own_stderr.get();
    std::error_code ec;
    if (fs::exists(args.common.output, ec) && !fs::is_directory(args.common.output, ec)) {
        error_line(err, args.common.output + ": is not a folder");
        return 1;
    }
    if (const std::string why = name_problem(args.names); !why.empty()) {
        error_line(err, "--names: " + why + " (see tarnu-kit --help)");
        return 2;
    }
    InputList inputs = expand_inputs(args.inputs);
    // With --takes, each merge is one entry of the batch, shown by its takes
    // and with its outputs named after NAME; the recordings that are not
    // takes are entries of their own.
    std::map<std::string, std::vector<std::string>> takes_of;
    std::map<std::string, BatchOptions::Merged> merged;
    std::vector<std::string> said;  // part of the report: nothing is wrong with them
    if (args.takes && !inputs.recordings.empty()) arrange_takes(inputs.recordings, takes_of, merged, said);
    // Names in order are the tape files of one recording: over several,
    // which name went where would be a guess.
    if (!args.names.empty() && inputs.recordings.size() > 1) {
        error_line(err, "--names: names the tape files of one recording, and " +
                            std::to_string(inputs.recordings.size()) + " recordings were given (see tarnu-kit --help)");
        return 2;
    }
    for (const auto& p : inputs.problems) error_line(err, p);
    // Part of the report: nothing is wrong with them.
    if (!args.common.quiet) {
        for (const auto& l : inputs.left_out) std::printf("%s\n", printable(l).c_str());
        for (const auto& l : said) std::printf("%s\n", printable(l).c_str());
    }
    std::fflush(stdout);
    // One rule for the tape files and the report: neither replaces a
    // recording being read, the report no tape file just written.
    OutputGuard guard(args.common.force);
    for (const auto& r : inputs.recordings) guard.add_input(r);
    for (const auto& [entry, m] : merged)
        for (const auto& t : m.files) guard.add_input(t);
    if (!args.report_json.empty()) {
        // Said before the long work, not after it.
        std::string why = guard.refusal(args.report_json);
        if (why.empty()) why = make_folder_of(args.report_json);
        if (!why.empty()) {
            error_line(err, args.report_json + ": " + why + "; nothing converted");
            return 1;
        }
    }

    BatchOptions options;
    const unsigned cores = std::thread::hardware_concurrency();
    options.jobs = args.jobs > 0 ? args.jobs : static_cast<int>(cores > 0 ? cores : 1);
    options.out_dir = args.common.output;
    options.format = *format_named(args.format);
    options.force = args.common.force;
    options.guard = &guard;
    options.channel = args.channel;
    options.map = args.map;
    options.names = args.names;
    options.stop = &StopSignals::asked();
    options.merged = merged;

    StopSignals signals;
    ProgressBar bar("converting", !args.common.quiet, err);
    const auto start = std::chrono::steady_clock::now();
    const bool report_on_terminal = ::isatty(STDOUT_FILENO) != 0;
    // A recording that cannot be read and an output not written are in the
    // report; standard error says them too only when it is read apart from
    // the report, so that no line shows twice on one screen or in one file.
    const bool errors_apart = !same_file(STDOUT_FILENO, ::fileno(err));
    auto report = [&](const RecordingOutcome& o) {
        // The bar shares the terminal with what is printed now.
        if (report_on_terminal || !o.readable() || !o.write_problems.empty()) bar.clear();
        if (errors_apart && !o.readable()) error_line(err, o.result.path + ": " + problems_of(o).front());
        if (errors_apart)
            for (const auto& w : o.write_problems) error_line(err, w);
        if (!args.common.quiet) {
            std::fputs(recording_table(o, args.common.verbose).c_str(), stdout);
        } else {
            for (const auto& p : problems_of(o))
                std::printf("%s: %s\n", printable(o.result.path).c_str(), printable(p).c_str());
        }
        std::fflush(stdout);
    };
    auto tick = [&](const BatchProgress& p) {
        bar.update(p.fraction, progress_detail(p, merged, std::chrono::steady_clock::now() - start));
    };
    const RecordingConverter takes_or_one = [&](const std::string& entry, const archive::EngineOptions& o) {
        const auto it = takes_of.find(entry);
        return it == takes_of.end() ? convert(entry, o) : archive::convert_takes(it->second, entry, o);
    };
    const std::vector<RecordingOutcome> outcomes = run_batch(inputs.recordings, options, takes_or_one, report, tick);
    bar.finish();

    if (!args.common.quiet) tell_unused_names(args.names, outcomes);
    const int input_problems = static_cast<int>(inputs.problems.size());
    const Summary summary = summarise(outcomes, input_problems, inputs.left_out);
    if (!args.common.quiet || !summary.all_good()) std::fputs(summary_line(summary).c_str(), stdout);
    std::fflush(stdout);
    int status = exit_status(outcomes, input_problems);
    if (!args.report_json.empty()) {
        const std::string json = report_json(outcomes, summary);
        if (const std::string why = guard.write(args.report_json, {json.begin(), json.end()}); !why.empty()) {
            error_line(err, args.report_json + ": " + why);
            status = 1;
        }
    }
    if (StopSignals::asked().load()) {
        error_line(err, "stopped: finished recordings kept their outputs, the others left nothing");
        return 128 + StopSignals::signal();
    }
    return status;
}

}  // namespace tarnu::kit
