// The screen capture shows while the tape plays: the input's level per
// channel, the tape file being read with a cell for each of its records,
// the files written so far, advice, and how long the capture has run into
// which FLAC file. A pure function from what there is to show to the text
// of one terminal screen, 80 columns wide (ANSI colours, no cursor
// movement: the caller puts it on the screen).
#pragma once

#include <string>
#include <vector>

#include "capture/level_meter.hpp"

namespace tarnu::capture {

// A record of the tape file being read, in the report's words: waiting
// (not come by yet), the levels of evidence of a record decided, missing
// (its place passed without a copy).
enum class CellLevel { waiting, agree, one_copy, rebuilt, conflict, bad, missing };

struct TapeFileView {
    std::string title;  // e.g. "HELLO  DIS/VAR 80, 12 records"
    std::vector<CellLevel> records;
};

struct CaptureView {
    std::vector<ChannelLevel> meters;  // one per channel
    bool reading = false;              // a tape file is being read: `tape` shows it
    TapeFileView tape;
    std::vector<std::string> written;  // the files written so far, in order
    std::vector<std::string> advice;   // warnings and what to do, one line each
    double seconds = 0;                // the capture's length so far
    std::string flac;                  // the file the capture goes into
    bool colour = true;
};

inline constexpr int SCREEN_WIDTH = 80;
// Rows of record cells shown at most; a longer file shows its last rows.
inline constexpr int CELL_ROWS = 6;
// Files written shown at most: the last ones.
inline constexpr int WRITTEN_SHOWN = 5;
// The meters' scale: from this level (empty bar) to full scale.
inline constexpr double METER_FLOOR_DB = -80;

// Lines separated by '\n', each at most SCREEN_WIDTH columns wide.
std::string capture_screen(const CaptureView& view);

// The word of the report for a cell's level, and the character it is
// drawn with (each its own, so that the row reads without colour too).
const char* cell_name(CellLevel level);
char cell_mark(CellLevel level);

}  // namespace tarnu::capture
