// One tape file merged from the takes that hold it.
//
// The take whose count is surest (not in doubt, not cut off, with a header
// whose two counts the blocks bear out) gives the frame: the count and the
// places of the records. Every other take's blocks are matched to the
// frame's by their data (archive/takes/block_places.hpp), so that a take
// whose blocks were placed otherwise gives its copies to the right record
// all the same; then each record is decided from the copies of all takes
// (archive/takes/merge_record.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/arbiter/arbiter.hpp"
#include "archive/takes/block_places.hpp"
#include "archive/takes/match_files.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

// One take's tape file, as the take decided it alone.
struct TakeFileInput {
    TakeFile at;  // the take (from 0) and its tape file
    const TapeFileResult* file = nullptr;
    const FileViews* views = nullptr;
    const std::vector<BlockPlace>* places = nullptr;
};

struct MergedFile {
    TapeFileResult file;
    TakeFile frame;  // the member that gave the count and the places
    // For each record: the takes that settled it alone with the data it has.
    std::vector<std::vector<size_t>> gave;
};

// `members` in take order; `takes`: how many takes the merge has.
MergedFile merge_file(const std::vector<TakeFileInput>& members, int number, size_t takes, const RebuildFunction& rebuild);

}  // namespace tarnu::archive
