// What became of each tape file of a run, for the summary after the scan and
// the exit status: how its records were settled, and the signs that the
// record blocks were not the ones they were taken for. Blocks carry no record
// number, so two checks stand in for it: the spacing of the blocks on the
// tape (a block always follows the one before after a fixed number of byte
// times, so a longer gap means one was missed), and the second copy of a
// record whose first copy was kept, read through and compared with it.
// Neither changes which bytes are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnu {

struct TapeFileTally {
    std::string saved_as;  // empty: not saved
    int records = 0;       // the record count in use
    int settled = 0;       // records dealt with so far
    int good_first = 0, good_second = 0, kept_bad = 0;
    std::vector<std::string> warnings;
    bool complete() const { return settled >= records; }
    // Whether the run should say that this file's result is not sound.
    bool doubtful() const { return !complete() || kept_bad > 0 || !warnings.empty(); }
    // The first warning, and how many more there are: "block missed before
    // rec 3 (+2 more)"; empty when there is none.
    std::string warning_text() const;
};

class RecordTally {
public:
    // The data mark of a tape header completed at `position`.
    void header_mark(int64_t position) { header_mark_ = position; }
    // The tape header was read: a new tape file with `records` records.
    void start_file(int records);
    // The search for the next tape file begins where the skip after a save
    // ended inside tape signal: the leader of the tape file found next, and
    // likely its header, were passed over, so it is not what it seems.
    void search_began_in_signal() { cut_ahead_ = true; }
    // A search that began in quiet, or at a leader's start.
    void search_began_clean() { cut_ahead_ = false; }
    // The data mark of a record copy completed at `position`.
    void copy_mark(int64_t position);
    // The checksum byte of the copy completed at `position`, for record
    // `record`. Returns a warning when the spacing shows a missed block.
    std::string copy_end(int64_t position, int record);
    // A data byte and the checksum byte of the second copy of a record whose
    // first copy was kept (`kept`: the kept byte at the same place).
    void second_copy_byte(uint8_t byte, uint8_t kept);
    // Returns a warning when a good second copy differs from the kept one.
    std::string second_copy_end(int record, uint8_t checksum);

    void good_first() { ++current().good_first, ++current().settled; }
    void good_second() { ++current().good_second, ++current().settled; }
    void kept_bad() { ++current().kept_bad, ++current().settled; }
    void saved(const std::string& name) { current().saved_as = name; }
    // The count in use was typed, and tape signal goes on after the last
    // record: more records follow than it says.
    void count_contradicted() { warn("signal goes on past the count typed"); }
    void recount(int records) { current().records = records; }

    const std::vector<TapeFileTally>& files() const { return files_; }
    bool any_doubtful() const;
    // Whether a tape file saved so far is not sound.
    bool any_saved_doubtful() const;
    // Whether the file's leader and header were passed over by the skip
    // after the save before it.
    static bool cut_by_skip(const TapeFileTally& f);

private:
    TapeFileTally& current();
    void warn(const std::string& w);

    std::vector<TapeFileTally> files_;
    bool cut_ahead_ = false;  // the next tape file is found after a skip that ended in signal
    int64_t header_mark_ = -1;
    int64_t last_mark_ = -1;  // the previous block's data mark
    bool last_was_header_ = false;
    int64_t mark_ = -1;       // this block's data mark
    int64_t prev_mark_ = -1;  // the one before it, when this block began
    bool prev_was_header_ = false;
    int differ_ = 0;          // bytes of the second copy unlike the kept ones
    unsigned sum_ = 0;
};

}  // namespace tarnu
