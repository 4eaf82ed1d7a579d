// The arbiter: the tape files of a recording decided from the blocks of all
// its readings.
//
// The readings see the same tape on one time line (canonical samples), so
// a tape file is the blocks that all readings found in one stretch. Its
// blocks are placed together, from the spacing that all of them show (a
// block one reading missed is often found by another); every record is
// then decided from all its copies in all readings, with a level of
// evidence (archive/arbiter/decide_record.hpp), and the record count from all the
// readings' headers and the blocks after them (archive/arbiter/record_count.hpp).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/arbiter/assemble.hpp"
#include "archive/arbiter/decide_record.hpp"
#include "archive/readings/reading.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

// What a tape file's records were decided from, kept for a decision over
// several takes of the tape: each record's copy views in every reading,
// and the stretch of the recording (canonical positions) from its first
// copy to the end of its second, where the blocks stood or should have.
struct FileViews {
    std::shared_ptr<const void> keep;  // the blocks and bits the views point into
    std::vector<RecordViews> records;  // in the order of the tape file's records
    std::vector<std::pair<double, double>> stretches;
    std::vector<std::string> names;    // of the readings, by row of the views
};

// A tape header that is no tape file (archive/arbiter/record_count.hpp): where
// it and the leader before it stand (scan positions), and why, in plain words.
struct LoneHeader {
    int64_t leader_from = 0, header_from = 0, header_to = 0;
    bool after_leader = false;  // false: a data mark and two bytes read in noise
    std::string why;
};

// With `views`, one FileViews for each tape file returned is added there;
// they point into `readings`, which must outlive them. With `lone`, the
// headers that are no tape file are put there.
std::vector<TapeFileResult> arbitrate(const std::vector<const ReadingLog*>& readings, const RebuildFunction& rebuild,
                                      std::vector<FileViews>* views = nullptr, std::vector<LoneHeader>* lone = nullptr);

// Every tape file complete and every record settled: nothing for another reading to do.
bool all_settled(const std::vector<TapeFileResult>& files);

}  // namespace tarnu::archive
