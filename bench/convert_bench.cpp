// Speed of tarnu-kit convert over a folder of 20 recordings, one thread
// against eight: the recordings are converted side by side, so the gain
// should come close to the number of threads on a machine with as many
// cores. And one long recording alone, its signal chain and decoding on
// one thread or spread over several.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "archive/assemble.hpp"
#include "archive/batch.hpp"
#include "archive/convert_recording.hpp"
#include "archive/convert_samples.hpp"
#include "audio/output/canonical_stream.hpp"
#include <sndfile.h>

#include "damage/degrade.hpp"
#include "tools/learn/synth_templates.hpp"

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
// four minutes, 8-bit mono 44.1 kHz, worn), or ten minutes of worn tape in
// 16-bit stereo at 48 kHz. Written once.
const std::string& long_recording(int which) {
    static std::string paths[2];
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
    ->ArgsProduct({{0, 1}, {1, 2, 3}})
    ->ArgNames({"recording", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertFolder)->Arg(1)->Arg(8)->ArgName("jobs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
