// The engine on a recording that grows: samples arrive in blocks of any
// size (a sound input as the tape plays, or a file read on), and every
// stretch of the recording that is complete is converted and handed on at
// once, while more samples arrive.
//
// The recording is cut into sections where one tape file has certainly
// ended: before the leader of the next one, or in a silence after a tape
// file whose records the first reading finds all there. Each section is
// converted as convert converts a recording (its readings, the arbiter, its
// map), from the samples kept on disk, on a thread of its own. The cuts
// depend on the samples alone, never on how they were split into blocks,
// and convert runs the same engine over a file: the two give the same
// tape files and the same report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "archive/convert_recording.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

struct StreamFormat {
    double rate = 44100;  // frames a second
    int channels = 1;
};

// A stretch of the recording converted: [from, to) in frames of the
// recording; its result's positions stand on the recording's timeline.
struct Section {
    int number = 0;  // from 1
    int64_t from = 0, to = 0;
    RecordingResult result;
};

// What the first reading makes of the section still growing, for a live
// display only: it decides nothing.
struct Preview {
    int64_t from = 0, to = 0;  // frames of the recording
    RecordingResult result;
};

struct StreamOptions {
    EngineOptions engine;
    // Where the readings take a section's samples from. With `source` set,
    // the recording is that file, whole on disk (the pushed samples are its
    // own, read on); else the engine keeps every pushed sample in `spool`
    // (a WAV file it writes and removes at the end unless `keep_spool`).
    std::string source;
    std::string spool;
    bool keep_spool = false;
    int spool_bits = 32;
    // Where the engine keeps its files (the spool, a section's samples while
    // it is read); empty: the system's temporary folder. A capture keeps
    // them beside itself, on the disk it fills, not in a temporary folder
    // that may be memory.
    std::string work_folder;  // 16: the samples are 16-bit values (a sound input's), kept so
    // The recording's name in the result (empty: the file read).
    std::string name;
    // Frames expected in all (0: not known), for the progress.
    int64_t expected_frames = 0;
    // Sections converted beside the caller on threads of their own (at
    // most this many at once); 0: in the caller's push() and finish().
    int workers = 1;
    // Previews of the growing section, now and then (costs a reading each).
    bool previews = false;
    // Called on the caller's thread (inside push() and finish()), sections
    // in order.
    std::function<void(const Section&)> on_section;
    std::function<void(const Preview&)> on_preview;
};

class StreamEngine {
public:
    StreamEngine(const StreamFormat& format, StreamOptions options);
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // The next frames, interleaved, full scale 1; any number of them.
    void push(std::span<const float> interleaved);
    // The recording has ended: its last section is converted, and every
    // section still being converted is waited for.
    void finish();
    // The sections so far joined as convert gives a whole recording.
    RecordingResult result() const;
    // After finish(): the same, with every stretch played again in the
    // recording (a tape file read without its header whose records another
    // tape file holds) merged into the tape file it plays
    // (archive/stream/replays.hpp).
    RecordingResult final_result();
    int64_t frames() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnu::archive
