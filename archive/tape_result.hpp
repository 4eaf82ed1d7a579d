// What the archive engine finds on one recording: its tape files, each
// record with how it was obtained. The engine fills it; the report, the
// file writers and the command-line front end read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnu::archive {

// One bit as the decoder decided it, with how sure the decision was.
struct SoftBit {
    uint8_t bit = 0;
    // 0 = a tie, larger = surer: the gap between the best distance of the
    // other bit and the best distance of the chosen bit, over their sum.
    float margin = 0;
    // Samples in the cell (about 32 for a whole bit); far from it means the
    // cell was cut short or ran to the length limit.
    int16_t cell_length = 0;
    // Scan position of the sample that closed the cell.
    int64_t position = 0;
};

enum class RecordSource { first_copy, second_copy, rebuilt, bad, missing };

struct RecordResult {
    int number = 0;                // 1-based
    RecordSource source = RecordSource::missing;
    std::array<uint8_t, 64> data{};  // zeros unless the record is good or was kept bad
    int64_t position = 0;          // where its first copy starts (scan position), 0 when not found
    // A good second copy that differs from the kept first copy.
    bool copies_disagree = false;
};

struct TapeFileResult {
    int number = 0;                // 1-based, in order of appearance on the recording
    int64_t start = 0;             // scan position of the tape file's leader
    double start_seconds = 0;      // the same in seconds of the recording
    int count_first = 0;           // the two record counts of the tape header
    int count_second = 0;
    int records_used = 0;          // the count decided from the blocks that follow
    std::vector<RecordResult> records;
    bool cut_off = false;          // the recording (or a long dropout) ended it early
    std::vector<std::string> warnings;
    std::string ti_name;           // name for the TI's disk: upper case, at most 10 characters
    std::string output_name;       // the file written (empty: not written)
    std::string given_name;        // the name asked for (convert --names); empty: named after the recording

    bool complete() const {
        if (cut_off || static_cast<int>(records.size()) != records_used) return false;
        for (const auto& r : records)
            if (r.source == RecordSource::bad || r.source == RecordSource::missing) return false;
        return true;
    }
    // The records' data joined in order, 64 bytes each.
    std::vector<uint8_t> data() const {
        std::vector<uint8_t> d;
        d.reserve(records.size() * 64);
        for (const auto& r : records) d.insert(d.end(), r.data.begin(), r.data.end());
        return d;
    }
};

struct RecordingResult {
    std::string path;              // as given
    std::string error;             // non-empty: the recording could not be read (why)
    int64_t samples = 0;           // canonical samples scanned
    double seconds = 0;
    std::vector<TapeFileResult> files;
    int channels = 1, channel = 1;     // the recording's channels and the one read (from 1)
    std::vector<int> unread_signals;   // other channels carrying a tape signal of their own, not read
};

}  // namespace tarnu::archive
