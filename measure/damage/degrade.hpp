// Synthetic tapes and the damage real ones suffer, for measuring the signal
// conditioning and for the tests: noise, level, DC, polarity, speed, wow,
// level dips, a cassette's band limits. Signals are full scale 1 at 44,100
// samples per second unless a rate is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synth/tape_synth.hpp"

struct sf_private_tag;

namespace tarnu::kit::degrade {

enum class Kind {
    Square,  // the TI's own square wave
    Spikes,  // a direct recording: a spike at every level change, halving every 2 samples
    Sine,    // a half sine for every run of one level, as sine-shaped encoders write
};

// A recording of the given tape files (0.5 s of silence first, `gap`
// seconds after each) with peak deviation `peak` (8-bit units of 128).
std::vector<float> tape(const std::vector<std::vector<uint8_t>>& files, Kind kind, double rate = 44100.0,
                        double peak = 90.0, double gap = 5.0);
// The same from tape images (possibly damaged); `bit_starts`, when given,
// gets the sample at which each bit of the images begins, in order.
std::vector<float> tape_of_images(const std::vector<synth::TapeImage>& images, Kind kind, double rate = 44100.0,
                                  double peak = 90.0, double gap = 5.0, std::vector<int64_t>* bit_starts = nullptr);

// White Gaussian noise at `snr_db` below the signal's power (measured over
// the span where the signal is not silent).
void add_noise(std::vector<float>& x, double snr_db, uint32_t seed = 1);
void scale(std::vector<float>& x, double gain);
void offset(std::vector<float>& x, double dc);
// Played `factor` times as fast (1.03: 3 % fast, the bits 3 % shorter).
std::vector<float> speed(const std::vector<float>& x, double factor);
// Speed wobbling by +-depth (0.015 for 1.5 %) at `hz` cycles per second.
std::vector<float> wow(const std::vector<float>& x, double depth, double hz, double rate = 44100.0);
// The level sinking to `floor` (0.3) for `hold_ms`, every `period_ms`, with
// raised-cosine slopes of `slope_ms`.
void dips(std::vector<float>& x, double floor, double hold_ms, double period_ms, double slope_ms = 5.0,
          double rate = 44100.0);
// A cassette deck's band: second-order high-pass and low-pass, run forwards
// only as in a real machine (their phase shifts stay in).
void band_limit(std::vector<float>& x, double low_hz, double high_hz, double rate = 44100.0);
// An older deck's band and a head out of azimuth: measure/damage/head_faults.hpp.
// Mains hum: the harmonics of `mains_hz` up to `top_hz`, the k-th at 1/k of
// the first's amplitude, in random phases, together `level_db` below the
// signal's power (measured as for the noise).
void hum(std::vector<float>& x, double mains_hz, double level_db, double top_hz = 300.0, uint32_t seed = 1,
         double rate = 44100.0);

// 8-bit unsigned samples of a signal, 128 = 0, full scale 1 = 128.
std::vector<uint8_t> to_u8(const std::vector<float>& x);
// A WAV file of 16-bit stereo: `left` and `right` (equal length or padded),
// with a LIST/INFO chunk before the data chunk.
std::vector<uint8_t> wav16_stereo_with_list(const std::vector<float>& left, const std::vector<float>& right,
                                            uint32_t rate);

// A new sound file of the libsndfile `format`; null when it cannot be made.
struct SoundFileCloser {
    void operator()(sf_private_tag* s) const;
};
std::unique_ptr<sf_private_tag, SoundFileCloser> create_sound(const std::string& path, int rate, int channels, int format);

// A long recording written straight to `path` without holding it: a worn
// tape of 20-record files (band-limited, noisy) repeated to `seconds`, at
// `rate`, in the libsndfile `format`, with `channels` channels (the tape
// on the last one, a little hiss on the others). False when it cannot be
// written.
bool write_long_recording(const std::string& path, double seconds, int rate, int channels, int format);

}  // namespace tarnu::kit::degrade
