// The recording's map as a PNG beside its outputs (convert --map), written
// by the rule every output follows.
#pragma once

#include <string>

#include "archive/convert/outcome.hpp"
#include "safe_write/output_guard.hpp"

namespace tarnu::archive {

// `side-a` -> `side-a-map.png`, cut as fitted_name() does.
std::string map_file_name(const std::string& folder_name);

// Draws the map of `outcome.result` and writes it into `outcome.folder`
// (made when missing) by `guard`'s rule; sets outcome.map_name, or names
// the problem in write_problems. Nothing for a recording that could not be
// read.
void write_map(RecordingOutcome& outcome, OutputGuard& guard);

}  // namespace tarnu::archive
