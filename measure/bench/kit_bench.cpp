// Speed of tarnu-kit prepare on one core, beside a read-only pass over the
// same file: an 8-bit mono 44.1 kHz recording and a 16-bit stereo 48 kHz
// one (five minutes of worn synthetic tape each), whole and stage by
// stage. Items are input samples (frames).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "audio/filters/both_ways.hpp"
#include "audio/output/canonical_stream.hpp"
#include "audio/cells/cell_decisions.hpp"
#include "audio/input/channel.hpp"
#include "audio/chain/condition.hpp"
#include "audio/filters/dc_removal.hpp"
#include "audio/filters/hum_filter.hpp"
#include "audio/changes/draw.hpp"
#include "audio/chain/figures.hpp"
#include "audio/filters/local_level.hpp"
#include "audio/output/prepare.hpp"
#include "audio/input/resample.hpp"
#include "audio/changes/slicer.hpp"
#include "measure/damage/degrade.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnu::audio;
using namespace tarnu::kit;

constexpr double MINUTES = 5;

struct Recording {
    const char* name;
    int rate, channels, format;
};
const Recording RECORDINGS[] = {
    {"u8_mono_44k", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {"s16_stereo_48k", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
};

// The recording's file, written once per run of the benchmark.
std::string file_of(const Recording& r) {
    const fs::path path = fs::temp_directory_path() / (std::string("tarnu-kit-bench-") + r.name + ".wav");
    static std::vector<std::string> written;
    if (std::find(written.begin(), written.end(), path.string()) == written.end()) {
        degrade::write_long_recording(path.string(), MINUTES * 60, r.rate, r.channels, r.format);
        written.push_back(path.string());
    }
    return path.string();
}

int64_t frames_of(const Recording& r) { return static_cast<int64_t>(MINUTES * 60 * r.rate); }

// Reading the file's bytes, and no more.
void BM_ReadOnly(benchmark::State& state) {
    const Recording& r = RECORDINGS[state.range(0)];
    const std::string path = file_of(r);
    std::vector<char> block(1 << 16);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n;
        int64_t total = 0;
        while ((n = ::read(fd, block.data(), block.size())) > 0) total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * frames_of(r));
    state.SetLabel(r.name);
}

// Decoding it to float samples, all channels, once.
void BM_Decode(benchmark::State& state) {
    const Recording& r = RECORDINGS[state.range(0)];
    const std::string path = file_of(r);
    std::vector<float> block(static_cast<size_t>(8192 * r.channels));
    for (auto _ : state) {
        SoundReader reader(path);
        while (reader.read(block.data(), 8192) > 0) {
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * frames_of(r));
    state.SetLabel(r.name);
}

// The choice of the channel: a pass over the whole file, decoded, the
// energy of each channel in the tape band.
void BM_ChannelChoice(benchmark::State& state) {
    const Recording& r = RECORDINGS[state.range(0)];
    const std::string path = file_of(r);
    SoundReader reader(path);
    for (auto _ : state) benchmark::DoNotOptimize(strongest_channel(reader));
    state.SetItemsProcessed(state.iterations() * frames_of(r));
    state.SetLabel(r.name);
}

// The whole of tarnu-kit prepare: every pass, and the output file written.
void BM_Prepare(benchmark::State& state) {
    const Recording& r = RECORDINGS[state.range(0)];
    const std::string path = file_of(r);
    const std::string out = (fs::temp_directory_path() / "tarnu-kit-bench-out.wav").string();
    for (auto _ : state) benchmark::DoNotOptimize(prepare_file(path, out, {}).samples);
    fs::remove(out);
    state.SetItemsProcessed(state.iterations() * frames_of(r));
    state.SetLabel(r.name);
}

// The same through the fast reading (the threshold path, measured over
// spaced parts), on one thread and on three.
void BM_PrepareFast(benchmark::State& state) {
    const Recording& r = RECORDINGS[state.range(0)];
    const std::string path = file_of(r);
    const std::string out = (fs::temp_directory_path() / "tarnu-kit-bench-out.wav").string();
    PrepareOptions options;
    options.condition.read_with(Reading::fast);
    options.threads = static_cast<int>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(prepare_file(path, out, options).samples);
    fs::remove(out);
    state.SetItemsProcessed(state.iterations() * frames_of(r));
    state.SetLabel(r.name);
}

// Whole programs side by side, process start and all, on the same files:
// this build's tarnu-kit prepare with the fast reading (0) and with the
// careful one (1), and the tarnu-kit named by TARNU_KIT_OTHER (2; an older
// build, e.g. the one before the cell decisions, whose prepare takes IN
// OUT).
void BM_PrepareProgram(benchmark::State& state) {
    const Recording& r = RECORDINGS[state.range(0)];
    const std::string path = file_of(r);
    const std::string out = (fs::temp_directory_path() / "tarnu-kit-bench-program.wav").string();
    const char* other = std::getenv("TARNU_KIT_OTHER");
    const int which = static_cast<int>(state.range(1));
    if (which == 2 && !other) {
        state.SkipWithError("TARNU_KIT_OTHER not set");
        return;
    }
    std::vector<std::string> args{which == 2 ? other : KIT_BINARY, "prepare"};
    if (which == 0) args.emplace_back("--fast");
    if (which != 2) args.emplace_back("-q");
    args.push_back(path);
    args.push_back(out);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
    }
    fs::remove(out);
    state.SetItemsProcessed(state.iterations() * frames_of(r));
    state.SetLabel(std::string(r.name) + (which == 0 ? " fast" : which == 1 ? " careful" : " other"));
}

// One minute of worn tape at `rate` per second, for the stages alone.
std::vector<float> minute_at(int rate) {
    const std::string path = (fs::temp_directory_path() / "tarnu-kit-bench-minute.wav").string();
    degrade::write_long_recording(path, 60, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> v = read_recording(path).samples;
    fs::remove(path);
    return v;
}
const std::vector<float>& minute() {
    static const std::vector<float> x = minute_at(44100);
    return x;
}

template <typename In, typename Out>
void run_stage(benchmark::State& state, const std::vector<In>& x, const std::function<std::unique_ptr<BlockStage<In, Out>>()>& make,
               double rate = 44100) {
    std::vector<Out> out;
    for (auto _ : state) {
        auto s = make();
        s->start(rate);
        for (size_t at = 0; at < x.size(); at += 8192) {
            out.clear();
            s->flow(std::span<const In>(x.data() + at, std::min<size_t>(8192, x.size() - at)), out);
        }
        s->drain(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// The minute as an 8-bit file holds it.
const std::vector<float>& minute_8bit() {
    static const std::vector<float> x = [] {
        std::vector<float> v = minute();
        for (float& s : v) s = std::clamp(std::nearbyint(s * 128.0f), -128.0f, 127.0f) / 128.0f;
        return v;
    }();
    return x;
}

// Float samples (/0), and 8-bit ones (/1), which the stage sums in whole units.
void BM_StageDc(benchmark::State& state) {
    run_stage<float, float>(state, state.range(0) ? minute_8bit() : minute(), [] { return std::make_unique<DcRemoval>(882); });
}
void BM_StageHumFilter(benchmark::State& state) {
    run_stage<float, float>(state, minute(), [] { return std::make_unique<HumFilter>(ConditionOptions{}.hum_cutoff_hz); });
}
void BM_StageLowPassBothWays(benchmark::State& state) {
    run_stage<float, float>(state, minute(), [] { return std::make_unique<BothWays>(Biquad::lowpass(4000, 44100)); });
}
void BM_StageLocalLevel(benchmark::State& state) {
    run_stage<float, Leveled>(state, minute(), [] { return std::make_unique<LocalLevel>(47); });
}
// One minute at 48 kHz to 44.1 kHz: soxr's high quality (0), and the
// resampler prepare takes (1).
void BM_StageResample48k(benchmark::State& state) {
    static const std::vector<float> x = minute_at(48000);
    const bool prepares = state.range(0) == 1;
    run_stage<float, float>(
        state, x,
        [prepares]() -> std::unique_ptr<Stage> {
            if (prepares) return std::make_unique<TapeResample>(44100);
            return std::make_unique<Resample>(44100, prepare_quality());
        },
        48000);
    state.SetLabel(prepares ? "prepare's" : "soxr HQ");
}

std::vector<Leveled> leveled_minute() {
    std::vector<Leveled> v;
    LocalLevel l(47);
    l.flow(minute(), v);
    l.drain(v);
    return v;
}

void BM_StageSlicer(benchmark::State& state) {
    const auto x = leveled_minute();
    run_stage<Leveled, double>(state, x, [] { return std::make_unique<Slicer>(0.35, 0.003); });
}
void BM_StageFigures(benchmark::State& state) {
    const auto x = leveled_minute();
    for (auto _ : state) {
        FiguresMeter m(static_cast<int64_t>(x.size()));
        for (size_t at = 0; at < x.size(); at += 8192)
            m.take(std::span<const Leveled>(x.data() + at, std::min<size_t>(8192, x.size() - at)));
        benchmark::DoNotOptimize(m.level());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
// The cell decisions over the minute's changes as the slicer finds them,
// block by block as the chain hands them on: the samples with their level
// first, then the changes found in them.
void BM_StageCells(benchmark::State& state) {
    const auto x = leveled_minute();
    struct Block {
        std::span<const Leveled> samples;
        std::vector<double> changes;
        double earliest;
    };
    std::vector<Block> blocks;
    Slicer slicer(0.35, 0.003);
    for (size_t at = 0; at < x.size(); at += 8192) {
        Block b{std::span<const Leveled>(x.data() + at, std::min<size_t>(8192, x.size() - at)), {}, 0};
        slicer.flow(b.samples, b.changes);
        b.earliest = slicer.earliest_out();
        blocks.push_back(std::move(b));
    }
    std::vector<double> out;
    for (auto _ : state) {
        CellDecisions cells(TAPE_RATE / BIT_RATE);
        out.clear();
        for (const Block& b : blocks) {
            cells.take(b.samples);
            cells.flow(b.changes, out);
            cells.upstream_at(b.earliest);
        }
        cells.drain(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
    state.counters["changes"] = static_cast<double>(out.size());
}

// Changes of a regular pattern of half and whole bits (/0), and those the
// slicer finds on the worn minute (/1), as the recording's own timing
// keeps them.
void BM_StageDraw(benchmark::State& state) {
    std::vector<double> changes;
    if (state.range(0) == 0) {
        for (double t = 10; t < 60 * 44100; t += (static_cast<int64_t>(t) % 3 ? 16.0 : 32.0)) changes.push_back(t);
    } else {
        Slicer slicer(0.35, 0.003);
        slicer.flow(leveled_minute(), changes);
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        Draw d;
        d.set_length(60 * 44100);
        out.clear();
        d.flow(changes, out);
        d.drain(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 60 * 44100);
}

}  // namespace

BENCHMARK(BM_ReadOnly)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelChoice)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Prepare)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareProgram)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareFast)->ArgsProduct({{0, 1}, {1, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StageDc)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageHumFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageLowPassBothWays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageLocalLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageSlicer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageDraw)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageResample48k)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
