// A reading: one run of the signal chain over a recording with given
// settings, decoded by the converter, every block kept with its position
// and every decided bit with its margin. The arbiter (archive/arbiter/arbiter.hpp)
// decides the records from the blocks of all readings. The chain's stages
// of each kind below are audio/readings/reading_steps.hpp's.
//
//   fast      the threshold path with timing recovery and no cell
//             decisions: cheap, and enough for a clean tape;
//   careful   with the hum filter and the cell decisions, which weigh every
//             half-bit cell as a whole: slower, and reads more of a worn one;
//   filtered  the threshold path after the hum filter: what reads a tape
//             through a narrow, noisy band where the cell decisions fail;
//   band      the fast one with the slicer's threshold lower, for a signal
//             that rests at its levels played through a narrow band.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/readings/block_log.hpp"
#include "audio/chain/condition.hpp"
#include "audio/output/canonical_stream.hpp"
#include "wav/sample_source.hpp"

namespace tarnu {
class Presenter;
}

namespace tarnu::archive {

struct ReadingKind {
    std::string name;
    audio::ConditionOptions condition;
};

ReadingKind fast_reading();
ReadingKind careful_reading();
ReadingKind filtered_reading();
ReadingKind band_reading();

struct ReadingLog {
    std::string name;                // the reading's kind
    std::vector<RawTapeFile> files;  // in order of the recording
    int64_t samples = 0;             // canonical samples scanned
    bool stopped = false;            // asked to stop before the end
    std::string failure;             // the source failed half-way (why); what came before is kept
    int channels = 1, channel = 1;   // the recording's channels, the one read (from 1)
    std::vector<int> unread_signals; // other channels with a tape signal of their own (from 1)
    audio::ConditionStats figures;   // the chain's figures for the recording (level, duty, hysteresis)
    audio::SourceInfo source;        // what was read: format, rate, channels, repairs
    // Level changes of the canonical signal in each ACTIVITY_WINDOW samples
    // from the reading's start: where it saw tape signal.
    std::vector<uint16_t> activity;
};

// A tenth of a second.
inline constexpr int64_t ACTIVITY_WINDOW = 4410;
// A window of activity holds tape signal with at least half the level
// changes of a run of zero bits (1,379 a second, the fewest a tape signal
// has): hiss and other sound are squelched before the changes are counted.
inline constexpr uint16_t SIGNAL_CHANGES = 1379 / 2 / (44100 / ACTIVITY_WINDOW);

// What window `w` of a reading of the whole recording holds: tape signal
// where as many changes passed its squelch as SIGNAL_CHANGES, other sound
// where the squelch dropped as many, silence else.
enum class WindowSound { silence, signal, other };
WindowSound window_sound(const ReadingLog& log, size_t w);

// Moves a reading of a stretch onto the recording's timeline: every
// position `by` samples on.
void shift_positions(ReadingLog& log, int64_t by);

struct ReadingRun {
    // Called now and then with the samples done and the total expected; may be empty.
    std::function<void(int64_t done, int64_t total)> progress;
    const std::atomic<bool>* stop = nullptr;
    // When set, the converter keeps its status screen up to date on it (and
    // with `wave`, the graphics screen with the wave display), as tarnu does.
    Presenter* screen = nullptr;
    bool wave = false;
};

// The blocks the converter finds in canonical samples already at hand.
ReadingLog read_source(SampleSource& source, const std::string& name, const ReadingRun& run = {});

struct RecordingReading {
    std::string path;
    int channel = 0;   // 0: the strongest
    int threads = 1;
    // The share of the measuring done before the first sample (the pass
    // that chooses a channel); may be empty.
    std::function<void(double)> share;
    // Only this stretch (give the channel too); its blocks and bits carry
    // positions on the recording's timeline.
    std::optional<audio::Stretch> stretch;
    // The whole recording's figures from an earlier reading; without them
    // a stretch is measured on its own.
    std::optional<audio::ConditionStats> figures;
    // Called with the canonical samples as they are drawn; may be empty.
    std::function<void(std::span<const uint8_t>)> samples;
    // The rate an earlier reading read the recording at (0: found anew).
    double rate = 0;
};

// The figures of the first reading (of kind `first`) as a reading of `kind`
// would have measured them, where they carry over: the level always, the
// hysteresis for a signal that rests at its levels (that reading's own
// level hysteresis). For one that rests near the centre line the readings
// with the rest hysteresis measure it from the signal: nothing is handed on;
// nor to a reading without the first one's hum filter, whose level
// differs wherever there is hum.
std::optional<audio::ConditionStats> figures_for(const ReadingKind& kind, const ReadingKind& first,
                                                 const audio::ConditionStats& figures);

// The reading of a recording: its chain, then the converter. Throws
// audio::AudioError when the recording cannot be read, audio::Stopped when
// stopped while it is measured.
ReadingLog read_recording(const RecordingReading& what, const ReadingKind& kind, const ReadingRun& run = {});

}  // namespace tarnu::archive
