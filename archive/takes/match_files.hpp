// Which tape files of several takes are one tape file of the tape: matched
// by their blocks' data (archive/takes/block_places.hpp), in whatever order
// and count each take holds them.
//
//   - two takes share a tape file when some file of one and some file of
//     the other match (archive/takes/block_places.hpp says when); the takes merged are the most that are linked so
//     (the first of them on a tie), and a take that holds data but shares
//     nothing with them is left apart: another tape, or one it does not
//     reach;
//   - a take whose every copy failed has nothing to be matched by: its
//     files go to the tape file between its neighbours' that has as many
//     places, as far as order tells;
//   - a tape file of one take that matches none of the others' is one the
//     others lack (they start later or end earlier): it stands among the
//     others where the take holds it.
#pragma once

#include <cstddef>
#include <vector>

#include "archive/takes/block_places.hpp"

namespace tarnu::archive {

struct TakeFile {
    size_t take = 0, file = 0;
};
using FileSlot = std::vector<TakeFile>;  // one tape file as the takes hold it, in take order, each take once

struct FileMatching {
    std::vector<FileSlot> slots;  // in tape order
    std::vector<size_t> merged;   // the takes merged, in order
    std::vector<size_t> apart;    // takes that hold data and share no tape file with the merged ones
};

// `places[t][f]`: the places of take t's tape file f.
FileMatching match_files(const std::vector<std::vector<std::vector<BlockPlace>>>& places);

}  // namespace tarnu::archive
