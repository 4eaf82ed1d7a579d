// The energy of each channel in the tape band (a band-pass around 1 kHz),
// summed over a whole recording, for choosing the channel that carries the
// tape. The sums are the ones a single filter run over each channel from
// start to end gives, bit for bit; only faster.
//
// One filter over a channel waits on its own result at every sample. So a
// channel is filtered in eight chunks side by side, in vector lanes, each
// chunk from rest a warm-up before its start: once the start from rest has
// died away (from the radius of the poles, far below what a double
// resolves) its state is exactly where the single run would be. That is
// checked where the chunks meet, the end of one against the warmed-up start
// of the next; a chunk that does not meet exactly is filtered again from
// the true state. The squares are then added in order, as the single run
// adds them.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/filters/biquad.hpp"

namespace tarnu::audio {

class BandEnergy {
public:
    // `warm_up`: samples of it (0: from the filter's poles).
    BandEnergy(int channels, double rate, size_t warm_up = 0);
    // `frames`: `count` whole frames, interleaved.
    void take(const float* frames, size_t count);
    // The energy of each channel so far.
    std::vector<double> energies();
    // The sum of the products of channels `a` and `b` in the band so far,
    // for telling whether two channels carry the same signal; 0 with more
    // than MAX_SIDE_BY_SIDE channels, where it is not summed. Call after
    // energies().
    double cross(size_t a, size_t b) const;

    static constexpr size_t LANES = 8;
    static constexpr size_t CHUNK = 8192;
    static constexpr size_t SEGMENT = LANES * CHUNK;
    // With more channels than this a recording is filtered as one run per
    // channel (what it holds grows with the channels).
    static constexpr size_t MAX_SIDE_BY_SIDE = 8;

    // The band-pass.
    static Biquad band(double rate);

private:
    struct State {
        double z1 = 0, z2 = 0;
    };
    // Chunk `k` of channel `c` from step `from` to `to`, from `s`, as one run.
    void run_alone(size_t c, size_t k, size_t from, size_t to, State& s);
    void segment();
    template <size_t N>
    void lanes(size_t c, State (&warmed)[N], State (&ended)[N]);
    template <size_t N>
    void lanes_narrow(size_t c, State (&warmed)[N], State (&ended)[N]);
    template <size_t N>
    void lanes_wide(size_t c, State (&warmed)[N], State (&ended)[N]);
    // What is held, as one run per channel.
    void finish();
    // The squares of the `n` samples held, added in order.
    void add_squares(size_t n);
    Biquad band_;
    size_t channels_, warm_;
    bool side_by_side_;
    size_t held_ = 0;   // frames held
    // Held input and its filtered samples, per channel.
    std::vector<std::vector<float>> x_;
    std::vector<std::vector<double>> y_;
    std::vector<State> carried_;
    std::vector<double> energy_;
    std::vector<double> cross_;  // a * channels + b for a < b
};

}  // namespace tarnu::audio
