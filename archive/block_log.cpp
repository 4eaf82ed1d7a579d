#include "archive/block_log.hpp"

#include "archive/assemble.hpp"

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
}  // namespace

float bit_margin(const BitEvent& e) {
    int32_t d0 = e.P0, d1 = e.P1;
    if (e.phase < 0) d0 = e.N0, d1 = e.N1;
    if (e.phase == 0) d0 = std::min(e.P0, e.N0), d1 = std::min(e.P1, e.N1);
    const int32_t chosen = e.bit ? d1 : d0, other = e.bit ? d0 : d1;
    const int32_t sum = chosen + other;
    return sum > 0 ? static_cast<float>(other - chosen) / static_cast<float>(sum) : 0.0f;
}

int leader_zero_bits() {
    return static_cast<int>(std::lround(std::sqrt(static_cast<double>(GAP_ZERO_BITS) * (LEADER_BITS - LEVEL_CELLS))));
}

void BlockLog::bit(const BitEvent& e) {
    if (in_file_ && file_.bits.size() < MAX_FILE_BITS)
        file_.bits.push_back(SoftBit{static_cast<uint8_t>(e.bit), bit_margin(e), static_cast<int16_t>(e.length), e.position});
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
    if (!in_file_ && !header_block_ && !in_block_) {
        // The first block after the decoder reset is the tape header.
        header_block_ = true;
        file_ = RawTapeFile{};
        file_.leader_start = last_run_start_ > 0 ? last_run_start_ : position;
        file_.after_leader = last_run_length_ >= leader_zero_bits();
        in_file_ = true;
        // The mark's bits came before the file was opened.
        file_.bits.clear();
    }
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
    header_block_ = false;
}

void BlockLog::tape_header(int, int, int64_t) { conv_.read_on(); }

std::optional<SaveAnswer> BlockLog::save(int) {
    finish(end_asked_ ? RawTapeFile::End::leader : RawTapeFile::End::count);
    return SaveAnswer{SaveAnswer::Action::skip, {}};
}

void BlockLog::scan_ended(int64_t) {
    if (in_file_) finish(RawTapeFile::End::scan);
}

void BlockLog::finish(RawTapeFile::End end) {
    file_.end = end;
    if (in_file_ && done_) done_(std::move(file_));
    file_ = RawTapeFile{};
    in_file_ = false;
    in_block_ = false;
    header_block_ = false;
    end_asked_ = false;
    // A leader that ended the file goes on: its zeros so far still count.
}

}  // namespace tarnu::archive
