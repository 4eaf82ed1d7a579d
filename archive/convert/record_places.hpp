// Where each record of a tape file stands on the recording, for drawing it:
// from its first copy's start to where the next record starts. Records that
// were not found, or never reached, are put where the spacing of the found
// ones says they should stand.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

struct RecordPlace {
    int64_t from = 0, to = 0;  // canonical samples from the recording's first, `to` not included
    Evidence level = Evidence::bad;
    bool missing = false;      // not found, or never reached
};

// A record's two blocks as the TI writes them (eight bytes of zeros, the
// data mark, 64 bytes and the checksum, each bit 32 samples): the spacing
// taken when the tape file's own records do not tell it.
inline constexpr int64_t NOMINAL_RECORD_SPACING = 2 * 74 * 8 * 32;

// One place for each record of `file` (records_used of them when more were
// announced than reached), in order. `blocks_from`, when above 0, is where
// the file's blocks begin (from the map), taken when no record was found.
// Without `by_position` every record stands at the nominal spacing from
// there: for a merge of takes, whose records were found on the time of
// different takes.
std::vector<RecordPlace> record_places(const TapeFileResult& file, int64_t blocks_from = 0, bool by_position = true);

}  // namespace tarnu::archive
