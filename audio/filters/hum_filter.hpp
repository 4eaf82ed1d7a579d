// Takes off mains hum and rumble: a fourth-order Butterworth high-pass run
// forwards and then backwards, so that its phase shifts cancel and no level
// change of the tape signal moves against another (the two fundamentals,
// 689 and 1,379 Hz, keep their timing). Run backwards over a block and the
// stretch after it that the filter's memory needs, the backward pass looks
// ahead by a bounded amount: its start from rest has died away long before
// the block is reached.
//
// The forward pass, too, runs over long chunks side by side: each chunk
// from rest a warm-up before its start, long enough for the filter's memory
// of the start to shrink far below what a double resolves (from the radius
// of its poles), so that a chunk starts exactly where one pass over the
// whole recording would be. The recording's first warm-up is filtered from
// the start itself. Side by side, the filters keep the processor busy where
// one would wait on its own results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/filters/biquad.hpp"
#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class HumFilter : public Stage {
public:
    // `cutoff_hz`: where each pass is 3 dB down (both together 6 dB).
    explicit HumFilter(double cutoff_hz) : cutoff_(cutoff_hz) {}
    void start(double rate) override;
    void flow(std::span<const float> in, std::vector<float>& out) override;
    void drain(std::vector<float>& out) override;

    // Samples given out at a time, and the stretch after them that the
    // backward pass starts from (the output lags by both).
    static constexpr size_t BLOCK = 4096;
    // Samples of one chunk of the forward pass.
    static constexpr size_t CHUNK = 8 * BLOCK;
    size_t settle() const { return settle_; }
    size_t warm_up() const { return warm_; }

private:
    // Forwards over the input held, as far as it goes (all of it at the end).
    void forward(bool end);
    // Forwards over N chunks side by side from done_.
    template <size_t N>
    void forward_chunks();
    template <size_t N>
    void forward_lanes();
    // Forwards over the `count` samples from done_, warmed up alone.
    void forward_solo(size_t count);
    // Backwards over N blocks from start_, giving them out.
    template <size_t N>
    void backward_blocks(std::vector<float>& out);
    template <size_t N>
    void backward_lanes(std::vector<float>& out);
    // Backwards over what is left, from the recording's end.
    void backward_rest(std::vector<float>& out);
    double cutoff_;
    std::array<Biquad, 2> sections_{};        // at rest
    std::array<Biquad, 2> forward_state_{};   // over the first warm-up, carried on
    size_t settle_ = 0, warm_ = 0;
    std::vector<float> in_;       // input from in_base_ on
    uint64_t in_base_ = 0;
    uint64_t done_ = 0;           // input filtered forwards so far
    std::vector<float> forward_;  // the forward pass's output; from start_ on not yet given out
    size_t start_ = 0;
    std::vector<float> back_;     // scratch of the backward pass
};

}  // namespace tarnu::audio
