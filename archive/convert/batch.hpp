// Converting many recordings side by side: each recording on one of a few
// threads, its outputs written as soon as it is done, the outcomes handed
// on in input order so that what is reported is the same for any number of
// threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/convert/outcome.hpp"
#include "archive/convert/outputs.hpp"

namespace tarnu::archive {

using RecordingConverter = std::function<RecordingResult(const std::string& path, const EngineOptions& options)>;

struct BatchOptions {
    // Recordings converted side by side; when fewer are left than that, the
    // spare threads go to each one's signal chain.
    int jobs = 1;
    std::string out_dir = ".";
    OutputFormat format = OutputFormat::fiad;
    bool force = false;
    // The rule the outputs are written by, shared with whatever else the run
    // writes (its report); when not set, one of `force` that knows the
    // recordings as the inputs.
    OutputGuard* guard = nullptr;
    int channel = 0;
    // Each recording's map written as a picture beside its outputs.
    bool map = false;
    // Names of the tape files, in order (see name_problem); tape files
    // beyond the list keep the names made from their recording's.
    std::vector<std::string> names;
    // When set and true: no further recording is started, the ones under way
    // stop soon and leave nothing; finished ones keep their outputs.
    const std::atomic<bool>* stop = nullptr;
    // Recordings of the list that are several files merged into one (the
    // takes of a tape), by their name in the list: the name their output
    // folder is made from, and the files (their sizes weigh the progress).
    struct Merged {
        std::string folder_from;
        std::vector<std::string> files;
    };
    std::map<std::string, Merged> merged;
};

struct BatchProgress {
    int done = 0, total = 0;
    std::vector<std::string> current;  // recordings under way
    int64_t samples_done = 0;          // canonical samples scanned so far, over all recordings
    double fraction = 0;               // of the whole work, recordings weighted by file size
};

// `report` gets each outcome on the calling thread, in input order, as soon
// as it and all before it are done; `tick` (may be empty) gets the progress
// now and then, also on the calling thread. Returns the outcomes in input
// order.
std::vector<RecordingOutcome> run_batch(const std::vector<std::string>& recordings, const BatchOptions& options,
                                        const RecordingConverter& convert,
                                        const std::function<void(const RecordingOutcome&)>& report,
                                        const std::function<void(const BatchProgress&)>& tick = {});

}  // namespace tarnu::archive
