// The one channel of a recording that carries the tape signal: frames of
// all channels in, that channel's samples out. Samples that are not finite
// numbers (a damaged float recording) become silence, and magnitudes are
// held below 1,000 times full scale so that no sum overflows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "audio/input/audio_input.hpp"
#include "audio/chain/stage.hpp"

namespace tarnu::audio {

// Frames read at a time: 8,192, fewer for many channels, so that a block
// stays within 64 K samples whatever the header says.
inline constexpr size_t READ_FRAMES = 8192;
inline size_t frames_per_read(int channels) {
    return std::max<size_t>(64, std::min<size_t>(READ_FRAMES, 65536 / static_cast<size_t>(std::max(1, channels))));
}

// A sample as the chain takes it: not a finite number, silence; beyond
// 1,000 times full scale, held there.
// Written without branches, so that a loop of it runs in vectors.
inline float tamed(float v) {
    constexpr float LIMIT = 1000.0f;
    const float held = std::clamp(v, -LIMIT, LIMIT);  // a NaN stays one
    return v == v ? held : 0.0f;
}

inline void tame_in_place(std::span<float> x) {
    for (float& v : x) v = tamed(v);
}

class ChannelPick : public Stage {
public:
    // `channel` from 1; `tame`: false when every sample is known to be
    // within full scale already.
    ChannelPick(int channels, int channel, bool tame = true)
        : channels_(static_cast<size_t>(channels)), channel_(static_cast<size_t>(channel - 1)), tame_(tame) {}
    // `in`: whole frames, interleaved.
    void flow(std::span<const float> in, std::vector<float>& out) override;

private:
    size_t channels_, channel_;
    bool tame_;
};

// The channel (from 1) with the most energy in the tape band (about 300 Hz
// to 3 kHz), by a pass over the whole recording; the reader is left at its
// start. `progress` (may be empty) gets the share read.
int strongest_channel(SoundReader& reader, const std::function<void(double)>& progress = {});
// The same over parts of the recording: `part_seconds` in every
// `every_seconds`, as the fast reading measures a long recording.
int strongest_channel_sampled(SoundReader& reader, double part_seconds, double every_seconds,
                              const std::function<void(double)>& progress = {});

// The same, with the other channels that carry a tape signal of their own
// (another program, not the same one twice): at least a hundredth of the
// chosen channel's energy in the band, where hiss and hum stay far below,
// and correlated with it by less than a half, where one signal recorded
// twice (even with a small time shift or opposite polarity) stays above.
struct ChannelChoice {
    int channel = 1;
    std::vector<int> other_signals;  // from 1
};
ChannelChoice choose_channel(SoundReader& reader, const std::function<void(double)>& progress = {});
// The same over parts of the recording, as strongest_channel_sampled.
ChannelChoice choose_channel_sampled(SoundReader& reader, double part_seconds, double every_seconds,
                                     const std::function<void(double)>& progress = {});

}  // namespace tarnu::audio
