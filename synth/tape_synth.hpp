// The tape synthesiser: tape files in, a recording in the TI-99/4A cassette
// format out. The byte stream of a tape file is a leader of 768 zero bytes,
// a data mark (0xFF) and the record count twice, then for every 64-byte
// record two copies of: 8 zero bytes, the data mark, the 64 data bytes and
// their checksum (sum modulo 256). Bits go most significant first, coded as
// biphase mark: a level change at the start of every bit cell and, for a 1
// bit, a second one in the middle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnu::synth {

inline constexpr int RECORD_SIZE = 64;
inline constexpr int LEADER_BYTES = 768;

// The bytes of one tape file, with where each part lies, so that tests can
// damage a chosen byte.
struct TapeImage {
    std::vector<uint8_t> bytes;
    size_t header_offset = 0;                // offset of the header's data mark
    std::vector<size_t> copy_offsets;        // data mark of copy c of record r at [2 * r + c]
};

// `data` is cut into 64-byte records; a short last record is padded with zeros.
TapeImage tape_image(const std::vector<uint8_t>& data);
// Checksum of a record: the sum of its bytes modulo 256.
uint8_t checksum(const uint8_t* record);

enum class Shape {
    Canonical,  // a clean spike at every level change, decaying exponentially
    Square,     // the level itself, as the TI's cassette output drives it
};

struct SignalOptions {
    double bits_per_second = 1379.0;
    double sample_rate = 44100.0;
    Shape shape = Shape::Canonical;
    double peak = 90.0;             // peak deviation from the centre line
    double decay_samples = 4.0;     // time constant of the spike's decay
    bool keep_deviations = false;   // also keep the unrounded deviations (wider output)
};

// The canonical spike shaping: the square wave's level (-1 or +1) through a
// one-pole high-pass filter, scaled so that a level change gives a first
// sample of `peak`. Returns the deviation from the centre line.
class SpikeShaper {
public:
    explicit SpikeShaper(double peak = 90.0, double decay_samples = 4.0);
    double next(int level) {
        hp_ = a_ * (hp_ + level - prev_level_);
        prev_level_ = level;
        return scale_ * hp_;
    }
    // What next() multiplies by: the decay per sample, and the scale of the output.
    double decay() const { return a_; }
    double scale() const { return scale_; }

private:
    double a_;
    double scale_;
    double hp_ = 0;
    int prev_level_ = -1;
};

// Renders bytes as biphase-mark signal into 8-bit unsigned samples
// (128 = centre line), and silence between them.
class SignalWriter {
public:
    explicit SignalWriter(SignalOptions options = {});
    void add_silence(double seconds);
    void add_bytes(const std::vector<uint8_t>& bytes);
    void add_bits(const std::vector<bool>& bits);
    const std::vector<uint8_t>& samples() const { return samples_; }
    // The deviations from the centre line before rounding, when kept.
    const std::vector<float>& deviations() const { return deviations_; }
    // Sample index at which the most recent bit began.
    int64_t bit_start(size_t bit) const { return starts_[bit]; }
    size_t bits_written() const { return starts_.size(); }

private:
    void emit_until(int64_t sample_end);
    void toggle_at(double time);

    SignalOptions opt_;
    std::vector<uint8_t> samples_;
    std::vector<float> deviations_;
    std::vector<int64_t> starts_;
    double clock_ = 0;     // time in samples where the next bit begins
    int level_ = -1;       // the square wave's level, -1 or +1
    SpikeShaper shaper_;
    bool silent_ = false;
};

// A whole recording: half a second of silence, then each tape file followed
// by `gap_seconds` of silence (the converter skips 4 seconds after a save).
std::vector<uint8_t> recording(const std::vector<std::vector<uint8_t>>& files, SignalOptions options = {},
                               double gap_seconds = 5.0);
// The same from tape images (possibly damaged).
std::vector<uint8_t> recording_of_images(const std::vector<TapeImage>& images, SignalOptions options = {},
                                         double gap_seconds = 5.0);

}  // namespace tarnu::synth
