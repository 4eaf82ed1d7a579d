// A reading whose drawn signal slipped off the recording's time: its clock
// locked onto the wrong cell length somewhere (a leader in a narrow band
// with hiss, say), and it drew more cells than the tape holds, so that
// every block after stands seconds from where it lies on the tape. Placed
// by their positions, such blocks would stand at other records' places,
// where two of them that pass their checksum with another record's data
// would settle that record with it.
//
// The first reading is the yardstick: a block of another reading that
// passes its checksum with the data of a block the first reading read well
// should stand where that block stands, or where its record's other copy
// stands (within a quarter of a block's spacing, far beyond what the
// readings' filters shift). One that stands far from every such place,
// while a block with its data stands elsewhere, is off its time.
#pragma once

#include "archive/readings/reading.hpp"

namespace tarnu::archive {

// The blocks of `reading` that pass their checksum with data that `first`
// read well, and that stand far from every block of `first` with that data.
int slipped_blocks(const ReadingLog& reading, const ReadingLog& first);

// Two such blocks or more: the reading is off its time, and none of its
// blocks can be placed.
inline constexpr int SLIPPED_BLOCKS = 2;

}  // namespace tarnu::archive
