// tarnu-kit capture at the pace of a tape playing (--from a recording at
// real time, through the whole path a sound input takes): the share of
// one core it uses, and how soon each tape file is written after its
// stretch of the capture has passed. The recording is clean: tape files of
// 8 records, 2 s of silence apart.
//
//   capture_bench [--benchmark_filter=...]
//
// Counters: cpu_share (processor time over wall time of the whole
// process), latency_max_s and latency_mean_s (from the end of a tape
// file's last block in the capture to its output on disk, the capture's
// clock taken from when the process starts), files.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "measure/damage/degrade.hpp"
#include "synth/tape_synth.hpp"

namespace {

namespace fs = std::filesystem;
namespace degrade = tarnu::kit::degrade;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> data_of(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 41 + static_cast<size_t>(seed) * 3) % 251);
    return d;
}

// The recording, and where each tape file's last bit ends (seconds).
std::vector<double> write_recording(const fs::path& path, int files) {
    std::vector<tarnu::synth::TapeImage> images;
    for (int f = 0; f < files; ++f) images.push_back(tarnu::synth::tape_image(data_of(8, f + 1)));
    std::vector<int64_t> starts;
    const auto x = degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, 2.0, &starts);
    std::vector<double> ends;
    size_t bit = 0;
    for (const auto& image : images) {
        bit += image.bytes.size() * 8;
        ends.push_back(static_cast<double>(starts[bit - 1]) / 44100.0);
    }
    auto f = degrade::create_sound(path.string(), 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<float> frames;
    for (const float v : x) frames.push_back(v), frames.push_back(-v);
    sf_writef_float(f.get(), frames.data(), static_cast<sf_count_t>(x.size()));
    return ends;
}

void BM_CaptureAtRealTime(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path work = fs::temp_directory_path() / ("capture_bench." + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::vector<double> ends = write_recording(work / "tape.wav", files);
    double cpu_share = 0, latency_max = 0, latency_sum = 0;
    int written = 0;
    for (auto _ : state) {
        fs::remove_all(work / "out");
        const auto start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string wav = (work / "tape.wav").string(), out = (work / "out").string();
            ::execl(KIT_BINARY, KIT_BINARY, "capture", "-q", "--from", wav.c_str(), "-o", out.c_str(), "--name", "tape",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Each output as it appears, by its name's number.
        std::vector<double> seen(static_cast<size_t>(files), -1);
        int status = 0;
        struct rusage use{};
        for (;;) {
            const pid_t done = ::wait4(pid, &status, WNOHANG, &use);
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(work / "out" / "tape", ec)) {
                const std::string n = e.path().filename().string();
                const int k = std::atoi(n.substr(n.rfind('-') + 1).c_str()) - 1;
                if (k >= 0 && k < files && seen[static_cast<size_t>(k)] < 0) seen[static_cast<size_t>(k)] = t;
            }
            if (done == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        const double cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
        cpu_share = cpu / wall;
        for (int k = 0; k < files; ++k) {
            if (seen[static_cast<size_t>(k)] < 0) continue;
            const double late = seen[static_cast<size_t>(k)] - ends[static_cast<size_t>(k)];
            latency_max = std::max(latency_max, late);
            latency_sum += late;
            ++written;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("capture failed");
    }
    state.counters["cpu_share"] = cpu_share;
    state.counters["latency_max_s"] = latency_max;
    state.counters["latency_mean_s"] = written > 0 ? latency_sum / written : 0;
    state.counters["files"] = written;
    fs::remove_all(work);
}
BENCHMARK(BM_CaptureAtRealTime)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
