// Several takes of one tape merged record by record: recordings of the
// same tape made again (another deck, the head's azimuth turned, another
// channel), each converted alone first, then their tape files matched by
// the data of their blocks (archive/takes/match_files.hpp), and every
// record decided again from the copies of all takes (archive/takes/
// merge_file.hpp, merge_record.hpp).
//
//   - two takes whose copies pass their checksums with the same data are
//     the strongest evidence: `agree`;
//   - a record that a take settles alone stays settled, at that level;
//     takes that settle different data make it a `conflict`, never resolved;
//   - a take whose tape file was read otherwise (a block taken in or lost,
//     its header lost, its files in another order) merges where its blocks
//     match by data, and the rest of it is said in the notes;
//   - a take that cannot be read, or whose data match none of the other
//     takes', is left out of the merge (said in its `takes` entry) and the
//     others are merged; when no two takes share a tape file, nothing is
//     merged and the result carries an error.
#pragma once

#include <string>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

// `name` is the merged result's path as the report shows it; `paths` are
// the takes in the order given, numbered from 1.
RecordingResult convert_takes(const std::vector<std::string>& paths, const std::string& name,
                              const EngineOptions& options = {});

// The files of a folder named NAME.take1.flac, NAME.take2.wav ..., grouped
// by NAME (each group in take order), with the other files left alone;
// files not named so are in `others`.
struct TakeGroup {
    std::string name;  // the folder joined with NAME
    std::vector<std::string> takes;
};
std::vector<TakeGroup> group_takes(const std::vector<std::string>& files, std::vector<std::string>* others = nullptr);

}  // namespace tarnu::archive
