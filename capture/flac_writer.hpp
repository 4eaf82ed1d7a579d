// The raw capture, written as FLAC as it comes in: 16-bit, lossless.
//
// The file is readable at every moment, not only once closed. libFLAC's
// encoder (through libsndfile) writes its header first, with the length
// left unknown (0, which FLAC allows), and then each frame of 4,096 frames
// (about 0.1 s) as soon as it is full, straight into the file: a capture
// ended by a crash or a kill keeps everything but its last tenth of a
// second, and a reader reads on to the last whole frame. Closing writes the
// length and the checksum into the header. The file is also handed to the
// disk every second of sound, so that a machine that goes down keeps it too.
//
// 16 bits: a sound card's line input gives 16 of them, and a cassette's
// signal stands some 60 dB above its hiss at best, far inside the 96 dB
// that 16 bits hold; 24 would add only hiss to the file.
//
// A write that fails (the disk full, the file too large for it) ends the
// writing: failure() says why in plain words, the file is cut back to its
// last whole frame so that it stays readable, and nothing more is written.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <span>
#include <string>

namespace tarnu::capture {

class FlacWriter {
public:
    // Creates `path`, which must not exist yet (a capture never overwrites
    // a recording). Throws std::runtime_error saying what is wrong.
    FlacWriter(const std::string& path, double rate, int channels);
    ~FlacWriter();
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // Appends frames (interleaved, full scale 1; beyond it, clipped; whole
    // frames only, a sample left over is not written); false once the
    // writing has failed.
    bool write(std::span<const float> interleaved);
    // Finishes the file (its length and checksum into the header); false
    // when the writing failed, now or before.
    bool close();
    std::string failure() const { return failure_; }

    const std::string& path() const { return path_; }
    int64_t frames() const { return frames_; }
    // A sample as the file keeps it, full scale 1: what a reader of the file
    // gets back for `x`.
    static float as_stored(float x);

private:
    void fail(const std::string& why);
    void sync_now_and_then();

    std::string path_;
    int channels_;
    int64_t rate_;
    int fd_ = -1;
    SNDFILE* snd_ = nullptr;
    int64_t frames_ = 0;
    int64_t synced_at_ = 0;
    // The file's length after the last write that went through whole:
    // where a failed write leaves it cut.
    int64_t whole_ = 0;
    std::string failure_;
};

}  // namespace tarnu::capture
