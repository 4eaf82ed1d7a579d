// Draws the canonical tape signal anew from the moments of the square
// wave's level changes: the synthesiser's spike shaping, 8-bit unsigned
// samples, 128 the centre line. The sample nearest to a change is the
// first at the new level. Gives out every sample before the latest change;
// drain() draws on to the recording's end (`set_length`), or 64 samples
// past the last change when timing recovery has drawn it later.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/chain/stage.hpp"

namespace tarnu::audio {

class Draw : public BlockStage<double, uint8_t> {
public:
    Draw();
    void set_length(uint64_t samples) { length_ = samples; }
    void flow(std::span<const double> in, std::vector<uint8_t>& out) override;
    // Draws on up to where a change no earlier than `earliest` would fall.
    void draw_before(double earliest, std::vector<uint8_t>& out);
    void drain(std::vector<uint8_t>& out) override;
    size_t changes() const { return changes_; }

private:
    void draw_until(uint64_t end, std::vector<uint8_t>& out);
    // Draws `count` samples at the level, the first of them at the change
    // from `from` when there is one; returns the high-passed level after.
    double shape(double hp, int from, size_t count, uint8_t* o) const;

    // The shaping of a stretch between two changes depends on nothing but
    // the high-passed level at its start (to the bit), the two levels and
    // its length; the spike before it has died away below what a double
    // resolves within a few bits, so on a tape signal the same stretches
    // come again and again. The latest ones are kept and copied.
    static constexpr size_t KEPT_LONGEST = 48;
    static constexpr int KEPT_BITS = 12;
    struct Kept {
        uint64_t hp_bits = 0;
        uint32_t count = 0;     // 0: empty
        int8_t level = 0, from = 0;
        double hp_after = 0;
        std::array<uint8_t, KEPT_LONGEST> samples{};
    };
    std::vector<Kept> kept_;
    // The synthesiser's spike shaping (synth::SpikeShaper), unrolled: the
    // high-passed level, its decay and the output's scale.
    double hp_ = 0, decay_, scale_;
    int level_ = -1, drawn_level_ = -1;
    uint64_t n_ = 0, length_ = 0;
    double last_ = 0;
    size_t changes_ = 0;
};

// The canonical signal with the square wave changing level at `changes`,
// `length` samples long.
std::vector<uint8_t> shape_canonical(const std::vector<double>& changes, size_t length);

}  // namespace tarnu::audio
