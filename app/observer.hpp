// What a tool attached to the converter learns as a conversion runs, and the
// questions it may answer in code instead of the console dialogue. Every
// member has a default that does nothing or leaves the question to the
// console, so a tool overrides only what it needs. Positions are scan
// positions (the first sample of a recording is at 45). From inside an
// event a tool may steer the run only through Converter::end_tape_file
// (and, before the run, ConverterSettings::read_on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnu {

// One decided bit, with the template distances it was decided from. In the
// positive phase only P0 and P1 are summed, in the negative phase only N0
// and N1 (the others are 0), in both phases all four.
struct BitEvent {
    int bit = 0;
    int32_t P0 = 0, P1 = 0, N0 = 0, N1 = 0;
    int phase = 0;           // 1 positive, -1 negative, 0 both
    int length = 0;          // samples in the cell
    int64_t position = 0;    // scan position of the sample that closed the cell
    bool reading = false;    // inside a block (the data mark's bits come while searching)
    // No level change closed the cell: it ran to the decoder's length limit.
    // Tape signal changes level at least once a bit, so a run of such cells
    // is a stretch where the signal was lost.
    bool ran_out = false;
};

// How the record assembler judged one copy of a record.
enum class CopyVerdict {
    good,     // its checksum verified; the record keeps it
    bad,      // its checksum failed
    skipped,  // a second copy read through unexamined: the first was good
};

// What to do with a tape file that is complete.
struct SaveAnswer {
    enum class Action {
        write,  // save it as a FIAD file named `name`
        skip,   // write nothing and go on with the next tape file
        stop,   // end the run, as an empty name does
    };
    Action action = Action::skip;
    std::string name;
};

class ConverterObserver {
public:
    virtual ~ConverterObserver() = default;

    // The decoder reset: a new tape file is looked for from `position` on.
    virtual void search_started(int64_t /*position*/) {}
    virtual void bit(const BitEvent& /*bit*/) {}
    // The data mark of a block was accepted on the bit closed at `position`.
    virtual void block_started(int64_t /*position*/) {}
    // A byte of a block (the data mark is the first), complete at `position`.
    virtual void byte(int /*value*/, int64_t /*position*/) {}
    // The record assembler is done with the block whose last byte was
    // complete at `position`; the decoder looks for the next data mark.
    virtual void block_ended(int64_t /*position*/) {}
    // The tape header's two record counts, as read.
    virtual void tape_header(int /*first*/, int /*second*/, int64_t /*position*/) {}
    // Copy 1 or 2 of record `record` (1-based) has been judged.
    virtual void record_copy(int /*record*/, int /*copy*/, CopyVerdict /*verdict*/, int64_t /*position*/) {}
    // The scan reached the end of the recording at `position`.
    virtual void scan_ended(int64_t /*position*/) {}

    // Questions. An empty answer leaves the question to the console.
    // The tape header's counts differ: how many records to read (0..255).
    virtual std::optional<int> record_count(int /*first*/, int /*second*/) { return std::nullopt; }
    // Both copies of record `record` failed: go on (true) or end the run.
    virtual std::optional<bool> go_on_after_two_bad(int /*record*/) { return std::nullopt; }
    // Every record of a tape file of `records` records has been dealt with.
    virtual std::optional<SaveAnswer> save(int /*records*/) { return std::nullopt; }
};

}  // namespace tarnu
