// The arbiter: the tape files of a recording decided from the blocks of all
// its readings.
//
// The readings see the same tape on one time line (canonical samples), so
// a tape file is the blocks that all readings found in one stretch. Its
// blocks are placed together, from the spacing that all of them show (a
// block one reading missed is often found by another); every record is
// then decided from all its copies in all readings, with a level of
// evidence (archive/decide_record.hpp), and the record count from all the
// readings' headers and the blocks after them (archive/record_count.hpp).
#pragma once

#include <vector>

#include "archive/assemble.hpp"
#include "archive/reading.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

std::vector<TapeFileResult> arbitrate(const std::vector<const ReadingLog*>& readings, const RebuildFunction& rebuild);

// Every tape file complete and every record settled: nothing for another reading to do.
bool all_settled(const std::vector<TapeFileResult>& files);

}  // namespace tarnu::archive
