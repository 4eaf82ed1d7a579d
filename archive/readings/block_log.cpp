#include "archive/readings/block_log.hpp"

#include "archive/arbiter/assemble.hpp"
#include "archive/arbiter/decide_record.hpp"

#include <algorithm>
#include <cmath>

namespace tarnu::archive {

namespace {
constexpr int GAP_ZERO_BITS = 8 * 8;
constexpr int LEADER_BITS = 768 * 8;
constexpr int LEVEL_CELLS = 1500;
// A tape file holds at most 255 records of two blocks of 74 bytes (with
// their gaps); bits past twice that are not kept.
constexpr size_t MAX_FILE_BITS = 2 * (3 + 255 * 2 * 74) * 8;
constexpr uint8_t DATA_MARK = 0xFF;
constexpr size_t HEADER_BYTES = 3;  // data mark and the count twice

// A tape header read as a record block: the count twice, the eight zero
// bytes of the gap and the next block's data mark where a record's data
// would stand. Record data look so once in 2^80.
bool header_shaped(const RawBlock& b) {
    if (b.bytes.size() < HEADER_BYTES + 9 || b.bytes[1] != b.bytes[2]) return false;
    for (size_t k = HEADER_BYTES; k < HEADER_BYTES + 8; ++k)
        if (b.bytes[k] != 0) return false;
    return b.bytes[HEADER_BYTES + 8] == DATA_MARK;
}

}  // namespace

float bit_margin(const BitEvent& e) {
    int32_t d0 = e.P0, d1 = e.P1;
    if (e.phase < 0) d0 = e.N0, d1 = e.N1;
    if (e.phase == 0) d0 = std::min(e.P0, e.N0), d1 = std::min(e.P1, e.N1);
    const int32_t chosen = e.bit ? d1 : d0, other = e.bit ? d0 : d1;
    const int32_t sum = chosen + other;
    return sum > 0 ? static_cast<float>(other - chosen) / static_cast<float>(sum) : 0.0f;
}

// Every run of cells that ran out is a dropout, which grows while the run
// goes on.
void BlockLog::note_ran_out(const BitEvent& e, bool kept) {
    if (ran_out_run_++ == 0) ran_out_from_ = e.position - e.length;
    if (!kept) return;
    // A run that began before the file did is the file's from its start.
    if (file_.dropouts.empty() || file_.dropouts.back().from != ran_out_from_)
        file_.dropouts.push_back({ran_out_from_, e.position, 0});
    file_.dropouts.back().to = e.position;
    file_.dropouts.back().cells = ran_out_run_;
}

int leader_zero_bits() {
    return static_cast<int>(std::lround(std::sqrt(static_cast<double>(GAP_ZERO_BITS) * (LEADER_BITS - LEVEL_CELLS))));
}

void BlockLog::bit(const BitEvent& e) {
    const bool kept = in_file_ && file_.bits.size() < MAX_FILE_BITS;
    if (kept) file_.bits.push_back(SoftBit{static_cast<uint8_t>(e.bit), bit_margin(e), static_cast<int16_t>(e.length), e.position});
    if (e.ran_out) note_ran_out(e, kept);
    else ran_out_run_ = 0;
    if (e.reading) return;
    if (e.bit == 1) {
        if (zero_run_ > 0) last_run_start_ = run_start_, last_run_length_ = zero_run_;
        zero_run_ = 0;
        return;
    }
    if (zero_run_++ == 0) run_start_ = e.position - e.length;
    if (!in_file_ || in_block_ || end_asked_ || zero_run_ < leader_zero_bits()) return;
    // Long runs of zeros also come from a dropout inside the file: only a
    // run that goes on past where the file's last block should end is a
    // leader.
    if (zero_run_ == leader_zero_bits()) leader_from_ = leader_possible_from();
    if (static_cast<double>(e.position) >= leader_from_) {
        end_asked_ = true;
        file_.next_leader = run_start_;
        conv_.end_tape_file();
    }
}

// Where a run of zeros that is still going on can be the next leader: the
// run's last leader_zero_bits() bits lie past the expected end of the last
// block of the smaller count the header gave.
double BlockLog::leader_possible_from() const {
    const BlockPlan plan = plan_blocks(file_);
    // A header without a leader before it may be record data: its counts
    // say nothing.
    if (!file_.after_leader || !(plan.spacing > 0) || file_.header.bytes.size() < 3)
        return static_cast<double>(run_start_);
    const int records = std::min(file_.header.bytes[1], file_.header.bytes[2]);
    const double last_end = records == 0 ? static_cast<double>(file_.header.end)
                                         : expected_block_start(file_, plan, 2 * records - 1) + 65 * plan.byte_length;
    return last_end + leader_zero_bits() * plan.byte_length / 8;
}

void BlockLog::block_started(int64_t position) {
    if (!in_file_ && !header_block_ && !in_block_ && pending_ && last_run_length_ < leader_zero_bits()) {
        // No leader before it: the zeros that ended the file held no block
        // of it were a dropout, and this is one of its blocks (the decoder
        // takes it for a header and reads its first bytes only).
        file_ = std::move(*pending_);
        pending_.reset();
        file_.end = RawTapeFile::End::scan;
        file_.next_leader = 0;
        in_file_ = true;
    } else if (!in_file_ && !header_block_ && !in_block_) {
        flush_pending();
        // The first block after the decoder reset is the tape header.
        header_block_ = true;
        file_ = RawTapeFile{};
        file_.leader_start = last_run_start_ > 0 ? last_run_start_ : position;
        file_.after_leader = last_run_length_ >= leader_zero_bits();
        in_file_ = true;
        // The mark's bits came before the file was opened.
        file_.bits.clear();
    }
    block_run_start_ = last_run_start_ > 0 ? last_run_start_ : position;
    zero_run_ = 0;
    in_block_ = true;
    RawBlock& b = header_block_ ? file_.header : file_.blocks.emplace_back();
    b.start = position;
}

void BlockLog::byte(int value, int64_t position) {
    if (!in_block_) return;
    RawBlock& b = header_block_ ? file_.header : file_.blocks.back();
    b.bytes.push_back(static_cast<uint8_t>(value));
    b.end = position;
}

void BlockLog::block_ended(int64_t position) {
    if (!in_block_) return;
    RawBlock& b = header_block_ ? file_.header : file_.blocks.back();
    b.end = position;
    b.ended = true;
    in_block_ = false;
    const bool was_header = header_block_;
    header_block_ = false;
    if (!was_header && header_shaped(b)) restart_at_header();
}

// The file was opened at a false data mark (noise in the leader), and the
// real header was then read as a record block: the file begins again at
// it. What came before is dropped where no block of it passed its
// checksum (noise); else it is a tape file of its own, ended by this one's
// leader. Placed from the false mark, every block after would stand on
// the wrong record.
void BlockLog::restart_at_header() {
    RawBlock header = file_.blocks.back();
    file_.blocks.pop_back();
    const double byte_length = static_cast<double>(header.end - header.start) / static_cast<double>(header.bytes.size() - 1);
    header.bytes.resize(HEADER_BYTES);
    header.end = header.start + static_cast<int64_t>(std::lround(byte_length * (HEADER_BYTES - 1)));
    std::vector<SoftBit> bits;
    for (const SoftBit& s : file_.bits)
        if (s.position > header.start) bits.push_back(s);
    std::vector<Dropout> dropouts;
    for (const Dropout& d : file_.dropouts)
        if (d.to > header.start) dropouts.push_back(d);
    // Dropped, the false start's leader is this file's: its stretch of the
    // recording is this file's own, not tape signal outside every file.
    int64_t leader_start = file_.leader_start;
    if (std::any_of(file_.blocks.begin(), file_.blocks.end(), [](const RawBlock& b) { return checksum_good(b); })) {
        file_.bits.erase(std::remove_if(file_.bits.begin(), file_.bits.end(),
                                        [&](const SoftBit& s) { return s.position > block_run_start_; }),
                         file_.bits.end());
        file_.dropouts.erase(std::remove_if(file_.dropouts.begin(), file_.dropouts.end(),
                                            [&](const Dropout& d) { return d.from > block_run_start_; }),
                             file_.dropouts.end());
        file_.next_leader = block_run_start_;
        finish(RawTapeFile::End::leader);
        leader_start = block_run_start_;
    }
    file_ = RawTapeFile{};
    file_.leader_start = leader_start;
    file_.after_leader = true;
    file_.header = std::move(header);
    file_.bits = std::move(bits);
    file_.dropouts = std::move(dropouts);
    in_file_ = true;
    end_asked_ = false;
}

std::optional<SaveAnswer> BlockLog::save(int) {
    finish(end_asked_ ? RawTapeFile::End::leader : RawTapeFile::End::count);
    return SaveAnswer{SaveAnswer::Action::skip, {}};
}

void BlockLog::scan_ended(int64_t) {
    flush_pending();
    if (in_file_) finish(RawTapeFile::End::scan);
}

void BlockLog::flush_pending() {
    if (pending_ && done_) done_(std::move(*pending_));
    pending_.reset();
}

void BlockLog::finish(RawTapeFile::End end) {
    file_.end = end;
    if (in_file_ && end == RawTapeFile::End::leader && file_.blocks.empty()) {
        pending_ = std::move(file_);
    } else if (in_file_ && done_) {
        done_(std::move(file_));
    }
    file_ = RawTapeFile{};
    in_file_ = false;
    in_block_ = false;
    header_block_ = false;
    end_asked_ = false;
    // A leader that ended the file goes on: its zeros so far still count.
}

}  // namespace tarnu::archive
