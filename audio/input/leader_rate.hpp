// The sample rate a recording really has, told by its first leader.
//
// The TI writes every bit in a cell of fixed length (1,379 bits a second),
// and every tape file starts with a leader of 768 zero bytes: 6,144 cells of
// one level change each, a square wave that changes level once a cell, then
// the data mark (eight 1 bits, a change every half cell). The leader's cells
// counted in the file's own samples give the rate the samples were taken at,
// up to the tape's speed error. A file whose header gives another rate (a
// tool that wrote the field wrongly) would be resampled by the wrong factor,
// and every bit would come out too long or too short for the decoder.
//
// The leader is found before the signal chain is set up, on the channel read,
// at the file's own rate: level changes found with a threshold against the
// local peak, and the first run of at least LEADER_CELLS equal spacings that
// is followed by the data mark's half spacings. A tone or mains hum (equal
// spacings too) is followed by no data mark, and the blocks of a tape file
// hold no run of zero bits that long.
#pragma once

#include <optional>
#include <string>

#include "audio/input/sources.hpp"

namespace tarnu::audio {

// Cells in a row that make a leader: more than the longest run of zero bits
// inside a tape file's blocks (a record of zero bytes, its checksum 0 and the
// next copy's 8 zero bytes: 584 bits), well short of the leader's 6,144, so
// that noise at a leader's start still leaves a run.
inline constexpr int LEADER_CELLS = 1024;
// The data mark after a leader: its eight 1 bits hold 16 changes, 15
// spacings of half a cell, over seven and a half cells. At least
// MARK_SPACINGS of them are asked for in that time, each shorter than a
// whole cell: playback may merge or move a change or two where the mark's
// higher tone starts, while a run of zero bits gives 7.
inline constexpr double MARK_CELLS = 7.5;
inline constexpr int MARK_SPACINGS = 12;

// The length of a cell of the first leader in `source`, in its samples
// (read from where it stands on, until the leader's data mark or the end),
// or nothing when no leader is found.
std::optional<double> leader_cell(MonoSource& source);

// The rate to read a recording at whose file gives `field` samples a second
// and whose leader's cells are `cell` of its samples long: the field, unless
// the bit rate it gives is off the TI's by more than any tape's speed
// (MOST_SPEED_ERROR); then the rate at which the leader's bits run at their
// nominal rate.
double rate_to_read(double field, double cell);

// What is said of a file read at `rate` rather than its header's `field`.
std::string rate_warning(double field, double rate);

}  // namespace tarnu::audio
