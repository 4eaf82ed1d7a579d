// The samples of a section as a recording of its own on disk: the frames
// [from, to) of a recording copied into a WAV file of 32-bit floats, which
// holds any sample exactly, for the readings to pass over as often as they
// need; and the spool, which keeps the samples of a recording that arrives
// in blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct sf_private_tag;

namespace tarnu::archive {

// Returns why the recording could not be read to `to` (empty: it could):
// the frames before are copied. Throws audio::AudioError when `from_path`
// cannot be opened, std::runtime_error when `to_path` cannot be written.
// Integer samples are copied as 16- or 24-bit values, the fewest bits that
// hold them exactly (a sound input's spool, a WAV or FLAC of 8 to 24 bits:
// read as the recording itself is read, and in less room); any other as
// 32-bit floats.
std::string copy_frames(const std::string& from_path, int64_t from, int64_t to, const std::string& to_path);

// A WAV file written as the samples arrive, its header kept up to date
// whenever asked, so that a reader opened then sees every frame so far.
class Spool {
public:
    // `bits`: 16 (the samples are 16-bit values, as a sound input gives
    // them) or 32 (floats, exact for anything).
    Spool(const std::string& path, double rate, int channels, int bits);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    void write(std::span<const float> interleaved);
    void sync();   // the header and the frames so far on disk
    void close();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int channels_;
    sf_private_tag* file_ = nullptr;
};

}  // namespace tarnu::archive
