// The blocks of a tape file by their data, and two tape files' blocks
// matched by it: how the takes of one tape find each other's copies.
//
// A tape file's places are its blocks in tape order: record 1's first and
// second copy, then record 2's, and so on. What a place holds is the data
// of every copy there that passes its checksum, in any reading (and a
// rebuilt record's data at both its places). Two places of two takes that
// hold the same 64 bytes and checksum hold the same block: a damaged copy
// passes its checksum with wrong data once in 256 times, but then with
// data no other block holds. So places are matched by their data, not by
// their numbers: a take whose blocks were placed otherwise (a false block
// taken in, a block lost unseen, the header lost) still matches block for
// block where its data agrees.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "archive/arbiter/arbiter.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

struct BlockPlace {
    std::vector<std::array<uint8_t, 64>> data;  // each once

    bool holds_data() const { return !data.empty(); }
    bool shares(const BlockPlace& other) const;
    void add(const std::array<uint8_t, 64>& d);
};

// The places of a tape file (2 for each record in `views`).
std::vector<BlockPlace> block_places(const TapeFileResult& file, const FileViews& views);

// Whether any place holds data: a tape file whose every copy failed has
// nothing to be matched by.
bool any_data(const std::vector<BlockPlace>& places);

// The places of `file` matched to those of `frame`.
//
// The matches are the longest run, in order, of places that hold the same
// data on both sides (of the runs as long, the one whose offset between the
// sides changes least: both copies of a record hold the same data, and each
// copy is to pair with itself). Between two matches, places are paired one
// to one where both sides have as many; before the first and after the
// last, outward from it. A pairing of two places that both hold data, and
// other data, is undone and counts against; so do the places with data on
// both sides of a stretch between two matches that have not as many places
// on each side (a block there taken in or lost: which is which is not
// known, and none of them is paired).
//
// Two files with no data in common (each lost what the other kept) are
// paired place by place when they have as many places and no place holds
// data on both sides: the count and the order are all there is to go by,
// and nothing stands against them.
struct PlaceMatch {
    std::vector<int> to_file;  // for each place of the frame: the place of the file, -1 none
    int agree = 0;             // places matched by their data
    int against = 0;           // places that stand against the match, as above
    // Whether a place of the frame is paired with another place number of the file.
    bool shifted = false;
    bool by_number = false;    // no data in common: paired by number, as above

    // The two are one tape file: paired by number as above, or some place
    // agrees, and more agree than stand against. Among the blocks of one tape file only a false pass
    // of a damaged copy, or a block taken in or lost, stands against, and
    // those are few beside the blocks that agree; two tape files that share
    // only a few records (a block of zeros, a routine saved with both) have
    // their other places against.
    bool same_file() const { return by_number || (agree > 0 && agree > against); }
};
PlaceMatch match_places(const std::vector<BlockPlace>& frame, const std::vector<BlockPlace>& file);

// The same place numbers on both sides, as far as both reach: for a file
// that holds no data to be matched by.
PlaceMatch match_by_number(size_t frame_places, size_t file_places);

// The file's data added to the frame's places it is matched to.
void add_places(std::vector<BlockPlace>& frame, const std::vector<BlockPlace>& file, const PlaceMatch& match);

}  // namespace tarnu::archive
