// Speed of tarnu-kit convert over a folder of 20 recordings, one thread
// against eight: the recordings are converted side by side, so the gain
// should come close to the number of threads on a machine with as many
// cores. And one long recording alone, its signal chain and decoding on
// one thread or spread over several; also as whole tarnu-kit commands,
// with the peak memory of the process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "archive/arbiter/assemble.hpp"
#include "archive/convert/batch.hpp"
#include "archive/convert_recording.hpp"
#include "archive/convert_samples.hpp"
#include "audio/output/canonical_stream.hpp"
#include <sndfile.h>

#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "synth/tape_synth.hpp"
#include "learn/synth_templates.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tarnu;

constexpr int RECORDINGS = 20;

// A folder of recordings, each about 40 s of 16-bit stereo 44.1 kHz: three
// tape files of 8 records with a little noise. Made once.
const std::vector<std::string>& shelf() {
    static const std::vector<std::string> paths = [] {
        const fs::path dir = fs::temp_directory_path() / "tarnu-convert-bench";
        fs::create_directories(dir);
        std::vector<std::string> p;
        for (int r = 0; r < RECORDINGS; ++r) {
            std::vector<std::vector<uint8_t>> files;
            for (int f = 0; f < 3; ++f) files.push_back(learn::sample_data(8 * 64, static_cast<uint32_t>(r * 3 + f + 1)));
            auto x = kit::degrade::tape(files, kit::degrade::Kind::Square, 44100.0, 90.0, 2.0);
            kit::degrade::add_noise(x, 24, static_cast<uint32_t>(r + 1));
            const auto wav = kit::degrade::wav16_stereo_with_list(x, x, 44100);
            const fs::path path = dir / ("side-" + std::to_string(r) + ".wav");
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
            p.push_back(path.string());
        }
        return p;
    }();
    return paths;
}

void BM_ConvertFolder(benchmark::State& state) {
    const auto& recordings = shelf();
    const fs::path out = fs::temp_directory_path() / "tarnu-convert-bench-out";
    archive::BatchOptions options;
    options.jobs = static_cast<int>(state.range(0));
    options.out_dir = out.string();
    options.force = true;
    for (auto _ : state) {
        const auto outcomes = archive::run_batch(recordings, options, archive::convert_recording, [](const auto&) {});
        benchmark::DoNotOptimize(outcomes.data());
    }
    state.SetItemsProcessed(state.iterations() * RECORDINGS);
    fs::remove_all(out);
}

// One long recording: the longest tape file there is (255 records, nearly
// four minutes, 8-bit mono 44.1 kHz, worn), ten minutes of worn tape in
// 16-bit stereo at 48 kHz, or the longest tape file clean (a square wave,
// 8-bit mono 44.1 kHz), or the longest tape file with a 3 ms dropout in
// both copies of every third record (at data bytes 16 and 48), which needs
// the careful reading too. Written once.
const std::string& long_recording(int which) {
    static std::string paths[4];
    std::string& p = paths[which];
    if (!p.empty()) return p;
    const fs::path dir = fs::temp_directory_path() / "tarnu-convert-bench-long";
    fs::create_directories(dir);
    if (which == 0) {
        p = (dir / "longest-file.wav").string();
        auto x = kit::degrade::tape({learn::sample_data(255 * 64, 65)}, kit::degrade::Kind::Square, 44100.0, 90.0, 1.0);
        kit::degrade::band_limit(x, 150, 3000);
        kit::degrade::add_noise(x, 20, 3);
        const auto file = kit::degrade::create_sound(p, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        sf_writef_float(file.get(), x.data(), static_cast<sf_count_t>(x.size()));
    } else if (which == 3) {
        p = (dir / "longest-file-dropouts.wav").string();
        const auto image = synth::tape_image(learn::sample_data(255 * 64, 67));
        std::vector<int64_t> starts;
        auto x = kit::degrade::tape_of_images({image}, kit::degrade::Kind::Square, 44100.0, 90.0, 1.0, &starts);
        for (size_t r = 0; r < 255; r += 3)
            for (size_t c = 0; c < 2; ++c) {
                const size_t byte = image.copy_offsets[2 * r + c] + 1 + (c == 0 ? 16 : 48);
                kit::degrade::dropout(x, starts[byte * 8], static_cast<int64_t>(3 * 44.1), 0.0, 2);
            }
        const auto file = kit::degrade::create_sound(p, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        sf_writef_float(file.get(), x.data(), static_cast<sf_count_t>(x.size()));
    } else if (which == 2) {
        p = (dir / "longest-file-clean.wav").string();
        const auto x = kit::degrade::tape({learn::sample_data(255 * 64, 66)}, kit::degrade::Kind::Square, 44100.0, 90.0, 1.0);
        const auto file = kit::degrade::create_sound(p, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        sf_writef_float(file.get(), x.data(), static_cast<sf_count_t>(x.size()));
    } else {
        p = (dir / "ten-minutes.wav").string();
        kit::degrade::write_long_recording(p, 600, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    return p;
}

void BM_ConvertLong(benchmark::State& state) {
    const std::string& path = long_recording(static_cast<int>(state.range(0)));
    archive::EngineOptions options;
    options.threads = static_cast<int>(state.range(1));
    size_t files = 0;
    for (auto _ : state) {
        const auto result = archive::convert_recording(path, options);
        files = result.files.size();
        benchmark::DoNotOptimize(result.files.data());
    }
    state.SetLabel(std::to_string(files) + " tape files");
}

// The peak memory of a command is taken by a fresh copy of this program
// (started with --peak-of): a process starts as a copy of the one that
// starts it, and the kernel keeps the largest size it ever had across exec,
// so a command started from here would count this program's recordings too.
// The copy is small; it starts the command, waits for it, and prints the
// command's peak resident memory in KiB and its time in seconds.
int peak_of(char** command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(command[0], command);
        ::_exit(127);
    }
    int st = 0;
    struct rusage ru{};
    if (pid < 0 || ::wait4(pid, &st, 0, &ru) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%ld %.6f\n", ru.ru_maxrss, took.count());
    return 0;
}

struct CommandRun {
    double peak_mib = -1;  // negative when the command failed
    double seconds = 0;
};

// Runs tarnu-kit with `args` (its output thrown away) through --peak-of.
CommandRun run_kit(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/proc/self/exe", "--peak-of", TARNU_KIT_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buf[128];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    if (rc != 0 || ::waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return {};
    long kib = 0;
    CommandRun run;
    if (std::sscanf(text.c_str(), "%ld %lf", &kib, &run.seconds) != 2) return {};
    run.peak_mib = static_cast<double>(kib) / 1024.0;
    return run;
}

// The whole command as a user runs it on one long recording: convert (0)
// or prepare (1), on 1, 2 or 3 threads. The time is the process's, from
// start to exit; peak_rss_MiB the most any run of it took.
void BM_KitCommand(benchmark::State& state) {
    const std::string& path = long_recording(static_cast<int>(state.range(0)));
    const bool convert = state.range(1) == 0;
    const std::string threads = std::to_string(state.range(2));
    const fs::path out = fs::temp_directory_path() / "tarnu-convert-bench-command";
    fs::create_directories(out);
    const std::vector<std::string> args =
        convert ? std::vector<std::string>{"convert", path, "-o", out.string(), "--force", "-q", "-j", threads}
                : std::vector<std::string>{"prepare", path, "-o", (out / "prepared.wav").string(), "--threads", threads};
    double peak = 0;
    for (auto _ : state) {
        if (!convert) fs::remove(out / "prepared.wav");
        const CommandRun run = run_kit(args);
        if (run.peak_mib < 0) {
            state.SkipWithError("tarnu-kit failed");
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peak_mib);
    }
    state.counters["peak_rss_MiB"] = peak;
    fs::remove_all(out);
}

// One clean tape file of 255 records (square, 8-bit mono 44.1 kHz, 9.9 M
// samples), converted through the careful reading (what convert does on
// every sample today) and through the fast one, side by side.
const std::string& clean_tape() {
    static const std::string p = [] {
        const fs::path dir = fs::temp_directory_path() / "tarnu-convert-bench-long";
        fs::create_directories(dir);
        const std::string path = (dir / "clean-255.wav").string();
        auto x = kit::degrade::tape({learn::sample_data(255 * 64, 65)}, kit::degrade::Kind::Square, 44100.0, 90.0, 1.0);
        const auto file = kit::degrade::create_sound(path, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        sf_writef_float(file.get(), x.data(), static_cast<sf_count_t>(x.size()));
        return path;
    }();
    return p;
}

class StreamSource : public SampleSource {
public:
    explicit StreamSource(audio::CanonicalStream& stream) : stream_(stream) {}
    size_t pull(std::span<uint8_t> out) override { return stream_.read(out.data(), out.size()); }
    int64_t expected_length() const override { return stream_.samples_expected(); }

private:
    audio::CanonicalStream& stream_;
};

// Converts `path` through one reading; the label says how many records
// came from their first copy and how many were good at all.
void convert_through(benchmark::State& state, const std::string& path, bool fast, int threads) {
    audio::PrepareOptions prepare;
    prepare.threads = threads;
    prepare.condition.read_with(fast ? audio::Reading::fast : audio::Reading::careful);
    size_t first = 0, good = 0;
    for (auto _ : state) {
        audio::CanonicalStream stream(path, prepare);
        StreamSource source(stream);
        const auto result = archive::convert_source(source, path, {}, archive::rebuild_from_both());
        first = good = 0;
        for (const auto& f : result.files)
            for (const auto& r : f.records) {
                first += r.source == archive::RecordSource::first_copy ? 1 : 0;
                good += r.source == archive::RecordSource::first_copy || r.source == archive::RecordSource::second_copy ? 1 : 0;
            }
        benchmark::DoNotOptimize(result.files.data());
    }
    state.SetLabel(std::string(fast ? "fast" : "careful") + ", " + std::to_string(good) + " records good, " +
                   std::to_string(first) + " from the first copy");
}

void BM_ConvertClean(benchmark::State& state) {
    convert_through(state, clean_tape(), state.range(0) != 0, static_cast<int>(state.range(1)));
}

// The worn recordings of BM_ConvertLong through each reading on three
// threads: what the fast reading gives up on worn tape, and its speed there.
void BM_ConvertWorn(benchmark::State& state) {
    convert_through(state, long_recording(static_cast<int>(state.range(0))), state.range(1) != 0, 3);
}

}  // namespace

BENCHMARK(BM_KitCommand)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2, 3}})
    ->ArgNames({"recording", "prepare", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ConvertClean)
    ->ArgsProduct({{0, 1}, {1, 3}})
    ->ArgNames({"fast", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertWorn)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"recording", "fast"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertLong)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3}})
    ->ArgNames({"recording", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertFolder)->Arg(1)->Arg(8)->ArgName("jobs")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--peak-of") return peak_of(argv + 2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
