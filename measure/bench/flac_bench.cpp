// The FLAC encoder's speed on a tape recording as a sound input gives it
// (16-bit stereo), in frames a second: a capture must be encoded far
// faster than it plays, beside the engine's conversions.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "flac/flac_encoder.hpp"

namespace {

// A real recording of tests/data, in the left channel, the right silent
// (as the page's test records it), repeated to a minute.
const std::vector<int16_t>& a_minute() {
    static const std::vector<int16_t> samples = [] {
        SF_INFO info{};
        SNDFILE* f = sf_open(TARNU_TEST_DATA "/tape-slalom.wav", SFM_READ, &info);
        if (!f) throw std::runtime_error("tests/data/tape-slalom.wav cannot be read");
        std::vector<int16_t> mono(static_cast<size_t>(info.frames));
        sf_readf_short(f, mono.data(), info.frames);
        sf_close(f);
        std::vector<int16_t> out;
        out.reserve(2 * 60 * 44100);
        for (size_t i = 0; out.size() < 2 * 60 * 44100; i = (i + 1) % mono.size()) {
            out.push_back(mono[i]);
            out.push_back(0);
        }
        return out;
    }();
    return samples;
}

void BM_FlacEncodeStereoMinute(benchmark::State& state) {
    const std::vector<int16_t>& samples = a_minute();
    const size_t block = 2 * 4096;  // as the page hands its blocks over
    size_t bytes = 0;
    for (auto _ : state) {
        tarnu::flac::Encoder e(44100, 2);
        std::vector<uint8_t> out;
        for (size_t at = 0; at < samples.size(); at += block)
            e.push(std::span(samples).subspan(at, std::min(block, samples.size() - at)), out);
        e.finish(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size() / 2));
    state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(2 * samples.size());
}
BENCHMARK(BM_FlacEncodeStereoMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
