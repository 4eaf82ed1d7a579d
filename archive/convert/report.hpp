// The account `convert` gives: a table per recording with notes under it,
// a summary line, and the same as JSON for archive catalogues.
#pragma once

#include <string>
#include <vector>

#include "archive/convert/outcome.hpp"
#include "display/text_format.hpp"

namespace tarnu::archive {

struct RecordCounts {
    int first = 0, second = 0, rebuilt = 0, bad = 0;  // how obtained; bad: no good copy, or not found at all
    // By level of evidence; records never reached count as bad.
    int agree = 0, one_copy = 0, rebuilt_level = 0, conflict = 0, bad_level = 0;
};
RecordCounts counts_of(const TapeFileResult& file);

// "m:ss", seconds rounded down.
std::string minutes_seconds(double seconds);

// Seconds of tape signal that no tape file takes up, on every channel read.
double unaccounted_seconds(const RecordingResult& result);
// "tape signal: all of it in tape files", or how much is left over and where.
std::string signal_line(const RecordingResult& result);

// What is wrong with a recording, one line each (its name not included):
// an input that cannot be read, tape files not complete with the records
// concerned, outputs not written, no tape file found.
std::vector<std::string> problems_of(const RecordingOutcome& outcome);
// Worth knowing but not wrong: copies that disagree, and what the engine
// noticed (header counts that differ, blocks where none should stand, ...).
std::vector<std::string> notes_of(const RecordingOutcome& outcome);

// Each record's level of evidence, in runs, with the copy a single good
// copy came from: "records 1-12 agree, 13 one copy (second), 14-20 agree".
std::string record_runs(const TapeFileResult& file);

// The recording's heading, table and its problems and notes under it;
// `every_record` adds each tape file's record_runs.
std::string recording_table(const RecordingOutcome& outcome, bool every_record = false);

struct Summary {
    int recordings = 0, unreadable = 0, interrupted = 0, empty = 0;  // empty: no tape file found
    int not_merged = 0;      // takes not merged: no two of them hold the same tape
    int tape_files = 0, complete = 0, incomplete = 0;
    int records = 0;
    RecordCounts counts;
    int not_written = 0;
    int unaccounted = 0;     // recordings with tape signal that no tape file takes up
    int input_problems = 0;  // inputs that named no recording (missing, unreadable folder, ...)
    int takes_left_out = 0;  // takes that could not be read or hold another tape, left out of their merge
    // Inputs left out on purpose, each "path: why" (named twice, a bit
    // template file): said, but nothing wrong.
    std::vector<std::string> left_out;

    bool all_good() const {
        return unreadable == 0 && not_merged == 0 && interrupted == 0 && empty == 0 && incomplete == 0 && counts.bad == 0 &&
               not_written == 0 && unaccounted == 0 && input_problems == 0 && takes_left_out == 0;
    }
};
Summary summarise(const std::vector<RecordingOutcome>& outcomes, int input_problems,
                  const std::vector<std::string>& left_out = {});
std::string summary_line(const Summary& summary);

// The name of a level in the report: "agree", "one copy", ...
const char* level_name(Evidence level);

// {"recordings": [one object per recording], "left_out": ["path: why", ...],
//  "summary": {...}}.
std::string report_json(const std::vector<RecordingOutcome>& outcomes, const Summary& summary);

// Exit status: 0 when every tape file is complete and every record settled
// (agree, one copy or rebuilt), 1 otherwise.
int exit_status(const std::vector<RecordingOutcome>& outcomes, int input_problems);

// The text with control characters shown as '?' (the same as tarnu's
// screen and error lines show them).
using tarnu::printable;

}  // namespace tarnu::archive
