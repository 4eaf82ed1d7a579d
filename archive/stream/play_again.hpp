// What to play again of a tape file that was not read whole, in plain
// words, for the person at the deck: which records, and from where to where
// in the capture's time (the recording's) and in the tape file's own (from
// the start of its leader, which a tape counter finds again).
//
//   "file 2: records 19 and 33 bad: play again from 12:30 to 12:52
//    (0:12 to 0:34 into the tape file)"
#pragma once

#include <string>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

// Empty when the file is complete. `name` is how the file is called
// ("file 2", "channel 2 file 1").
std::string play_again(const TapeFileResult& file, const std::string& name);
// The same, the file called by its number (and channel, where marked).
std::string play_again(const TapeFileResult& file);

// m:ss, or h:mm:ss from an hour on.
std::string clock_time(double seconds);

}  // namespace tarnu::archive
