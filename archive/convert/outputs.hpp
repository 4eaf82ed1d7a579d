// The files `convert` writes for a recording, in the form asked for, and
// their writing: atomic, and never over an existing file unless asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/convert/outcome.hpp"
#include "safe_write/output_guard.hpp"

namespace tarnu::archive {

enum class OutputFormat { fiad, tifiles, dsk };

std::optional<OutputFormat> format_named(const std::string& name);

struct PlannedFile {
    std::string name;                 // in the recording's folder
    std::vector<uint8_t> bytes;
    std::vector<size_t> tape_files;   // indices into RecordingResult::files of what it holds
};

// Gives every tape file its TI name and returns the files that hold them:
// one per tape file, or for a disk image one image of the complete tape files
// and another of the incomplete ones. What cannot be made (tape files that do
// not fit on a disk) is named in `problems`.
std::vector<PlannedFile> plan_outputs(RecordingResult& result, const std::string& folder_name, OutputFormat format,
                                      std::vector<std::string>& problems);

// Plans and writes the outputs of `outcome.result` into `outcome.folder`
// (created when missing), by `guard`'s rule. Sets each written tape file's
// output_name; a file that exists already (and --force not given), that is
// an input or another output of the run, or that cannot be written is left
// out and named with why in write_problems. The names are the program's own,
// inside its output folder: a link found under one is replaced, never
// written through to a file outside the folder.
void write_outputs(RecordingOutcome& outcome, OutputFormat format, OutputGuard& guard);
// The same, by a rule that knows no inputs.
void write_outputs(RecordingOutcome& outcome, OutputFormat format, bool force);

// The recording's output folder made when missing; false (and why in
// write_problems) when it cannot be.
bool make_output_folder(RecordingOutcome& outcome);
// One output written whole by `guard`'s rule, a link under its name
// replaced: empty, or the problem ("PATH: why").
std::string write_output_file(const std::string& path, const std::vector<uint8_t>& bytes, OutputGuard& guard);

}  // namespace tarnu::archive
