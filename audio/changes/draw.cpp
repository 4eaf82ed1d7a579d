#include "audio/changes/draw.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>

#include "synth/tape_synth.hpp"

namespace tarnu::audio {

namespace {
// Rounds to the nearest integer, halves to even, as nearbyint() does in the
// default rounding mode, without the library call: adding and taking away
// 1.5 x 2^52 leaves no fraction bits (|v| is far below 2^51 here). The
// compiler keeps both steps, as floating-point addition does not reassociate.
inline double round_even(double v) {
    constexpr double SHIFT = 6755399441055744.0;
    return (v + SHIFT) - SHIFT;
}
}  // namespace

Draw::Draw() {
    const synth::SpikeShaper shaper(synth::SignalOptions{}.peak, synth::SignalOptions{}.decay_samples);
    decay_ = shaper.decay();
    scale_ = shaper.scale();
    kept_.resize(size_t{1} << KEPT_BITS);
}

// The shaper's step, hp = decay x (hp + level - previous level), with the
// additions in its order (they round).
double Draw::shape(double hp, int from, size_t count, uint8_t* o) const {
    const double decay = decay_, scale = scale_;
    const auto level = static_cast<double>(level_);
    size_t k = 0;
    if (from != level_) {
        hp = decay * (hp + level - static_cast<double>(from));
        o[k++] = static_cast<uint8_t>(std::clamp(round_even(128.0 + scale * hp), 0.0, 255.0));
    }
    for (; k < count; ++k) {
        hp = decay * (hp + level - level);
        o[k] = static_cast<uint8_t>(std::clamp(round_even(128.0 + scale * hp), 0.0, 255.0));
    }
    return hp;
}

void Draw::draw_until(uint64_t end, std::vector<uint8_t>& out) {
    if (end <= n_) return;
    const size_t at = out.size(), count = static_cast<size_t>(end - n_);
    out.resize(at + count);
    uint8_t* o = out.data() + at;
    if (count <= KEPT_LONGEST) {
        const auto bits = std::bit_cast<uint64_t>(hp_);
        const uint64_t key = (bits ^ (uint64_t{count} << 2) ^ uint64_t{level_ > 0} ^ (uint64_t{drawn_level_ > 0} << 1)) *
                             0x9E3779B97F4A7C15u;
        Kept& k = kept_[static_cast<size_t>(key >> (64 - KEPT_BITS))];
        if (k.count == count && k.hp_bits == bits && k.level == level_ && k.from == drawn_level_) {
            std::memcpy(o, k.samples.data(), count);
            hp_ = k.hp_after;
        } else {
            k.hp_bits = bits;
            k.count = static_cast<uint32_t>(count);
            k.level = static_cast<int8_t>(level_);
            k.from = static_cast<int8_t>(drawn_level_);
            hp_ = k.hp_after = shape(hp_, drawn_level_, count, o);
            std::memcpy(k.samples.data(), o, count);
        }
    } else {
        hp_ = shape(hp_, drawn_level_, count, o);
    }
    drawn_level_ = level_;
    n_ = end;
}

void Draw::flow(std::span<const double> in, std::vector<uint8_t>& out) {
    for (double t : in) {
        const double at = std::nearbyint(t);
        // Samples before the one nearest to the change keep the old level.
        if (at > static_cast<double>(n_)) draw_until(static_cast<uint64_t>(at), out);
        level_ = -level_;
        last_ = t;
        ++changes_;
    }
}

void Draw::draw_before(double earliest, std::vector<uint8_t>& out) {
    // A change at or after `earliest` falls on nearbyint(earliest) or later.
    const double at = std::nearbyint(earliest);
    if (at > static_cast<double>(n_)) draw_until(static_cast<uint64_t>(at), out);
}

void Draw::drain(std::vector<uint8_t>& out) {
    uint64_t end = length_;
    // Timing recovery can stretch a fast recording: keep its last change.
    if (changes_) end = std::max<uint64_t>(end, static_cast<uint64_t>(last_) + 64);
    draw_until(end, out);
}

std::vector<uint8_t> shape_canonical(const std::vector<double>& changes, size_t length) {
    Draw d;
    d.set_length(length);
    std::vector<uint8_t> out;
    out.reserve(length);
    d.flow(changes, out);
    d.drain(out);
    out.resize(std::min(out.size(), length));
    return out;
}

}  // namespace tarnu::audio
