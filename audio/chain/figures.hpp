// The whole-recording figures the slicer needs before it starts, measured
// in a first pass over the local level:
//  - the recording's signal level: the 95th percentile of the local level
//    taken at evenly spaced samples (at most about 400,000 of them), so
//    that silence, leader and data all count, a few clicks do not;
//  - the signal's shape: the share of the time, where the level is above
//    the silence gate, that the signal spends beyond half its local level.
// The share is counted in a table by level (for every level class, how many
// samples and how many beyond half), because the gate is known only once
// the level is; when the gate falls inside a class and that decides the
// choice of hysteresis, a second pass counts exactly (`exact_gate`).
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class FiguresMeter {
public:
    // `expected`: the number of samples expected (it sets the spacing of
    // the level samples; wrong, it costs another pass). `exact_gate`: count
    // the shape against this gate exactly.
    explicit FiguresMeter(int64_t expected, std::optional<double> exact_gate = {});
    void take(std::span<const Leveled> in);

    int64_t samples() const { return n_; }
    // False when the spacing of the level samples did not fit the length:
    // measure again with the true length expected.
    bool spacing_fits() const;
    double level() const;
    // The share beyond half the level, as a range [low, high]: the same
    // value when exact.
    struct Share {
        double low = 0, high = 0;
    };
    Share share(double gate);

    static constexpr int CLASS_SHIFT = 16;  // a level class: the top 16 bits of the float

private:
    static constexpr int64_t SPREAD = 200000;
    static uint32_t level_class(float level) { return std::bit_cast<uint32_t>(level) >> CLASS_SHIFT; }
    void count_exactly(std::span<const Leveled> in);
    void count_by_class(std::span<const Leveled> in);
    void flush();
    int64_t n_ = 0;
    int64_t step_;
    std::vector<float> every_;     // levels of the first 2 x SPREAD samples
    std::vector<float> spaced_;    // levels at multiples of step_
    int64_t to_spaced_ = 1;        // samples to the next of them
    std::vector<uint64_t> count_, beyond_;   // by level class, once flushed
    static constexpr size_t TALLIES = 4;
    static constexpr int CLASS_BITS = 32 - CLASS_SHIFT;
    struct Tally {
        uint32_t count = 0, beyond = 0;
    };
    std::vector<Tally> tally_;               // TALLIES tables by level class, counting
    uint64_t tallied_ = 0;                   // samples in them

    std::optional<double> gate_;
    uint64_t exact_active_ = 0, exact_beyond_ = 0;
};

}  // namespace tarnu::audio

namespace tarnu::audio {

// Where a signal that rests near the centre line rests: the median of |x|
// against the local level, over every 8th sample above the silence gate.
// Found exactly from a table: the first pass counts by the value's top 16
// bits and finds the class the median falls in. It also keeps the values
// of the classes around the middle, as many as fit a bound (narrowing to
// the middle as they fill it): when the median's class is among them, the
// median is found from them; otherwise a second pass counts within that
// class by the other 16 bits.
class RestMeter {
public:
    // The most values of the first pass kept (4 MiB).
    static constexpr size_t KEEP_AT_MOST = size_t{1} << 20;
    explicit RestMeter(double gate, size_t keep_at_most = KEEP_AT_MOST)
        : gate_(gate), count_(size_t{1} << 16, 0), keep_at_most_(keep_at_most) {}
    void take(std::span<const Leveled> in);
    // After the first pass: false when no sample counted (there is no
    // median); otherwise the median is found, or the next pass finds it.
    bool narrow();
    // After narrow(): the median is known without a second pass.
    bool found() const { return found_; }
    // After narrow() when found(), otherwise after the second pass.
    float median() const;

private:
    // Keeps only the classes nearest the median so far, at most half the bound.
    void keep_fewer();
    double gate_;
    std::vector<uint64_t> count_;
    int pass_ = 0;
    uint32_t class_ = 0;   // the median's top 16 bits, after the first pass
    uint64_t rank_ = 0;    // its rank within them (the first pass), or overall
    int64_t n_ = 0;
    // The first pass's values whose class lies in [low_, high_]: all of them.
    size_t keep_at_most_;
    std::vector<uint32_t> kept_;
    uint32_t low_ = 0, high_ = 0xFFFF;
    bool found_ = false;
    float found_median_ = 0;
};

}  // namespace tarnu::audio
