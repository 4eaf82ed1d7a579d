// window_bench: the wave window's pace, in a real window on an X server of
// the benchmark's own (Xvfb, as the window's tests start it).
//
// - BM_TapeSpeed/T: one tape file of about T seconds read at 1x, the whole
//   conversion through the converter with the window and scripted replies.
//   The time from the status screen to the save question against the
//   samples drawn meanwhile at 44,100 a second (target: T to T + 3 %), and
//   the share of that time the process used the processor (the pace sleeps
//   until each frame; it does not spin).
// - BM_FullSpeed/minutes: a recording of several tape files at pace max in
//   the window, and the same on the text screen with the console in memory;
//   window_over_text is the ratio of the two conversions' times (target:
//   within 3), the window already open; with_opening_s adds its opening,
//   memory_over_text is the graphics screen drawn in memory alone.
// - BM_PeakMemory/minutes: how much the process's peak resident memory grows
//   during a conversion at pace max in the window, for 1 and 10 minutes of
//   recording (target: flat, the same for both).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/converter.hpp"
#include "measure/bench/bench_support.hpp"
#include "display/window_presenter.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "tests/window/desktop.hpp"
#include "wav/wav_write.hpp"

using namespace tarnu;
using namespace tarnu::bench;

namespace {

namespace fs = std::filesystem;

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The benchmark's own X server, for the whole program.
const std::string* desktop(std::string& why) {
    static test::Xvfb server(1280, 800);
    if (!server.ok()) {
        why = server.why();
        return nullptr;
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    return &server.display();
}

// The window presenter, timed from the graphics screen's start to the first
// question asked on it.
class TimedWindow : public WindowPresenter {
public:
    using WindowPresenter::WindowPresenter;
    void graphics_switched(Console& con, bool on) override {
        if (on) {
            start = seconds_now();
            cpu_start = cpu_seconds();
        }
        WindowPresenter::graphics_switched(con, on);
    }
    // The question is shown once the samples before it have gone by.
    std::optional<std::string> read_line(Console& con, bool& echoed) override {
        const bool first = con.screen().graphics() && stop == 0;
        std::optional<std::string> reply = WindowPresenter::read_line(con, echoed);
        if (first) {
            stop = seconds_now();
            cpu_stop = cpu_seconds();
            passes = con.wave_history().samples_drawn();
        }
        return reply;
    }
    double start = 0, stop = 0, cpu_start = 0, cpu_stop = 0;
    uint64_t passes = 0;
};

WindowPresenter::ReplySource scripted(std::vector<std::string> replies) {
    auto next = std::make_shared<size_t>(0);
    return [replies = std::move(replies), next]() -> std::optional<std::string> {
        if (*next >= replies.size()) return std::nullopt;
        return replies[(*next)++];
    };
}

// Converts in the current folder with the window at `pace`; nullptr when no
// window opened. `seconds` is the time of the conversion itself, once the
// window is open.
std::unique_ptr<TimedWindow> convert_in_window(std::vector<std::string> replies, Pace pace, int& status,
                                               std::string& why, double* seconds = nullptr) {
    std::unique_ptr<Window> w = Window::open("tarnu", why);
    if (!w) return nullptr;
    std::FILE* report = std::fopen("/dev/null", "w");
    auto p = std::make_unique<TimedWindow>(std::move(w), report, pace, scripted(std::move(replies)));
    {
        Console console(*p);
        auto conv = std::make_unique<Converter>(console);
        const double t0 = seconds_now();
        status = conv->run();
        if (seconds != nullptr) *seconds = seconds_now() - t0;
    }
    std::fclose(report);
    return p;
}

// A benchmark's scratch folder, the working folder while it lasts: the
// recording and the files tarnu saves go there, and the folder the
// benchmark came from is the working one again when it ends.
class WorkFolder {
public:
    WorkFolder() : previous_(fs::current_path()) { fs::current_path(folder_.path()); }
    ~WorkFolder() { fs::current_path(previous_); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    TempFolder folder_{"window-bench"};
    fs::path previous_;
};

// The files a run saved from `r`, gone before the next run.
void remove_outputs(const Recording& r) {
    for (int i = 1; i <= r.tape_files; ++i) fs::remove(output_name(i));
}

void BM_TapeSpeed(benchmark::State& state) {
    std::string why;
    if (desktop(why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    // Records for a tape file of about T seconds: a leader of 768 bytes, the
    // header, and two copies of 74 bytes for each record, 1379 bits a second.
    const double seconds = static_cast<double>(state.range(0));
    const int records = std::max(1, static_cast<int>(std::lround((seconds * 1379 / 8 - 771) / 148)));
    const WorkFolder work;
    const auto data = learn::sample_data(static_cast<size_t>(records) * 64, 41);
    {
        std::ofstream out("tape.wav", std::ios::binary);
        const auto wav = canonical_wav(synth::recording({data}, {}, 1.0));
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    double wall = 0, tape = 0, cpu = 0;
    for (auto _ : state) {
        int status = -1;
        fs::remove("OUT");
        auto p = convert_in_window({"tape", "y", "OUT"}, Pace(1), status, why);
        if (!p || status != 0 || p->stop == 0) {
            state.SkipWithError(p ? "the conversion did not save its tape file" : why.c_str());
            break;
        }
        wall = p->stop - p->start;
        tape = static_cast<double>(p->passes) / Pace::TAPE_RATE;
        cpu = p->cpu_stop - p->cpu_start;
        state.SetIterationTime(wall);
    }
    state.counters["tape_s"] = tape;
    state.counters["wall_s"] = wall;
    state.counters["wall_over_tape"] = tape > 0 ? wall / tape : 0;
    state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_TapeSpeed)->Arg(10)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_FullSpeed(benchmark::State& state) {
    std::string why;
    if (desktop(why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const WorkFolder work;
    Recording r = plan_recording("tape.wav", static_cast<double>(state.range(0)) * 60);
    write_recording(r);
    double text_s = 0, window_s = 0, opened_s = 0, memory_s = 0;
    for (auto _ : state) {
        // The text screen, the graphics screen in memory, the window.
        remove_outputs(r);
        const double t0 = seconds_now();
        const Outcome text = convert(r, false);
        const double t1 = seconds_now();
        remove_outputs(r);
        const Outcome memory = convert(r, true);
        const double t2 = seconds_now();
        remove_outputs(r);
        int status = -1;
        double run_s = 0;
        auto p = convert_in_window(replies_for(r, true), Pace(Pace::FULL), status, why, &run_s);
        const double t3 = seconds_now();
        if (text.status != 0 || memory.status != 0 || !p || status != 0 || !outputs_match(r)) {
            state.SkipWithError(p ? "a conversion did not save its tape files exactly" : why.c_str());
            break;
        }
        text_s += t1 - t0;
        memory_s += t2 - t1;
        window_s += run_s;
        opened_s += t3 - t2;
        state.SetIterationTime(run_s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["text_s"] = text_s / n;
    state.counters["window_s"] = window_s / n;
    state.counters["window_over_text"] = text_s > 0 ? window_s / text_s : 0;
    // The graphics screen drawn in memory only, as without a window.
    state.counters["memory_over_text"] = text_s > 0 ? memory_s / text_s : 0;
    // With the opening of the window and of SDL, once.
    state.counters["with_opening_s"] = opened_s / n;
    state.SetItemsProcessed(state.iterations() * r.samples);
}
BENCHMARK(BM_FullSpeed)->Arg(1)->Arg(10)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The process's peak resident memory in KiB since it was last reset.
long peak_kib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long v = 0;
            in >> v;
            return v;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

void reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void BM_PeakMemory(benchmark::State& state) {
    std::string why;
    if (desktop(why) == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const WorkFolder work;
    Recording r = plan_recording("tape.wav", static_cast<double>(state.range(0)) * 60);
    write_recording(r);
    long growth = 0;
    for (auto _ : state) {
        remove_outputs(r);
        reset_peak();
        const long before = peak_kib();
        int status = -1;
        auto p = convert_in_window(replies_for(r, true), Pace(Pace::FULL), status, why);
        if (!p || status != 0) {
            state.SkipWithError(p ? "a conversion did not run to its end" : why.c_str());
            break;
        }
        growth = peak_kib() - before;
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}
BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
