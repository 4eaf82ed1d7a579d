#include "records/tally.hpp"

#include <cmath>

namespace tarnu {

namespace {
// Byte times from one data mark to the next on the tape: a header block is
// 3 bytes, a record copy 66 (data mark, 64 data bytes, checksum), and every
// record copy is led by 8 zero bytes.
constexpr double HEADER_TO_COPY = 2 + 8 + 1;
constexpr double COPY_TO_COPY = 65 + 8 + 1;
constexpr double MARK_TO_CHECKSUM = 65;
}  // namespace

TapeFileTally& RecordTally::current() {
    if (files_.empty()) files_.emplace_back();
    return files_.back();
}

void RecordTally::warn(const std::string& w) { current().warnings.push_back(w); }

// The cause comes first: the warnings that follow from it come after.
const char* const CUT_BY_SKIP = "header cut by the skip after the last save";

void RecordTally::start_file(int records) {
    files_.emplace_back();
    files_.back().records = records;
    if (cut_ahead_) files_.back().warnings.push_back(CUT_BY_SKIP);
    cut_ahead_ = false;
    last_mark_ = header_mark_;
    last_was_header_ = true;
    mark_ = -1;
}

void RecordTally::copy_mark(int64_t position) {
    prev_mark_ = last_mark_;
    prev_was_header_ = last_was_header_;
    mark_ = position;
    last_mark_ = position;
    last_was_header_ = false;
    differ_ = 0;
    sum_ = 0;
}

std::string RecordTally::copy_end(int64_t position, int record) {
    if (mark_ < 0 || prev_mark_ < 0 || position <= mark_) return {};
    // The tape's own speed, from this block: the byte time.
    const double byte_time = static_cast<double>(position - mark_) / MARK_TO_CHECKSUM;
    const double expected = prev_was_header_ ? HEADER_TO_COPY : COPY_TO_COPY;
    const double extra = static_cast<double>(mark_ - prev_mark_) / byte_time - expected;
    // Half a block more than the spacing: a whole block fits in the gap.
    if (extra < COPY_TO_COPY / 2) return {};
    const long missed = std::lround(extra / COPY_TO_COPY);
    const std::string w = (missed > 1 ? std::to_string(missed) + " blocks" : std::string("block")) +
                          " missed before rec " + std::to_string(record);
    warn(w);
    return w;
}

void RecordTally::second_copy_byte(uint8_t byte, uint8_t kept) {
    sum_ += byte;
    if (byte != kept) ++differ_;
}

std::string RecordTally::second_copy_end(int record, uint8_t checksum) {
    if (differ_ == 0 || (sum_ & 0xFF) != checksum) return {};
    const std::string w = "rec " + std::to_string(record) + ": its good 2nd copy differs";
    warn(w);
    return w;
}

std::string TapeFileTally::warning_text() const {
    if (warnings.empty()) return {};
    std::string w = warnings.front();
    if (warnings.size() > 1) w += " (+" + std::to_string(warnings.size() - 1) + " more)";
    return w;
}

bool RecordTally::cut_by_skip(const TapeFileTally& f) { return !f.warnings.empty() && f.warnings.front() == CUT_BY_SKIP; }

bool RecordTally::any_saved_doubtful() const {
    for (const auto& f : files_)
        if (!f.saved_as.empty() && f.doubtful()) return true;
    return false;
}

bool RecordTally::any_doubtful() const {
    for (const auto& f : files_)
        if (f.doubtful()) return true;
    return false;
}

}  // namespace tarnu
