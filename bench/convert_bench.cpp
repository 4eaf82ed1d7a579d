// Speed of tarnu-kit convert over a folder of 20 recordings, one thread
// against eight: the recordings are converted side by side, so the gain
// should come close to the number of threads on a machine with as many
// cores. And one long recording alone, its signal chain and decoding on
// one thread or spread over several.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "archive/batch.hpp"
#include "archive/convert_recording.hpp"
#include <sndfile.h>

#include "damage/degrade.hpp"
#include "damage/tape_faults.hpp"
#include "tools/synth/tape_synth.hpp"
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

}  // namespace

BENCHMARK(BM_ConvertLong)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3}})
    ->ArgNames({"recording", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertFolder)->Arg(1)->Arg(8)->ArgName("jobs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
