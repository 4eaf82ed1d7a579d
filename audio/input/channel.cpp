#include "audio/input/channel.hpp"

#include <algorithm>
#include <cmath>

#include "audio/filters/band_energy.hpp"

namespace tarnu::audio {

namespace {
// Every `stride`th sample from `src`, tamed or as it is.
void pick(const float* src, size_t stride, size_t frames, bool tame, float* o) {
    if (tame)
        for (size_t i = 0; i < frames; ++i) o[i] = tamed(src[i * stride]);
    else
        for (size_t i = 0; i < frames; ++i) o[i] = src[i * stride];
}
}  // namespace

void ChannelPick::flow(std::span<const float> in, std::vector<float>& out) {
    const size_t frames = in.size() / channels_, at = out.size();
    out.resize(at + frames);
    float* o = out.data() + at;
    const float* src = in.data() + channel_;
    // Stereo, the usual case, with the stride known to the compiler: it
    // then takes the samples in vectors.
    if (channels_ == 2) pick(src, 2, frames, tame_, o);
    else pick(src, channels_, frames, tame_, o);
}

namespace {
// The strongest channel, and the others whose energy and correlation with
// it say they carry a signal of their own. `cross(a, b)` for a < b.
template <typename Cross>
ChannelChoice decide(const std::vector<double>& energy, Cross cross) {
    const auto best = static_cast<size_t>(std::max_element(energy.begin(), energy.end()) - energy.begin());
    ChannelChoice choice;
    choice.channel = static_cast<int>(best) + 1;
    for (size_t c = 0; c < energy.size(); ++c) {
        if (c == best || !(energy[c] >= 0.01 * energy[best]) || energy[c] <= 0) continue;
        const double r = cross(std::min(best, c), std::max(best, c)) / std::sqrt(energy[best] * energy[c]);
        if (std::abs(r) < 0.5) choice.other_signals.push_back(static_cast<int>(c) + 1);
    }
    return choice;
}
}  // namespace

int strongest_channel(SoundReader& reader, const std::function<void(double)>& progress) {
    return choose_channel(reader, progress).channel;
}

ChannelChoice choose_channel(SoundReader& reader, const std::function<void(double)>& progress) {
    const int chans = reader.info().channels;
    if (chans == 1) return {};
    BandEnergy band(chans, reader.info().rate);
    const size_t frames = frames_per_read(chans);
    std::vector<float> block(frames * static_cast<size_t>(chans));
    const double total = static_cast<double>(std::max<int64_t>(1, reader.frames_hint()));
    while (const size_t got = reader.read(block.data(), frames)) {
        band.take(block.data(), got);
        if (progress) progress(std::min(1.0, static_cast<double>(reader.frames_read()) / total));
    }
    reader.rewind();
    return decide(band.energies(), [&](size_t a, size_t b) { return band.cross(a, b); });
}

int strongest_channel_sampled(SoundReader& reader, double part_seconds, double every_seconds,
                              const std::function<void(double)>& progress) {
    return choose_channel_sampled(reader, part_seconds, every_seconds, progress).channel;
}

ChannelChoice choose_channel_sampled(SoundReader& reader, double part_seconds, double every_seconds,
                                     const std::function<void(double)>& progress) {
    const int chans = reader.info().channels;
    if (chans == 1) return {};
    const auto n = static_cast<size_t>(chans);
    const double rate = reader.info().rate;
    const auto part = static_cast<int64_t>(part_seconds * rate), every = static_cast<int64_t>(every_seconds * rate);
    // A quarter of a part before it for the band filter to settle: its energy is not counted.
    const int64_t lead = part / 4, frames = reader.frames_hint();
    std::vector<double> total(n, 0.0), cross(n * n, 0.0);
    std::vector<float> block;
    auto read = [&](BandEnergy& band, int64_t count) {
        while (count > 0) {
            const auto want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(frames_per_read(chans))));
            block.resize(want * n);
            const size_t got = reader.read(block.data(), want);
            if (got == 0) return;
            band.take(block.data(), got);
            count -= static_cast<int64_t>(got);
        }
    };
    auto crosses = [&](const BandEnergy& band) {
        std::vector<double> x(n * n, 0.0);
        for (size_t a = 0; a < n; ++a)
            for (size_t b = a + 1; b < n; ++b) x[a * n + b] = band.cross(a, b);
        return x;
    };
    for (int64_t at = (every - part) / 2; at + part <= frames; at += every) {
        reader.seek(std::max<int64_t>(0, at - lead));
        BandEnergy band(chans, rate);
        read(band, std::min(lead, at));
        const std::vector<double> before = band.energies(), cross_before = crosses(band);
        read(band, part);
        const std::vector<double> after = band.energies(), cross_after = crosses(band);
        for (size_t c = 0; c < n; ++c) total[c] += after[c] - before[c];
        for (size_t i = 0; i < cross.size(); ++i) cross[i] += cross_after[i] - cross_before[i];
        if (progress) progress(std::min(1.0, static_cast<double>(at + part) / static_cast<double>(frames)));
    }
    reader.rewind();
    return decide(total, [&](size_t a, size_t b) { return cross[a * n + b]; });
}

}  // namespace tarnu::audio
