// What to play again while the tape is still in the deck: for each tape
// file with records not settled, which records and the stretch of the
// recording that holds them, e.g. "file 2: records 19 and 33 bad: play
// again from 12:30 to 12:52".
#pragma once

#include <string>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::web {

std::vector<std::string> capture_advice(const archive::RecordingResult& result);

}  // namespace tarnu::web
