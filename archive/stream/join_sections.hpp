// The sections of a recording, each converted as a recording of its own,
// joined into the one result of the whole recording.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

// The sections' results (on the recording's timeline), in order, as one recording's:
// tape files numbered on across them, maps joined channel by channel (tape
// signal at a section's end that runs into the next section's first leader
// is the rest of that leader), notes said once.
// `leaders[i]`, above 0, is where the leader began (canonical samples) that
// the cut before section i split: what section i - 1 holds of it is that
// leader's, its tape file starts there.
RecordingResult join_sections(std::vector<RecordingResult>&& sections, const std::vector<int64_t>& leaders = {});

// The tape file of a joined result that a section's tape file became (its
// number and start may have changed in the join; where its header and
// blocks stand did not), or null.
const TapeFileResult* joined_file(const RecordingResult& joined, const TapeFileResult& section_file);

}  // namespace tarnu::archive
