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
    const std::vector<double> energy = band.energies();
    const auto best = static_cast<size_t>(std::max_element(energy.begin(), energy.end()) - energy.begin());
    ChannelChoice choice;
    choice.channel = static_cast<int>(best) + 1;
    for (size_t c = 0; c < energy.size(); ++c) {
        if (c == best || !(energy[c] >= 0.01 * energy[best]) || energy[c] <= 0) continue;
        const double r = band.cross(best, c) / std::sqrt(energy[best] * energy[c]);
        if (std::abs(r) < 0.5) choice.other_signals.push_back(static_cast<int>(c) + 1);
    }
    return choice;
}

}  // namespace tarnu::audio
