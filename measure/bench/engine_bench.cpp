// archive_bench: what attaching to the converter costs. The synthetic
// recordings of tarnu_bench (10 and 30 minutes, several tape files each),
// held in memory, are scanned by the converter without an observer, with
// an observer that takes every event and does nothing, and by the archive
// engine (its block log keeping every bit and block, and the records
// assembled from them). A tape file read wrongly fails the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "app/converter.hpp"
#include "archive/convert_samples.hpp"
#include "measure/bench/bench_support.hpp"

using namespace tarnu;
using namespace tarnu::bench;

namespace {

struct Held {
    Recording recording;
    std::vector<uint8_t> samples;
};

const Held& held(int minutes) {
    static std::map<int, Held> all;
    auto it = all.find(minutes);
    if (it != all.end()) return it->second;
    Held h;
    h.recording = plan_recording("tape" + std::to_string(minutes) + ".wav", minutes * 60.0);
    write_recording(h.recording);
    std::ifstream in(h.recording.path, std::ios::binary);
    std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    h.samples.assign(wav.begin() + 44, wav.end());
    return all.emplace(minutes, std::move(h)).first->second;
}

// Takes every event and does nothing with it; says to write nothing.
struct Idle : ConverterObserver {
    int64_t bits = 0;
    void bit(const BitEvent&) override { ++bits; }
    std::optional<SaveAnswer> save(int) override { return SaveAnswer{SaveAnswer::Action::skip, {}}; }
};

void scan(benchmark::State& state, bool observe) {
    const Held& h = held(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MemoryPresenter presenter(std::vector<std::string>(static_cast<size_t>(h.recording.tape_files), "x"));
        Console console(presenter);
        auto conv = std::make_unique<Converter>(console);
        Idle idle;
        if (observe) conv->observer = &idle;
        conv->settings.templates = DEFAULT_TEMPLATES;
        // Without an observer the tape files are saved, as tarnu saves them.
        MemorySource source(h.samples);
        if (conv->run_source(source, "tape") != 0) state.SkipWithError("the scan did not run to its end");
        benchmark::DoNotOptimize(idle.bits);
    }
    state.SetItemsProcessed(state.iterations() * h.recording.samples);
}

void engine(benchmark::State& state) {
    const Held& h = held(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MemorySource source(h.samples);
        const archive::RecordingResult r = archive::convert_source(source, "tape");
        bool exact = r.files.size() == h.recording.data.size();
        for (size_t i = 0; exact && i < r.files.size(); ++i)
            exact = r.files[i].complete() && r.files[i].data() == h.recording.data[i];
        if (!exact) state.SkipWithError("the engine did not read every tape file exactly");
    }
    state.SetItemsProcessed(state.iterations() * h.recording.samples);
}

}  // namespace

int main(int argc, char** argv) {
    TempFolder folder("archive-bench");
    if (::chdir(folder.path().c_str()) != 0) return 1;
    for (int m : {10, 30}) {
        benchmark::RegisterBenchmark("scan_no_observer", [](benchmark::State& s) { scan(s, false); })->Arg(m);
        benchmark::RegisterBenchmark("scan_idle_observer", [](benchmark::State& s) { scan(s, true); })->Arg(m);
        benchmark::RegisterBenchmark("engine", engine)->Arg(m);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
