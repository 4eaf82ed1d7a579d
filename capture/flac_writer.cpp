/*
 * Converts float samples to 16-bit and hands them to libsndfile, which encodes into a descriptor
 * this class opened and keeps. Each write that succeeds advances the frame count and records the
 * file's length. A failed write closes the encoder, cuts the file to that recorded length and
 * stores a message, after which further writes are refused. Closing twice is harmless, so the
 * destructor can do it unconditionally.
 */
#include "capture/flac_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarnu::capture {

namespace {

constexpr float FULL = 32768.0f;

int16_t to_pcm16(float x) {
    const float v = std::nearbyint(x * FULL);
    // Clamped before the cast, since a float outside the int16_t range has no defined conversion:
    // 1.0 scales to 32768 and becomes 32767, while -1.0 fits exactly as -32768.
    return static_cast<int16_t>(std::clamp(v, -FULL, FULL - 1));
}

int64_t file_length(int fd) {
    struct stat st{};
    // The -1 tells fail() that no length is known, and it then leaves the file uncut.
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// What the system said, for a write that did not go through.
std::string write_problem(int err) {
    if (err == ENOSPC) return "the disk is full";
    if (err == EFBIG) return "the file has grown as large as this disk or system allows";
    if (err == EDQUOT) return "the disk quota is used up";
    if (err == EIO) return "the disk reported an input/output error";
    return err ? std::strerror(err) : "the file could not be written";
}

}  // namespace

float FlacWriter::as_stored(float x) { return static_cast<float>(to_pcm16(x)) / FULL; }

FlacWriter::FlacWriter(const std::string& path, double rate, int channels)
    : path_(path), channels_(channels), rate_(std::llround(rate)) {
    if (channels < 1 || channels > 8)
        throw std::runtime_error(path + ": FLAC holds 1 to 8 channels, not " + std::to_string(channels));
    // O_EXCL tests and creates in one step, so the unlink below can only remove a file made here.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        const int err = errno;
        if (err == EEXIST) throw std::runtime_error(path + ": already exists (a capture never writes over a file)");
        throw std::runtime_error(path + ": cannot be created (" + std::strerror(err) + ")");
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_);
    info.channels = channels;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // libsndfile leaves the descriptor open: a failed write cuts the file
    // back through it after libsndfile is done with it.
    snd_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!snd_) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd_);
        ::unlink(path.c_str());
        throw std::runtime_error(path + ": cannot be written as FLAC (" + why + ")");
    }
    whole_ = file_length(fd_);
}

FlacWriter::~FlacWriter() { close(); }

bool FlacWriter::write(std::span<const float> interleaved) {
    if (!snd_ || !failure_.empty()) return false;
    // The division drops an incomplete frame: 7 samples in 2 channels give 3 frames, 6 samples.
    const size_t frames = interleaved.size() / static_cast<size_t>(channels_);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels_));
    std::transform(interleaved.begin(), interleaved.begin() + static_cast<std::ptrdiff_t>(pcm.size()), pcm.begin(),
                   to_pcm16);
    // Cleared so that an older error is not blamed; if it stays 0, write_problem() falls back to
    // its general wording.
    errno = 0;
    const sf_count_t put = sf_writef_short(snd_, pcm.data(), static_cast<sf_count_t>(frames));
    const int err = errno;
    if (put != static_cast<sf_count_t>(frames) || sf_error(snd_) != SF_ERR_NO_ERROR) {
        fail(write_problem(err));
        return false;
    }
    frames_ += static_cast<int64_t>(frames);
    whole_ = file_length(fd_);
    sync_now_and_then();
    return true;
}

void FlacWriter::sync_now_and_then() {
    // At 44,100 Hz, writes of 11,025 frames sync on every fourth call.
    if (frames_ - synced_at_ < rate_) return;
    sf_write_sync(snd_);
    synced_at_ = frames_;
}

void FlacWriter::fail(const std::string& why) {
    // frames_ excludes the failed block, and the division rounds down: 100,000 frames at 44,100
    // read as 2 s.
    failure_ = path_ + ": the capture could not be written on after " +
               std::to_string(frames_ / std::max<int64_t>(1, rate_)) + " s (" + why +
               "); the file holds the capture up to there";
    // libsndfile is let go of before the cut, or its closing would write
    // into the file after it.
    sf_close(snd_);
    snd_ = nullptr;
    if (whole_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(whole_)) == 0) ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

bool FlacWriter::close() {
    if (!snd_) return failure_.empty();
    // Closing still writes to the file, so it must come before the fsync.
    const int shut = sf_close(snd_);
    snd_ = nullptr;
    const bool synced = ::fsync(fd_) == 0;
    // Saved before ::close, which may change errno.
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (shut != 0 || !synced) {
        failure_ = path_ + ": the end of the capture could not be written (" + write_problem(err) + ")";
        return false;
    }
    return true;
}

}  // namespace tarnu::capture
