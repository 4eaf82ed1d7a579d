// Resampling by a ratio of two whole numbers with a short filter of our
// own: a Kaiser-windowed sinc, laid out as one set of taps per output of a
// cycle (`up` outputs for every `down` inputs), worked out for many cycles
// side by side so that the loops vectorise.
//
// The filter is designed for the tape signal, not for music: it keeps the
// band up to `pass_hz` flat and takes out, going down, everything that
// would fold to below `fold_hz` at the new rate and, going up, the mirror
// images of what lies below `fold_hz`. Between the two it may do as it
// likes, for the conditioning low-passes the tape band anyway. Such a
// filter has a wide transition band and so needs few taps (10 from 48 kHz
// to 44.1 kHz).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

struct ToneBand {
    double pass_hz = 5000;   // kept flat from 0 Hz up to here
    double fold_hz = 6000;   // nothing may fold to below this, nor mirror what lies below it
    double stop_db = 100;    // how far what would land there is taken down
};

struct PolyphaseDesign {
    int64_t up = 0, down = 0;   // `up` outputs for every `down` inputs
    int taps = 0;               // per output
    double cutoff_hz = 0;       // of the windowed sinc
    double stop_hz = 0;         // where the stop band begins
    double beta = 0;            // of the Kaiser window
    // Output m of a cycle (at input time m * down / up) is the sum over k
    // of coef[m * taps + k] times input first[m] + k of the cycle, counted
    // from taps / 2 - 1 inputs before the cycle's start.
    std::vector<float> coef;
    std::vector<int64_t> first;
};

// The design for `from` to `to` samples per second; none when the rates
// are not whole numbers, their ratio needs too many phases, or the slower
// rate leaves no room for the band or too little for a short filter.
std::optional<PolyphaseDesign> design_polyphase(double from, double to, const ToneBand& band = {});

class Polyphase : public Stage {
public:
    // Narrow: the loops for any x86-64 even where AVX is there (for
    // checking that both give the same).
    enum class Lanes { Best, Narrow };
    explicit Polyphase(double to, const ToneBand& band = {}, Lanes lanes = Lanes::Best)
        : to_(to), band_(band), lanes_(lanes) {}
    // Throws std::invalid_argument when no design suits `rate`.
    void start(double rate) override;
    double output_rate() const override { return to_; }
    void flow(std::span<const float> in, std::vector<float>& out) override;
    void drain(std::vector<float>& out) override;
    // Whether a design suits the two rates.
    static bool suits(double from, double to, const ToneBand& band = {});
    const PolyphaseDesign& design() const { return d_; }
    // Cycles worked out side by side.
    static constexpr size_t LANES = 64;

private:
    // Works out the LANES cycles from held_[at], giving `count` outputs.
    void batch(size_t at, size_t count, std::vector<float>& out);
    void batch_narrow(size_t at);
    void batch_wide(size_t at);
    void batch_lanes(size_t at);
    double to_;
    ToneBand band_;
    Lanes lanes_;
    PolyphaseDesign d_;
    size_t rows_ = 0;             // inputs one cycle reads
    std::vector<float> held_;     // input not yet used up, from a cycle's start
    std::vector<float> across_;   // inputs of the batch, cycle by cycle across each row
    std::vector<float> sums_;     // outputs of the batch, each across the cycles
    std::vector<float> made_;     // outputs of the batch, in order
    uint64_t taken_ = 0, given_ = 0;
};

}  // namespace tarnu::audio
