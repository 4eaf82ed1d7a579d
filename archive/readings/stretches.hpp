// Where the readings after the fast one read again: the stretches of the
// recording whose records the readings so far left unsettled, and the
// stretches of tape signal in which they found no block at all.
//
// A stretch is a whole tape file, from a little before its leader began to
// a little past the next tape file's leader start (or the recording's end):
// the reading that reads it again then sees the leader, the header and
// every block, and ends the file at the next leader as a reading of the
// whole recording does, so that the arbiter gathers its blocks with the
// earlier readings' by where they stand and places them among their
// neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/readings/reading.hpp"
#include "archive/tape_result.hpp"
#include "audio/output/canonical_stream.hpp"

namespace tarnu::archive {

// The tape file needs another reading: not complete, a rebuilt record (its
// rebuild waits for other readings' bits), blocks where none should stand,
// or a header whose two counts differ.
bool needs_reading(const TapeFileResult& file);

// The stretches (canonical samples, in order, apart) that another reading
// must read: those of the tape files that need it (after the fast reading
// alone, `strict`: needs_reading; after later ones, those not complete),
// and the runs of tape
// signal that `fast` saw (ReadingLog::activity) outside every tape file of
// `logs`. `samples`: the recording's length.
std::vector<audio::Stretch> stretches_to_read(const std::vector<TapeFileResult>& files,
                                              const std::vector<const ReadingLog*>& logs, const ReadingLog& fast,
                                              int64_t samples, bool strict);

// Canonical samples in all the stretches.
int64_t stretch_samples(const std::vector<audio::Stretch>& stretches, int64_t samples);

}  // namespace tarnu::archive
