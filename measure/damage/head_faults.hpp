// The faults of a cassette's playback that change the signal's shape and
// phase rather than its level: a misaligned head ("azimuth"), a deck's
// simple band limits, dropouts that hit both copies of a record in
// different places, and dropouts in one copy of every record, the other
// left whole. Signals are full scale 1 at 44,100 samples per second.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/tape_synth.hpp"

namespace tarnu::kit::degrade {

// A head turned against the track: the flux averaged over the gap's width
// (a boxcar of `boxcar` samples, 9 = 0.2 ms), a second-order Butterworth
// low-pass at `lowpass_hz` run forwards, and the phase turned by an angle
// that grows linearly with frequency from 0 at 500 Hz to 90 degrees at
// 1.5 kHz and stays there above (done on the spectrum of the whole signal:
// the positive frequencies turned back by the angle, the negative forward,
// so the result stays real). Scaled back so that its 99.5th percentile of
// |x| is the input's.
std::vector<float> azimuth(const std::vector<float>& x, int boxcar = 9, double lowpass_hz = 2000.0,
                           double rate = 44100.0);

// The band of a plain cassette deck: a one-pole high-pass, then two one-pole
// low-passes, forwards as in the machine.
void one_pole_band(std::vector<float>& x, double low_hz, double high_hz, double rate = 44100.0);

// Where a record's two copies stand in a recording: the first sample of
// data byte `byte` of copy 1 and of copy 2.
struct CopyPlace {
    int64_t first = 0;
    int64_t second = 0;
};

// Silence (0) of `ms` milliseconds from each of the places given.
void dual_dropouts(std::vector<float>& x, const std::vector<CopyPlace>& places, double ms = 3.0,
                   double rate = 44100.0);

// Every third record of the images (the first, the fourth, ...): copy 1 at
// data byte `first_byte`, copy 2 at data byte `second_byte`, from the bit
// starts that tape_of_images gave for the images in order.
std::vector<CopyPlace> every_third_record(const std::vector<synth::TapeImage>& images,
                                          const std::vector<int64_t>& bit_starts, int first_byte = 16,
                                          int second_byte = 48);

// The same for a recording whose blocks are not known beforehand: where the
// fast reading of `x` finds every block of every tape file (record blocks of
// a file in pairs). Empty when a file's blocks do not come in pairs.
std::vector<CopyPlace> every_third_record_found(const std::vector<float>& x, int first_byte = 16,
                                                int second_byte = 48);
// Every record's place found so, in order of the recording (all tape files).
std::vector<CopyPlace> record_places_found(const std::vector<float>& x, int first_byte = 16, int second_byte = 48);

// A dropout in one copy of a record, the other copy left whole.
struct CopyDropout {
    int copy = 0;       // 0 the first, 1 the second
    double byte = 0;    // the data byte it begins at: 0 to 62, so that it ends inside the copy
    double depth = 0;   // the level left in it (0: nothing)
    int64_t at = 0;     // its first sample
};

// One dropout of `ms` milliseconds (with slopes of half a millisecond) in
// one copy of every record, at the places where data bytes 0 and 64 of the
// copies stand (record_places_found), the copy, byte and depth of each drawn
// from `seed`: mostly the signal gone, one in four with up to a fifth left.
// Returns them in order of the records.
std::vector<CopyDropout> one_copy_dropouts(std::vector<float>& x, const std::vector<CopyPlace>& byte0,
                                           const std::vector<CopyPlace>& byte64, uint32_t seed, double ms = 20.0,
                                           double rate = 44100.0);

}  // namespace tarnu::kit::degrade
