// Reading a tape recording in any form libsndfile reads (WAV of any depth,
// with extra chunks or the extensible header, FLAC, AIFF, ...), with the
// RIFF size faults of old tools repaired, or a TZX tape image played as a
// square wave, down to the one channel that carries the tape signal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnu::audio {

// A file that cannot be read as audio; what() gives the reason only.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a recording is, as read from its header, and what was repaired.
struct SourceInfo {
    double rate = 0;                  // the rate the samples are read at
    // The rate the file's header gives, when the recording is read at
    // another: the one its leader's bits show (audio/input/leader_rate.hpp).
    // 0: read at the header's.
    double rate_field = 0;
    int channels = 0;
    int channel = 0;                  // 1-based channel taken
    std::vector<int> other_signals;   // channels with a tape signal of their own, not taken (when chosen by signal)
    std::string format;               // e.g. "WAV, 16-bit PCM"
    std::vector<std::string> repairs;
    // Worth saying wherever the recording is reported: what of the file is
    // left unread, a rate field that lies, one sentence each.
    std::vector<std::string> notes;
};

struct Recording : SourceInfo {
    std::vector<float> samples;       // that channel, full scale = 1
};

// The sample rates a tape recording can have: below 4,000 samples per
// second the tape signal (up to about 3 kHz) cannot be in it, above a
// million no sound card records; a header that says otherwise is damaged.
inline constexpr double MIN_RATE = 4000;
inline constexpr double MAX_RATE = 1000000;

// An open recording, read in blocks of frames from start to end, as often
// as needed. Nothing it holds grows with the recording or a header field.
class SoundReader {
public:
    // Opens and checks the file; throws AudioError.
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // channel is 0 here: the reader gives all channels.
    const SourceInfo& info() const { return info_; }
    // Frames per channel the header announces: a hint, which may be wrong
    // or absent (0).
    int64_t frames_hint() const { return frames_hint_; }
    // Reads up to `max_frames` frames, interleaved, into `out`; returns the
    // number read, 0 at the end. Throws AudioError on a read error.
    size_t read(float* out, size_t max_frames);
    // Back to the first frame.
    void rewind();
    // To frame `frame` (past the end: at the end), reading up to it where
    // the file cannot seek.
    void seek(int64_t frame);
    int64_t frames_read() const { return frames_read_; }
    // Whether every sample read lies within full scale (8-, 16- and 24-bit
    // PCM, scaled here), so that none needs taming.
    bool within_full_scale() const;
    // The bits of its samples when they are integers (8, 16, 24: any
    // container's PCM), 0 for floats and for decoded forms (MP3, Ogg, TZX):
    // what holds every sample of it exactly.
    int pcm_bits() const { return pcm_bits_; }

    // The rate a TZX tape image is played at: the converter's own.
    static constexpr uint32_t TZX_RATE = 44100;

private:
    bool open_tzx();
    struct File;
    std::unique_ptr<File> file_;
    SourceInfo info_;
    int64_t frames_hint_ = 0;
    int64_t frames_read_ = 0;
    int pcm_bits_ = 0;
};

// `channel` 0 picks the channel with the strongest signal in the tape band
// (about 300 Hz to 3 kHz). `progress` (may be empty) is called with the
// fraction read.
Recording read_recording(const std::string& path, int channel = 0,
                         const std::function<void(double)>& progress = {});

// True when the file is already what the converter reads: the canonical
// 44-byte header, 8-bit unsigned mono PCM at 44,100 samples per second.
bool is_canonical_wav(const std::string& path);

}  // namespace tarnu::audio
