// The energy of each channel in the tape band, by which the channel is
// chosen: bit for bit what one filter run over each channel from start to
// end gives, whatever the blocks, channels, length and warm-up.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "audio/filters/band_energy.hpp"
#include "audio/input/channel.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

// Noise bursts and exact silences of changing lengths, louder on the later
// channels, with a few damaged samples.
std::vector<float> frames_of(size_t channels, size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, 0.2f);
    std::vector<float> x(channels * frames);
    bool quiet = false;
    size_t left = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (left == 0) {
            quiet = !quiet;
            left = 1 + rng() % 30000;
        }
        --left;
        for (size_t c = 0; c < channels; ++c) x[i * channels + c] = quiet ? 0.0f : noise(rng) * static_cast<float>(c + 1);
    }
    if (frames > 0) {
        x[frames / 3 * channels + channels - 1] = std::numeric_limits<float>::quiet_NaN();
        x[frames / 2 * channels + channels - 1] = 1e9f;
    }
    return x;
}

// One band-pass per channel over the whole recording, its squares summed in
// order: what the energies must be.
std::vector<double> one_run(const std::vector<float>& x, size_t channels, double rate) {
    std::vector<Biquad> band(channels, BandEnergy::band(rate));
    std::vector<double> energy(channels, 0.0);
    for (size_t i = 0; i < x.size() / channels; ++i)
        for (size_t c = 0; c < channels; ++c) {
            const double y = band[c].step(tamed(x[i * channels + c]));
            energy[c] += y * y;
        }
    return energy;
}

TEST(BandEnergy, SumsAsOneRunOverEachChannel) {
    constexpr size_t S = BandEnergy::SEGMENT;
    struct Case {
        size_t channels, frames, warm_up, block;
        double rate;
    };
    const Case cases[] = {
        {2, 3 * S + 1234, 0, 8192, 48000},
        {2, S, 0, 4096, 44100},
        {1, 100000, 0, 777, 44100},
        {3, 2 * S + 5, 0, 10000, 96000},
        {8, S + 3, 0, 8192, 48000},
        {9, 100000, 0, 8192, 48000},      // too many channels to go side by side
        {2, 2 * S + 17, 1, 8192, 48000},  // a warm-up far too short: chunks filtered again
        {2, 2 * S, 0, 8192, 1000000},     // poles so near the circle that it runs alone
        {2, 0, 0, 8192, 48000},
    };
    for (const Case& c : cases) {
        const std::vector<float> x = frames_of(c.channels, c.frames, static_cast<unsigned>(c.frames));
        BandEnergy energy(static_cast<int>(c.channels), c.rate, c.warm_up);
        for (size_t at = 0; at < c.frames; at += c.block)
            energy.take(x.data() + at * c.channels, std::min(c.block, c.frames - at));
        const std::vector<double> got = energy.energies(), want = one_run(x, c.channels, c.rate);
        ASSERT_EQ(got.size(), c.channels);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
            << c.channels << " channels, " << c.frames << " frames, warm-up " << c.warm_up << ": " << got[0] << " vs "
            << want[0];
        for (size_t k = 1; k < c.channels && c.frames > 0; ++k) EXPECT_GT(got[k], got[k - 1]);
    }
}

}  // namespace
}  // namespace tarnu::kit::test
