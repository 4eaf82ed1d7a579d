// A tape file played again in the same capture: the person at the deck
// rewound to the stretch named and played it again, and the capture holds
// that stretch a second time, often without its leader and header. Each
// such playing is matched by its records' data to the tape file it plays
// again, and the two sections are merged record by record as takes of one
// tape are (archive/takes.hpp); the playing again is then no tape file of
// its own.
#pragma once

#include <string>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

// `recording` holds the capture (its frames at `rate`), `sections` the
// engine's sections of it in order, `work` a folder for the sections'
// samples while they are merged. Returns the notes said of what was merged.
struct SectionRange {
    int64_t from = 0, to = 0;  // frames of the recording
};
std::vector<std::string> merge_replays(RecordingResult& result, const std::string& recording,
                                       const std::vector<SectionRange>& sections, double rate, const std::string& work);

// The later tape file plays a stretch of the earlier one again: it has no
// header of its own, two of its settled records at least hold data that
// settled records of the earlier one hold, and it settles no more other
// records than the earlier one left unsettled.
bool plays_again(const TapeFileResult& earlier, const TapeFileResult& later);

}  // namespace tarnu::archive
