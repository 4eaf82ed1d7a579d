// Several takes of one tape merged record by record: recordings of the
// same tape made again (another deck, the head's azimuth turned, another
// channel), each converted alone first, then their tape files matched by
// order, record count and data, and every record decided again from the
// copies of all takes.
//
//   - two takes whose copies pass their checksums with the same data are
//     the strongest evidence: `agree`, even where both read the same copy
//     (each take plays the tape again, with its own noise and damage);
//   - where no take settles a record, the rebuild may pair one take's first
//     copy with another's second copy;
//   - good candidates that differ are a `conflict`, never resolved;
//   - the copy views tried per record are capped (MAX_VIEWS), so that the
//     checksum's one-in-256 false pass cannot be ground through;
//   - takes whose tape files do not match (other record counts, data that
//     disagree where both are good, nothing in common) are not merged: the
//     result carries an error naming them, and no tape file.
#pragma once

#include <string>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

inline constexpr size_t MAX_VIEWS = 12;

// `name` names the merged result (its outputs); `paths` are the takes in
// the order given, numbered from 1.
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
