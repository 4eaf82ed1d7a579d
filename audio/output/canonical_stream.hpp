// The canonical tape signal of a recording, pulled in blocks: what
// `tarnu-kit prepare` writes to a file and what the archive engine feeds
// the converter with, without the whole recording ever being in memory.
//
//   CanonicalStream s(path);              // opens, checks, first quick pass
//   uint8_t block[65536];
//   while (size_t n = s.read(block, sizeof block)) feed(block, n);
//   s.stats();                            // what the conditioning did
//
// The samples are those of the canonical recording: 8-bit unsigned, 128 the
// centre line, 44,100 per second, exactly the bytes `prepare` writes after
// the 44-byte header. Memory stays bounded whatever the recording's length.
// Errors (a file that cannot be read as audio, a rate no tape recording has,
// a read error half-way) are thrown as AudioError, whose what() gives the
// reason without the file's name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/input/audio_input.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/stopped.hpp"

namespace tarnu::audio {

// A stretch of the recording, [from, to) in canonical samples (44,100 per
// second from the recording's first sample); to < 0: to the end.
struct Stretch {
    int64_t from = 0;
    int64_t to = -1;
};

struct PrepareOptions {
    int channel = 0;               // 1-based; 0 picks the one with the strongest tape signal
    ConditionOptions condition;
    // Called now and then with the share of the work done (0..1); may be empty.
    std::function<void(double)> progress;
    // When set and true, the work stops at the next block: the constructor
    // or read() throws Stopped.
    const std::atomic<bool>* stop = nullptr;
    // Threads the work may use, the calling one included (up to 3 are
    // used). With 2, the reading and filtering run on a thread of their own
    // beside the rest; with 3, the stages from the local level to the cell
    // decisions on another, and read() only draws. The samples are the same
    // for any number.
    int threads = 1;
    // Only this stretch: the reading starts a lead-in early (STRETCH_LEAD)
    // for its filters and its clock to settle, and read() gives the
    // canonical samples from `from` on, in the recording's own timeline
    // (to the nearest sample at other rates than 44,100). Give the channel
    // too, or the whole recording is read to choose it.
    std::optional<Stretch> stretch;
    // The whole-recording figures (level, hysteresis) as an earlier reading
    // measured them (CanonicalStream::stats()); without them a stretch is
    // measured on its own.
    std::optional<ConditionStats> figures;
    // The rate to read the recording at, as an earlier reading of it found
    // it (SourceInfo::rate); 0: the header's, unless the recording's first
    // leader shows another (audio/input/leader_rate.hpp).
    double rate = 0;
    // Whether the caller of read() has work of its own for every sample
    // (decoding them): then, with three threads and the fast reading, the
    // drawing runs beside it. One that only writes them out (prepare_file)
    // is faster drawing them itself.
    bool busy_reader = true;
};

// The lead-in before a stretch, in canonical samples: half a second, some
// 700 bits, for the filters (milliseconds) and for the bit clock of the
// timing recovery and the cell decisions to settle.
inline constexpr int64_t STRETCH_LEAD = 22050;

class CanonicalStream {
public:
    // Opens the recording, checks it and makes the quick first pass that
    // measures the whole-recording figures; throws AudioError.
    explicit CanonicalStream(const std::string& path, const PrepareOptions& options = {});
    ~CanonicalStream();
    CanonicalStream(CanonicalStream&&) noexcept;
    CanonicalStream& operator=(CanonicalStream&&) noexcept;

    // Copies the next canonical samples, at most `max`, to `out` and returns
    // how many; 0 only once the signal has ended. Throws AudioError.
    size_t read(uint8_t* out, size_t max);
    bool at_end() const;
    // Samples given out so far by read().
    int64_t samples_read() const;
    // The canonical sample of the recording that read() gave first: the
    // stretch's start, else 0.
    int64_t first_sample() const;
    // The number of samples the stream will give: an estimate from the
    // header until the end, then exact.
    int64_t samples_expected() const;

    // What was read: format, rate, channels, the channel taken, repairs.
    const SourceInfo& source() const;
    // What the conditioning found and did; the counts are complete once
    // read() has returned 0.
    const ConditionStats& stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole canonical signal in memory, for small recordings and tests.
struct PreparedSamples {
    SourceInfo source;
    ConditionStats stats;
    std::vector<uint8_t> samples;
};
PreparedSamples prepare(const std::string& path, const PrepareOptions& options = {});

}  // namespace tarnu::audio
