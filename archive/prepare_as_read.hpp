// `tarnu-kit prepare` as `convert` reads the recording: the canonical
// recording for tarnu, each tape file drawn by the reading that reads it
// best.
//
// convert reads a recording first with the filtered reading and reads the
// tape files it leaves unsettled again with the careful, the plain fast and
// the band readings. tarnu reads one canonical recording from start to end
// and has no second reading to turn to, so each tape file is given to it
// as the reading in which most of its records have a copy that passes its
// checksum with the data convert settled on (of readings alike, the one
// convert runs first). The recording is the first reading's, written as
// convert's first reading draws it (a clean recording is read once), and
// each tape file another reading reads better is that reading's, drawn
// over it afterwards, from three seconds
// before its first record to three seconds before the next tape file's:
// the seams fall in leader, where a bit cut short or drawn twice costs
// nothing.
#pragma once

#include <string>
#include <vector>

#include "audio/output/prepare.hpp"
#include "safe_write/atomic_write.hpp"

namespace tarnu::archive {

struct PreparedAsRead {
    audio::PreparedFile file;
    // For each tape file convert found, in order: the reading it was drawn
    // with ("filtered", "careful", ..., with ", channel N" for another channel).
    std::vector<std::string> readings;
};

// Writes `out` as prepare_file does (whole or not at all, by `rule`), from
// the channel, threads and progress of `options` (its conditioning is
// convert's own). Throws audio::AudioError for the input (also when it holds
// no tape signal) and audio::OutputError for the output.
PreparedAsRead prepare_as_read(const std::string& in, const std::string& out, const audio::PrepareOptions& options,
                               WriteRule rule = {});

}  // namespace tarnu::archive
