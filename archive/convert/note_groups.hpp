// Notes of one kind said once: a damaged tape gives the same remark about
// dozens of records, and the same warning about dozens of places where no
// block stood. The report lists them as one line each, the records and
// places in it.
#pragma once

#include <string>
#include <vector>

namespace tarnu::archive {

// "1-3, 5, 7, 8": numbers in order, runs of three or more as from-to.
std::string number_runs(const std::vector<int>& numbers);

// "record 4" or "records 4, 7" (runs as number_runs gives them).
std::string records_text(const std::vector<int>& numbers);

// A remark about one record (why it is not settled, how it was decided).
struct RecordRemark {
    int record = 0;
    std::string text;
};

// One line for each kind of remark, in the order the kinds first come:
// "records 8, 12: TEXT" where the remarks are alike; where they differ only
// in their figures, the figures of each record, in the records' order
// ("records 19, 29: ... disagree with it at 137 of 2227 and 427 of 2808
// bits").
std::vector<std::string> grouped_remarks(const std::vector<RecordRemark>& remarks);

// A tape file's warnings, those about places where no block stood (each a
// run of places already) joined into one line where the first of them
// stood; warnings of another take (a "take N: " before them) apart.
std::vector<std::string> grouped_warnings(const std::vector<std::string>& warnings);

}  // namespace tarnu::archive
