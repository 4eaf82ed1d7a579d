// One record decided over several takes of the tape, from the copies each
// take holds at the record's places (archive/takes/block_places.hpp).
//
//   - every copy of every take and reading is a candidate, and two takes
//     whose copies pass their checksum with the same data agree: each take
//     is a playing of its own, with its own noise and damage;
//   - where no take settles the record, one take's first copy may be
//     rebuilt with another's second copy;
//   - the copy views tried are capped (MAX_VIEWS), so that the checksum's
//     one-in-256 false pass cannot be ground through;
//   - a record that a take settles by its own evidence stays settled at
//     that level (and says which take) where the copies of all takes
//     together do not settle it: another take's damage does not undo it.
//     Only a take that settles other data makes it a conflict.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/arbiter/decide_record.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

inline constexpr size_t MAX_VIEWS = 12;

// One take's copies of the record.
struct TakeCopies {
    size_t take = 0;                 // from 0
    RecordViews rows;                // by reading: the views at the record's first and second place
    std::vector<std::string> names;  // of the readings, by row
    // What the take decides from these copies alone.
    const RecordResult* own = nullptr;
};

// What one take decides alone about the record.
struct TakeDecision {
    size_t take = 0;  // from 0
    RecordResult record;
};

// The data records were settled with, by index (from 0), in the merge or in
// one take alone. A copy is misplaced when its block passes its checksum
// with data that another record was settled with, and not with any this one
// was: a take whose placement lost its place put another record's block here.
class SettledData {
public:
    void add(size_t index, const std::array<uint8_t, 64>& d);
    bool holds(size_t index, const std::array<uint8_t, 64>& d) const;
    bool misplaced(const CopyView& v, int number) const;

private:
    std::vector<std::vector<std::array<uint8_t, 64>>> data_;
};

// From the copies of all takes. With `elsewhere`, the copies that passing
// their checksum in a take that did not settle the record, or that are
// misplaced, are left out (each said in `left_out`).
RecordResult decide_over_takes(int number, const std::vector<TakeCopies>& takes, const RebuildFunction& rebuild,
                               const SettledData* elsewhere = nullptr, std::vector<std::string>* left_out = nullptr);

// `merged` as strong as the takes' own decisions: where it is not settled,
// or is settled at a lower level, with the data that takes settled alone,
// the strongest of those stands (two takes that each settle it with a copy
// that passes agree); where takes settle different data, or other data
// than the merge, a conflict.
RecordResult at_least_as_takes(RecordResult merged, const std::vector<TakeDecision>& own);

// Where the copy that gave a settled record stands: its take (from 1), its
// copy and the reading, from the first view that passes with its data.
void name_giver(RecordResult& rec, const TakeCopies& copies);

}  // namespace tarnu::archive
