// The stream: "fLaC", the stream's information block, then one frame a
// block: its header (fixed block size, the rate and depth of the stream
// information, independent channels, the block's number), a subframe a
// channel, and the frame's CRC-16.
#include "flac/flac_encoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "flac/bit_writer.hpp"
#include "flac/crc.hpp"
#include "flac/subframe.hpp"

namespace tarnu::flac {
namespace {

constexpr int BITS = 16;

// The block's number as FLAC writes it: UTF-8's coding of a 31-bit value.
void put_number(uint32_t v, BitWriter& w) {
    if (v < 0x80) {
        w.put(v, 8);
        return;
    }
    int extra = 1;
    while (extra < 5 && v >= (uint32_t{1} << (5 * extra + 6))) ++extra;
    const unsigned lead = (0xff00u >> (extra + 1)) & 0xffu;  // extra + 1 ones, then a zero
    w.put(lead | (v >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; --i) w.put(0x80u | ((v >> (6 * i)) & 0x3fu), 8);
}

}  // namespace

Encoder::Encoder(int rate, int channels) : rate_(rate), channels_(channels) {
    if (channels < 1 || channels > 8)
        throw std::invalid_argument("FLAC holds 1 to 8 channels, not " + std::to_string(channels));
    if (rate < 1 || rate > 655350)
        throw std::invalid_argument("FLAC holds rates of 1 to 655,350 frames a second, not " + std::to_string(rate));
    pending_.reserve(static_cast<size_t>(BLOCK * channels));
}

void Encoder::push(std::span<const int16_t> interleaved, std::vector<uint8_t>& out) {
    if (interleaved.size() % static_cast<size_t>(channels_) != 0)
        throw std::invalid_argument("samples for part of a frame");
    add_to_md5(interleaved);
    const size_t block = static_cast<size_t>(BLOCK * channels_);
    while (!interleaved.empty()) {
        const size_t take = std::min(interleaved.size(), block - pending_.size());
        pending_.insert(pending_.end(), interleaved.begin(), interleaved.begin() + static_cast<std::ptrdiff_t>(take));
        interleaved = interleaved.subspan(take);
        if (pending_.size() == block) encode_block(out);
    }
}

// The MD5 is of the samples as little-endian bytes, whatever the machine's order.
void Encoder::add_to_md5(std::span<const int16_t> samples) {
    uint8_t bytes[512];
    while (!samples.empty()) {
        const size_t n = std::min(samples.size(), sizeof bytes / 2);
        for (size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xff);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        md5_.add(bytes, 2 * n);
        samples = samples.subspan(n);
    }
}

void Encoder::finish(std::vector<uint8_t>& out) {
    if (!pending_.empty()) encode_block(out);
    digest_ = md5_.finish();
    finished_ = true;
}

void Encoder::encode_block(std::vector<uint8_t>& out) {
    const size_t start = out.size();
    const size_t n = pending_.size() / static_cast<size_t>(channels_);
    BitWriter w(out);
    w.put(0b11111111111110, 14);  // sync
    w.put(0, 1);
    w.put(0, 1);                   // fixed block size
    w.put(0b0111, 4);              // block size - 1 follows in 16 bits
    w.put(0b0000, 4);              // the rate of the stream information
    w.put(static_cast<uint64_t>(channels_ - 1), 4);  // independent channels
    w.put(0b100, 3);               // 16 bits a sample
    w.put(0, 1);
    put_number(block_number_++, w);
    w.put(n - 1, 16);
    out.push_back(crc8(out.data() + start, out.size() - start));
    std::vector<int32_t> x(n);
    for (int c = 0; c < channels_; ++c) {
        for (size_t i = 0; i < n; ++i) x[i] = pending_[i * static_cast<size_t>(channels_) + static_cast<size_t>(c)];
        write_subframe(x, BITS, w);
    }
    w.align();
    const uint16_t crc = crc16(out.data() + start, out.size() - start);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc & 0xff));
    const auto bytes = static_cast<uint32_t>(out.size() - start);
    min_frame_bytes_ = min_frame_bytes_ == 0 ? bytes : std::min(min_frame_bytes_, bytes);
    max_frame_bytes_ = std::max(max_frame_bytes_, bytes);
    frames_ += n;
    pending_.clear();
}

std::vector<uint8_t> Encoder::header() const {
    std::vector<uint8_t> h = {'f', 'L', 'a', 'C'};
    BitWriter w(h);
    w.put(1, 1);  // the last (and only) block of information
    w.put(0, 7);  // STREAMINFO
    w.put(34, 24);
    w.put(BLOCK, 16);
    w.put(BLOCK, 16);
    w.put(finished_ ? min_frame_bytes_ : 0, 24);  // 0: not known
    w.put(finished_ ? max_frame_bytes_ : 0, 24);
    w.put(static_cast<uint64_t>(rate_), 20);
    w.put(static_cast<uint64_t>(channels_ - 1), 3);
    w.put(BITS - 1, 5);
    w.put(finished_ ? frames_ : 0, 36);
    for (uint8_t b : finished_ ? digest_ : std::array<uint8_t, 16>{}) w.put(b, 8);
    return h;
}

}  // namespace tarnu::flac
