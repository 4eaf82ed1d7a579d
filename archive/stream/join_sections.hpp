// The sections of a recording, each converted as a recording of its own,
// joined into the one result of the whole recording.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

// Moves a section's result onto the recording's timeline: every position
// `by` canonical samples on.
void shift_result(RecordingResult& r, int64_t by);

// The sections' results (shifted already), in order, as one recording's:
// tape files numbered on across them, maps joined channel by channel (tape
// signal at a section's end that runs into the next section's first leader
// is the rest of that leader), notes said once.
RecordingResult join_sections(std::vector<RecordingResult>&& sections);

}  // namespace tarnu::archive
