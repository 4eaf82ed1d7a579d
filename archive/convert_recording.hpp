// The archive engine's entry: one recording in (any form the kit reads),
// its tape files out, decoded by the converter's own bit decoder without an
// intermediate file and without asking anyone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu {
class Presenter;
}

namespace tarnu::archive {

struct ReadingLog;
struct ReadingKind;

// Which readings of the recording decide its records (archive/readings/reading.hpp).
enum class Readings {
    fast_first,  // the fast reading after the hum filter, then the careful, the plain fast and the band one over the stretches not settled
    fast,        // the first of them alone
    careful,     // the careful reading alone
};

struct EngineOptions {
    Readings readings = Readings::fast_first;
    int channel = 0;              // 0: the channel with the strongest tape signal
    bool rebuild = true;          // rebuild records whose two copies both fail, from both
    // The readings after the first one read only the stretches it left
    // unsettled (archive/readings/stretches.hpp); false: the whole recording each
    // (slower, for comparison: the records come out the same).
    bool stretches = true;
    // Called now and then with the canonical samples done and the total
    // (an estimate until the end); may be empty.
    std::function<void(int64_t done, int64_t total)> progress;
    // Called now and then with the share of the recording's whole work done
    // (0..1), from its start: the pass that chooses the channel of a
    // recording with several comes before the first sample; may be empty.
    std::function<void(double)> share;
    // When set and true, the conversion stops soon and the result says so in `error`.
    const std::atomic<bool>* stop = nullptr;
    // Threads the recording may use: with more than one, the signal chain
    // runs beside the decoding (see audio::PrepareOptions::threads). The
    // result is the same for any number.
    int threads = 1;
    // When set, the converter keeps its status screen up to date as it
    // scans and shows it there (the browser page does); the result is the
    // same either way.
    Presenter* screen = nullptr;
    // With `screen`: the graphics screen with the wave display, as tarnu
    // draws it (slower: the trace is drawn sample by sample).
    bool wave = false;
    // Called with the canonical samples of the first reading as they are
    // drawn (the browser page keeps them to show a bad record's stretch);
    // may be empty.
    std::function<void(std::span<const uint8_t>)> samples;
    // When set, the readings that decided the records are moved here at the
    // end (the merge of several takes decides again from them).
    std::vector<ReadingLog>* logs = nullptr;
    // Where the recording's first sample stands on a longer recording it is
    // a part of (canonical samples): every position and time in the result,
    // its logs and its report are the longer one's.
    int64_t origin = 0;
    // When set: called with the tape files the first reading finds; false
    // ends the conversion there, with them.
    std::function<bool(const std::vector<TapeFileResult>&)> after_first;
};

// The recording cut into sections where one tape file has certainly ended,
// each converted alone (archive/stream/stream_engine.hpp): what the engine
// gives for the same samples arriving in blocks.
RecordingResult convert_recording(const std::string& path, const EngineOptions& options = {});

// The whole recording converted as one: its channel chosen, its level and
// signal shape measured over all of it.
RecordingResult convert_whole_recording(const std::string& path, const EngineOptions& options = {});

// The kinds of reading convert runs, in its order: the first one over the
// whole recording, then the later ones over the stretches left unsettled.
std::vector<ReadingKind> convert_readings();

}  // namespace tarnu::archive
