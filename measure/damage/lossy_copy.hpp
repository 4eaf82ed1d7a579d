// The lossy copies recordings are passed around as, made in memory with
// libsndfile: a recording encoded and decoded again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnu::kit::degrade {

enum class Codec {
    VorbisLowest,  // Ogg Vorbis at its lowest quality
    Mp3At96k,      // MP3 at a constant 96 kbit/s
    Mp3At32k,      // MP3 at a constant 32 kbit/s, the lowest MPEG-1 rate
};

// The bit rate of an MP3 codec in kbit/s; 0 for the others.
int mp3_kbits(Codec codec);

const char* codec_name(Codec codec);
// Whether the installed libsndfile can write `codec`.
bool can_write(Codec codec);
// `x` (mono, `rate`, full scale 1) encoded with `codec`; throws
// std::runtime_error when libsndfile cannot write it.
std::vector<uint8_t> encode(const std::vector<float>& x, Codec codec, double rate = 44100.0);
// The encoded bytes decoded again at `rate` (resampled when the encoder
// chose a lower rate of its own), cut or padded to `length` samples.
std::vector<float> decode(const std::vector<uint8_t>& bytes, size_t length, double rate = 44100.0);
// Both: the copy as a listener gets it.
std::vector<float> round_trip(const std::vector<float>& x, Codec codec, double rate = 44100.0);

}  // namespace tarnu::kit::degrade
