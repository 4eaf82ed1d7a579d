// Hand-made engine results for the tests of convert's naming, report,
// outputs and batch runs.
#pragma once

#include <string>
#include <vector>

#include "archive/convert/outcome.hpp"

namespace tarnu::archive::test {

// A tape file whose records were obtained as `sources` says, each record's
// data filled from its number and the tape file's.
TapeFileResult tape_file(int number, double start_seconds, const std::vector<RecordSource>& sources,
                         int count_first = -1, int count_second = -1);

// A recording of good tape files, one bad record in tape file 3, a
// header whose counts differ in tape file 4.
RecordingResult mixed_recording(const std::string& path);

}  // namespace tarnu::archive::test
