// What `convert` did with one recording: the engine's result, where its
// outputs went and what could not be written.
#pragma once

#include <string>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

struct RecordingOutcome {
    RecordingResult result;          // output_name of each tape file: the file written, empty when none
    std::string folder;              // the recording's output folder
    std::vector<std::string> write_problems;  // outputs not written, each with why
    bool interrupted = false;        // stopped before its end: nothing written
    std::string map_name;            // the map's picture written in the folder (convert --map); empty: none

    bool readable() const { return result.error.empty() || interrupted; }
};

}  // namespace tarnu::archive
