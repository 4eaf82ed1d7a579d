// A tape file's record count, from its header's two counts (in every
// reading) and from the blocks that stand after the header.
//
// The header's counts are two bytes that noise can spoil like any other,
// and a header may say 0 or too few while the records follow all the same.
// So a count holds only when the blocks do not contradict it: it is at
// least the last record that has a block, and the file's records fit
// between the header and where the file ends (the next leader). A count of
// 0 never holds over blocks that are there. When no count the header gives
// holds, the blocks' own count is taken; when two counts hold and differ,
// the count is in doubt and the larger is taken, so that the records it
// would lack are reported rather than dropped.
//
// Where both copies of the header agree, the blocks only put the count in
// doubt: a count the blocks contradict (fewer records than it says before
// the file ends, or more) is kept when it is larger, so that the records
// it announces are reported missing, never dropped.
//
// A header after which no block stands at all is no tape file when its
// copies give 0 and another count (one of them is noise), or when no
// leader came before it (a data mark and two bytes read in noise).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnu::archive {

struct CountEvidence {
    std::vector<std::pair<int, int>> headers;  // the two counts, once for every reading that read the header
    int last_record_seen = 0;                  // the last record with a block at its place (0: none)
    // The same for blocks that pass their checksum: against a count that
    // every copy of the header read alike, only such blocks speak (a data
    // mark found in the noise after the last block is none).
    int last_good_record_seen = 0;
    // The most records the file can hold before it ends (the places between
    // the header and the next leader); nothing when the recording ended first.
    std::optional<int> room;
    // A leader came before the header.
    bool after_leader = true;
    // What ended the file (at `room`) was silence, not the next leader.
    bool silence_after = false;
};

struct CountDecision {
    int count = 0;
    bool in_doubt = false;
    // No count the header gives is one the blocks allow: what rests on the
    // header alone (a record rebuilt at places it sets) settles nothing.
    bool impossible = false;
    // What was read is not a tape file at all (see above).
    bool not_a_file = false;
    std::vector<std::string> warnings;
};

CountDecision decide_count(const CountEvidence& evidence);

}  // namespace tarnu::archive
