// What the page shows of a converted recording, as JavaScript objects: the
// files convert would write, each tape file with its records' levels, the
// recording's map. The bindings for dropped recordings and for the capture
// from the sound input both hand these to the page.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/convert/outputs.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::web {

// Copies: a view into the module's memory would not outlive the call.
emscripten::val bytes_of(const std::vector<uint8_t>& b);
emscripten::val strings_of(const std::vector<std::string>& lines);

// The outcome as convert has it after writing: each tape file's output
// named, the problems of what could not be made listed. Returns the files
// ({name, bytes}).
emscripten::val planned(archive::RecordingOutcome& outcome, archive::OutputFormat format);

// A tape file for the page: its names, its records (source, level, doubt,
// position), its listing. With `kept` (the first reading's canonical
// samples), an unsettled record also carries its stretch of the tape
// signal, while `stretches` (counted up) stays under the limit.
emscripten::val tape_file_of(const archive::TapeFileResult& f, const archive::TapeFileResult& as_dsk,
                             const std::vector<uint8_t>& kept, int& stretches);

// The recording's map drawn as convert --map draws it, as the red, green,
// blue and alpha bytes a canvas takes.
emscripten::val map_of(const archive::RecordingResult& result, const std::string& name);

// A converted recording (named by outcome.result.path, in outcome.folder)
// as the page shows it: its downloads in each form, its tape files, the
// problems and notes, its table and map. `kept` (the first reading's
// canonical samples, or none) gives the bad records' stretches and is let
// go of. The outcomes are the recording's as each form names its outputs,
// for the report.
struct ViewedRecording {
    emscripten::val page;
    archive::RecordingOutcome fiad, tifiles, dsk;
};
ViewedRecording view_recording(archive::RecordingOutcome outcome, std::vector<uint8_t>& kept);

}  // namespace tarnu::web
