#include "capture/file_input.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tarnu::capture {

namespace {
// A sound card hands over its samples every few milliseconds; 10 ms of the
// recording a block keeps the pace as even as that.
constexpr double BLOCK_SECONDS = 0.01;
// The longest sleep between two looks at stop().
constexpr auto STOP_LOOK = std::chrono::milliseconds(10);
}  // namespace

FileInput::FileInput(const std::string& path, double speed)
    : path_(path), reader_(path), speed_(std::max(0.0, speed)),
      block_(static_cast<size_t>(std::max(1.0, std::round(reader_.info().rate * BLOCK_SECONDS)))),
      buffer_(block_ * static_cast<size_t>(reader_.info().channels)) {}

InputFormat FileInput::format() const { return {reader_.info().rate, reader_.info().channels}; }

bool FileInput::wait_until_due(int64_t frames) {
    if (speed_ <= 0) return !stop_;
    const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(frames) / (reader_.info().rate * speed_)));
    for (;;) {
        if (stop_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, STOP_LOOK));
    }
}

bool FileInput::read(std::vector<float>& out) {
    if (ended_ || stop_) return false;
    if (!started_) {
        start_ = std::chrono::steady_clock::now();
        started_ = true;
    }
    size_t got = 0;
    try {
        got = reader_.read(buffer_.data(), block_);
    } catch (const audio::AudioError& e) {
        failure_ = path_ + ": " + e.what();
    }
    if (got == 0) {
        ended_ = true;
        return false;
    }
    // A block is handed over once the tape would have played it whole.
    if (!wait_until_due(reader_.frames_read())) return false;
    const auto samples = static_cast<std::ptrdiff_t>(got * static_cast<size_t>(reader_.info().channels));
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + samples);
    return true;
}

}  // namespace tarnu::capture
