// The archive engine's observer of the converter: it keeps, for the tape
// file being read, the header block, every record block with where it
// stands in the recording, and every decided bit with how sure it was, and
// hands the tape file on when it ends. It answers the converter's questions
// so that nothing is asked. It ends each tape file itself, when the next
// file's leader is under way, and not at the count its header gave: blocks
// may be missed, the header's counts may disagree, and what the converter
// took for the header may be record data whose header was lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/converter.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

struct RawBlock {
    int64_t start = 0;           // position of the bit that completed its data mark
    int64_t end = 0;             // position of the bit that completed its last byte
    std::vector<uint8_t> bytes;  // data mark first
    bool ended = false;          // false: the recording ended inside it
};

// A stretch where the reading lost the signal: one cell or more in a row
// that no level change closed (BitEvent::ran_out). Tape signal changes
// level at least once a bit, and a cell runs to the length limit only a
// few samples past a bit: such a cell had no signal to close it, and the
// bit decided from it is made up. On undamaged copies of the bundled
// recordings and of synthetic tapes, played clean or with hiss, none is
// seen but at the last bit of a tape that ends right after it, which no
// change follows (dropout_survey); a dropout, or a click that the squelch
// takes for noise, leaves one or many.
struct Dropout {
    int64_t from = 0;  // where the first of the cells began
    int64_t to = 0;    // where the last of them closed
    int cells = 0;
};

struct RawTapeFile {
    enum class End {
        count,   // every record the header announced was dealt with
        leader,  // the next tape file's leader began
        scan,    // the recording ended
    };
    int64_t leader_start = 0;       // where the run of zero bits before its header began
    bool after_leader = false;      // that run was as long as a leader's: the header is a header
    RawBlock header;                // data mark and the two counts
    std::vector<RawBlock> blocks;   // record blocks, in order of the recording
    std::vector<SoftBit> bits;      // every bit decided from the header's data mark on
    std::vector<Dropout> dropouts;  // where the signal was lost, in order, over the same bits
    End end = End::scan;
    // Where the run of zeros that ended it as the next leader began (0: it did not end at a leader).
    int64_t next_leader = 0;
};

// How sure a decision was: the gap between the nearest template of the
// other bit and the nearest of the chosen bit, over their sum (0 a tie).
float bit_margin(const BitEvent& e);

// Zero bits in a row, outside blocks, that mean a new leader: far more than
// the gap between two blocks (8 zero bytes), and early enough in a leader
// (768 zero bytes) that the level measurement of the decoder reset (1,500
// cells) still falls within it. The geometric middle of the two.
int leader_zero_bits();

class BlockLog : public ConverterObserver {
public:
    // Sets the converter to read each tape file on past its header's count
    // (ConverterSettings::read_on): the log ends it.
    BlockLog(Converter& conv, std::function<void(RawTapeFile&&)> done) : conv_(conv), done_(std::move(done)) {
        conv_.settings.read_on = true;
    }

    void bit(const BitEvent& e) override;
    void block_started(int64_t position) override;
    void byte(int value, int64_t position) override;
    void block_ended(int64_t position) override;
    void scan_ended(int64_t position) override;

    std::optional<bool> go_on_after_two_bad(int) override { return true; }
    std::optional<SaveAnswer> save(int records) override;

private:
    void finish(RawTapeFile::End end);
    double leader_possible_from() const;
    void restart_at_header();
    void flush_pending();
    // A cell that ran out (kept: the file keeps its bit).
    void note_ran_out(const BitEvent& e, bool kept);

    Converter& conv_;
    std::function<void(RawTapeFile&&)> done_;
    RawTapeFile file_;
    bool in_file_ = false;      // a header has been read
    bool in_block_ = false;
    bool header_block_ = false;  // the block being read is the header
    bool end_asked_ = false;     // the file was ended at a leader
    int zero_run_ = 0;
    int ran_out_run_ = 0;         // cells in a row that ran to the length limit
    int64_t ran_out_from_ = 0;    // where the first of them began
    int64_t run_start_ = 0;       // where the current run of zero bits began
    int64_t last_run_start_ = 0;  // where the last run that ended began
    int last_run_length_ = 0;
    double leader_from_ = 0;      // where the current run can be taken for a leader
    int64_t block_run_start_ = 0;  // the run of zeros before the block being read
    // A tape file ended at a leader before any block of it: held until the
    // next block shows whether that was a leader (a header after it) or a
    // dropout (a block with no leader before it, read on in this file).
    std::optional<RawTapeFile> pending_;
};

}  // namespace tarnu::archive
