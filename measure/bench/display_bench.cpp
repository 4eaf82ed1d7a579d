// What the wave display costs: the trace per sample and the frames a
// terminal is sent (whole conversions with the display on and off are in
// conversion_bench.cpp).
#include <benchmark/benchmark.h>

#include "app/converter.hpp"
#include "display/console.hpp"
#include "display/sixel.hpp"
#include "display/terminal_render.hpp"
#include "synth/tape_synth.hpp"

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

// A graphics screen as during a scan: status text, the frame, a full sweep
// of the trace with a marker every 32 samples.
void draw_scan_screen(Console& console, Converter& conv) {
    Screen& s = console.screen();
    s.set_graphics(true);
    s.locate(1, 58);
    s.print("Tarnu Version 0.5 Beta", false);
    s.locate(4, 1);
    s.print("Bit: 1  Phase: 1  WAV Pos: 1234567", false);
    s.box(0, 85, 101, 90, 1);
    s.fill_box(1, 86, 40, 89, 4);
    s.line(0, 92, 639, 92, 4);
    s.line(0, 349, 639, 349, 4);
    conv.GFX = 1;
    conv.MAG = 1;
    conv.Y = 348;
    conv.X = 0;
    s.fill_box(0, 93, 639, 348, 0);
    s.line(0, 220, 639, 220, 4);
    const auto& samples = tape_samples();
    for (int i = 0; i < 639; ++i) {
        conv.Q = samples[static_cast<size_t>(20000 + i)];
        if (i % 32 == 0) conv.bit_marker();
        conv.GFXBIT();
    }
}

// One terminal frame in braille cells after the screen changed: what each of
// the (at most 30 a second) redraws during a scan costs.
void BM_BrailleFrame(benchmark::State& state) {
    MemoryPresenter presenter;
    Console console(presenter);
    Converter conv(console);
    draw_scan_screen(console, conv);
    TerminalRenderer r(25, 80);
    std::string out;
    r.frame(console.screen(), out);
    int x = 0;
    for (auto _ : state) {
        console.screen().pset(x = (x + 1) % 640, 300, 2);
        out.clear();
        r.frame(console.screen(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BrailleFrame)->Unit(benchmark::kMicrosecond);

// The graph band as one sixel image, as a sixel terminal gets it.
void BM_SixelBand(benchmark::State& state) {
    MemoryPresenter presenter;
    Console console(presenter);
    Converter conv(console);
    draw_scan_screen(console, conv);
    std::string out;
    for (auto _ : state) {
        out.clear();
        append_sixel(console.screen().frame(), 84, 349, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_SixelBand)->Unit(benchmark::kMicrosecond);

}  // namespace
