// What the wave display costs: the trace per sample and the frames a
// terminal is sent (whole conversions with the display on and off are in
// conversion_bench.cpp).
#include <benchmark/benchmark.h>

#include "app/converter.hpp"
#include "display/console.hpp"
#include "tools/synth/tape_synth.hpp"

namespace {

using namespace tarnu;

// Samples of a real tape signal, for the trace to draw.
const std::vector<uint8_t>& tape_samples() {
    static const std::vector<uint8_t> samples = [] {
        std::vector<uint8_t> data(2048);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
        return synth::recording({data});
    }();
    return samples;
}

// The trace with a bit marker every 32 samples, as during a scan; the
// presenter looks at the framebuffer 30 times a second of a scan at
// 20 million samples per second, so once every 666,666 samples.
void BM_Trace(benchmark::State& state) {
    MemoryPresenter presenter;
    Console console(presenter);
    Converter conv(console);
    console.screen().set_graphics(true);
    conv.GFX = 1;
    conv.MAG = 1;
    conv.Y = 348;
    conv.X = 0;
    const auto& samples = tape_samples();
    size_t i = 0;
    int64_t n = 0;
    for (auto _ : state) {
        conv.Q = samples[i];
        if (++i == samples.size()) i = 0;
        if ((n & 31) == 0) conv.bit_marker();
        conv.GFXBIT();
        if (++n % 666666 == 0) benchmark::DoNotOptimize(console.screen().frame().at(0, 0));
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_Trace);

}  // namespace
