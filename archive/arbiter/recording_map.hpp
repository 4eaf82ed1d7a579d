// The recording's map: every stretch of a channel, from its first sample to
// its last, with what it holds.
//
// The tape files the arbiter decided take up their leaders, headers and
// blocks. What lies between them is told by the first reading's activity
// (archive/readings/reading.hpp): tape signal where the changes that pass
// the squelch come as often as a tape signal's do, other sound where the
// squelch dropped as many, silence elsewhere. Tape signal that touches a
// tape file's leader is the rest of that leader (found late under hum), and
// up to a second of it after the last block is the file's tail (the bits
// after the last checksum); the rest is tape signal that no tape file takes
// up: a tape file no reading could read, or the records of one that its
// count left out.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/arbiter/arbiter.hpp"
#include "archive/readings/reading.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

// The map of one channel: `files` are the tape files read from it, `lone`
// the headers on it that are no tape file (their leader and header are
// tape signal that no tape file takes up), `first` the reading of the
// whole channel whose activity tells the rest, `samples` its length.
// With `origin`, the files and headers stand on a longer recording's
// timeline, on which `first` starts at `origin`; so does the map.
std::vector<MapStretch> map_channel(const std::vector<TapeFileResult>& files, const std::vector<LoneHeader>& lone,
                                    const ReadingLog& first, int64_t samples, int channel, int64_t origin = 0);

// Tape signal `s` that runs into a tape file's leader `next` is the rest of
// that leader, for at most a leader's length: rest_of_leader() shortens `s`
// to what is left before it and returns that rest (as `next`'s, ending
// where `s` ended).
bool runs_into_leader(const MapStretch& s, const MapStretch& next);
MapStretch rest_of_leader(MapStretch& s, const MapStretch& leader);

// The stretches of tape signal that no tape file takes up: unread tape
// signal, and the leader and header of a header that is no tape file.
std::vector<MapStretch> unaccounted_signal(const std::vector<MapStretch>& map);

// The name of a kind in the report: "silence", "leader", ...
const char* stretch_kind_name(StretchKind kind);

}  // namespace tarnu::archive
