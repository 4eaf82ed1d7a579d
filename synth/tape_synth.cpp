#include "synth/tape_synth.hpp"

#include <algorithm>
#include <cmath>

namespace tarnu::synth {

uint8_t checksum(const uint8_t* record) {
    unsigned sum = 0;
    for (int i = 0; i < RECORD_SIZE; ++i) sum += record[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

TapeImage tape_image(const std::vector<uint8_t>& data) {
    const size_t records = (data.size() + RECORD_SIZE - 1) / RECORD_SIZE;
    TapeImage img;
    auto& b = img.bytes;
    b.assign(LEADER_BYTES, 0x00);
    img.header_offset = b.size();
    b.push_back(0xFF);
    b.push_back(static_cast<uint8_t>(records));
    b.push_back(static_cast<uint8_t>(records));
    for (size_t r = 0; r < records; ++r) {
        uint8_t rec[RECORD_SIZE] = {};
        for (size_t i = 0; i < RECORD_SIZE && r * RECORD_SIZE + i < data.size(); ++i) rec[i] = data[r * RECORD_SIZE + i];
        for (int copy = 0; copy < 2; ++copy) {
            b.insert(b.end(), 8, 0x00);
            img.copy_offsets.push_back(b.size());
            b.push_back(0xFF);
            b.insert(b.end(), rec, rec + RECORD_SIZE);
            b.push_back(checksum(rec));
        }
    }
    return img;
}

SpikeShaper::SpikeShaper(double peak, double decay_samples)
    : a_(std::exp(-1.0 / decay_samples)),
      // A level change of 2 gives a first sample of 2a; scale that to the peak.
      scale_(peak / (2.0 * a_)) {}

SignalWriter::SignalWriter(SignalOptions options) : opt_(options), shaper_(options.peak, options.decay_samples) {}

void SignalWriter::emit_until(int64_t end) {
    while (static_cast<int64_t>(samples_.size()) < end) {
        double v;
        if (opt_.shape == Shape::Square) {
            v = silent_ ? 128.0 : 128.0 + opt_.peak * level_;
        } else {
            v = 128.0 + shaper_.next(level_);
        }
        if (opt_.keep_deviations) deviations_.push_back(static_cast<float>(v - 128.0));
        samples_.push_back(static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)));
    }
}

void SignalWriter::toggle_at(double time) {
    emit_until(static_cast<int64_t>(std::nearbyint(time)));
    level_ = -level_;
}

void SignalWriter::add_bits(const std::vector<bool>& bits) {
    const double per_bit = opt_.sample_rate / opt_.bits_per_second;
    for (bool bit : bits) {
        starts_.push_back(static_cast<int64_t>(std::nearbyint(clock_)));
        toggle_at(clock_);
        if (bit) toggle_at(clock_ + per_bit / 2);
        clock_ += per_bit;
    }
    emit_until(static_cast<int64_t>(std::nearbyint(clock_)));
}

void SignalWriter::add_bytes(const std::vector<uint8_t>& bytes) {
    std::vector<bool> bits;
    bits.reserve(bytes.size() * 8);
    for (uint8_t byte : bytes)
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
    add_bits(bits);
}

void SignalWriter::add_silence(double seconds) {
    clock_ = std::nearbyint(clock_ + seconds * opt_.sample_rate);
    silent_ = true;
    emit_until(static_cast<int64_t>(clock_));
    silent_ = false;
    // The level stays where the last bit left it, as a real recorder's does.
}

std::vector<uint8_t> recording_of_images(const std::vector<TapeImage>& images, SignalOptions options,
                                         double gap_seconds) {
    SignalWriter w(options);
    w.add_silence(0.5);
    for (const auto& img : images) {
        w.add_bytes(img.bytes);
        w.add_silence(gap_seconds);
    }
    return w.samples();
}

std::vector<uint8_t> recording(const std::vector<std::vector<uint8_t>>& files, SignalOptions options,
                               double gap_seconds) {
    std::vector<TapeImage> images;
    for (const auto& f : files) images.push_back(tape_image(f));
    return recording_of_images(images, options, gap_seconds);
}

}  // namespace tarnu::synth
