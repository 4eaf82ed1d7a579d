#include "learn/synth_templates.hpp"

#include <algorithm>

#include "display/console.hpp"

namespace tarnu::learn {

std::vector<uint8_t> sample_data(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

void reset_for_capture(Converter& c) {
    c.THRES = 3;
    c.BITLEN = 33;
    c.ICOUNTER = 1;
    c.F1 = 0;
    c.MAXTALLY = 0;
    c.POL = 1;
    c.MAG = 1;
    c.Y = 348;
    c.NXTBIT = 1;
    c.FIADBYT = 1;
    for (auto* t : {&c.B0P, &c.B0N, &c.B1P, &c.B1N}) t->fill(128);
}

Derivation derive_templates(const synth::SignalOptions& options) {
    const synth::TapeImage image = synth::tape_image(sample_data(20 * synth::RECORD_SIZE));
    std::vector<bool> bits;
    for (uint8_t byte : image.bytes)
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
    synth::SignalWriter writer(options);
    writer.add_silence(0.5);
    writer.add_bits(bits);
    writer.add_silence(0.5);
    const auto& samples = writer.samples();

    MemoryPresenter presenter;
    Console console(presenter);
    auto conv = std::make_unique<Converter>(console);
    reset_for_capture(*conv);

    Derivation d;
    CellAverage average;
    conv->cell_tap = [&](const CellView& cell) {
        const int64_t last = cell.position - 45;
        const double middle = static_cast<double>(last - cell.length + 1) + cell.length / 2.0;
        size_t k = 0;
        {
            size_t lo = 0, hi = writer.bits_written();
            while (hi - lo > 1) {
                const size_t mid = (lo + hi) / 2;
                if (static_cast<double>(writer.bit_start(mid)) <= middle) lo = mid;
                else hi = mid;
            }
            k = lo;
        }
        // The first cells of a tape are still finding the bit boundaries,
        // and cells after the last bit hold only silence.
        if (k < 2 || k + 1 >= bits.size()) return;
        ++d.cell_lengths[cell.length];
        ++d.cells;
        average.add(bits[k] ? 1 : 0, cell);
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        conv->I = static_cast<int64_t>(i) + 45;
        conv->intake(samples[i]);
    }
    d.templates = average.templates();
    for (int t = 0; t < 4; ++t) d.counts[static_cast<size_t>(t)] = average.count(t);
    return d;
}

}  // namespace tarnu::learn
