// A lossless FLAC stream of 16-bit samples, encoded as they come: a
// recording made from the sound input is offered for download in FLAC
// without the whole of it ever being held as samples.
//
// Each block of 4096 frames becomes one frame of the stream, each channel
// of it coded as a constant, with one of the fixed predictors (orders 0 to
// 4, Rice-coded residual in partitions), or verbatim, whichever is
// shortest. The stream begins with header(), which is complete once
// finish() has been called: the frames can be kept as they come and the
// header put before them at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "flac/md5.hpp"

namespace tarnu::flac {

class Encoder {
public:
    static constexpr int BLOCK = 4096;
    static constexpr size_t HEADER_BYTES = 42;  // "fLaC" and the stream's information block
    // Throws std::invalid_argument unless 1 to 8 channels and a rate of 1
    // to 655,350 frames a second.
    Encoder(int rate, int channels);
    // The next frames, interleaved (a whole number of them); the frames
    // of the stream they complete are appended to `out`.
    void push(std::span<const int16_t> interleaved, std::vector<uint8_t>& out);
    // The frames still held, as the stream's last (shorter) frame.
    void finish(std::vector<uint8_t>& out);
    // "fLaC" and the stream's information: its length, frame sizes and
    // MD5 are zero (unknown) until finish().
    std::vector<uint8_t> header() const;
    uint64_t frames() const { return frames_; }

private:
    void encode_block(std::vector<uint8_t>& out);
    void add_to_md5(std::span<const int16_t> samples);
    int rate_, channels_;
    std::vector<int16_t> pending_;  // interleaved frames of the block being filled
    uint64_t frames_ = 0;           // frames encoded so far
    uint32_t block_number_ = 0;
    uint32_t min_frame_bytes_ = 0, max_frame_bytes_ = 0;
    Md5 md5_;
    bool finished_ = false;
    std::array<uint8_t, 16> digest_{};
};

}  // namespace tarnu::flac
