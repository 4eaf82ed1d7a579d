// What the archive engine finds on one recording: its tape files, each
// record with how it was obtained. The engine fills it; the report, the
// file writers and the command-line front end read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnu::archive {

// The scan position of a recording's first sample: positions (of blocks,
// records, tape files) count from it, the map's stretches from 0.
inline constexpr int64_t SCAN_FIRST_SAMPLE = 45;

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

// How well a record's data is backed (archive/arbiter/evidence.hpp says how each is
// decided). The first three are settled; the last two are not.
enum class Evidence {
    agree,     // two independent copies or readings agree
    one_copy,  // one copy passes its checksum and the other copy's sure bits agree with it
    rebuilt,   // rebuilt from both copies under the strict rule
    conflict,  // two good candidates differ: nothing is picked
    bad,       // no candidate stands
};

inline bool settled(Evidence e) { return e == Evidence::agree || e == Evidence::one_copy || e == Evidence::rebuilt; }

struct RecordResult {
    int number = 0;                // 1-based
    RecordSource source = RecordSource::missing;
    std::array<uint8_t, 64> data{};  // zeros unless the record is good or was kept bad
    int64_t position = 0;          // where its first copy starts (scan position), 0 when not found
    // A good second copy that differs from the kept first copy.
    bool copies_disagree = false;
    // The level of evidence the arbiter gave; unset (a record made by hand)
    // it follows from the source: a good copy counts as one copy.
    std::optional<Evidence> level;
    // Why a record is not settled, in plain words (empty when it is).
    std::string doubt;
    // How a settled record was decided against evidence that spoke against
    // it, in plain words (empty: nothing did).
    std::string note;
    // The reading (and channel) whose copy gave the data; empty when rebuilt or not settled.
    std::string reading;
    // Over several takes: the take that gave it (from 1; 0: one recording),
    // and for a record still not settled, the stretch of each take (seconds
    // of that take, from and to; both 0 where not known) to record again.
    int take = 0;
    std::vector<std::pair<double, double>> record_again;

    Evidence evidence() const {
        if (level) return *level;
        switch (source) {
            case RecordSource::first_copy:
            case RecordSource::second_copy: return Evidence::one_copy;
            case RecordSource::rebuilt: return Evidence::rebuilt;
            default: return Evidence::bad;
        }
    }
};

struct TapeFileResult {
    int number = 0;                // 1-based, in order of appearance on the recording
    int64_t start = 0;             // scan position of the tape file's leader
    double start_seconds = 0;      // the same in seconds of the recording
    int count_first = 0;           // the two record counts of the tape header
    int count_second = 0;
    int records_used = 0;          // the count decided from the blocks that follow
    // The header's counts and the blocks after it leave the count open
    // (archive/arbiter/record_count.hpp): the file is not settled.
    bool count_in_doubt = false;
    int stray_blocks = 0;          // blocks found where no block should stand, left out
    // Where its parts stand (scan positions; both 0 where there is none):
    // the header from its data mark to its last byte, the record blocks
    // from the first one's data mark to the end of the last one placed.
    int64_t header_from = 0, header_to = 0;
    int64_t blocks_from = 0, blocks_to = 0;
    std::vector<std::string> readings;  // the readings the arbiter decided from, in order
    std::vector<RecordResult> records;
    bool cut_off = false;          // the recording (or a long dropout) ended it early
    std::vector<std::string> warnings;
    std::string ti_name;           // name for the TI's disk: upper case, at most 10 characters
    std::string output_name;       // the file written (empty: not written)
    std::string given_name;        // the name asked for (convert --names); empty: named after the recording
    int channel = 0;               // the channel it was read from, when a channel other than the chosen one holds a tape of its own (from 1); 0: the recording's chosen channel
    // No tape header was read before its blocks (the recording starts late,
    // or the header was lost): records may be missing before the first
    // block, and its count is never settled.
    bool headerless = false;
    // Where its records are numbered from when it has no header: the place
    // of its first block on the tape (1: the first record, or not known).
    int first_number = 1;

    bool complete() const {
        if (cut_off || static_cast<int>(records.size()) != records_used) return false;
        for (const auto& r : records)
            if (!settled(r.evidence())) return false;
        return !count_in_doubt && !headerless;
    }
    // The records' data joined in order, 64 bytes each.
    std::vector<uint8_t> data() const {
        std::vector<uint8_t> d;
        d.reserve(records.size() * 64);
        for (const auto& r : records) d.insert(d.end(), r.data.begin(), r.data.end());
        return d;
    }
};

// What one stretch of a recording holds, as the recording's map tells it.
enum class StretchKind {
    silence,          // nothing, or too little to be anything
    leader,           // the run of zero bits before a tape header
    header,           // a tape header (data mark and the two counts)
    blocks,           // a tape file's record blocks: settled or in doubt, as its file is
    unread_signal,    // tape signal that no tape file takes up
    other_sound,      // sound that is not tape signal: speech, music, noise
};

// One stretch of one channel, in canonical samples (44,100 a second) from
// the recording's first sample, `from` included and `to` not.
struct MapStretch {
    StretchKind kind = StretchKind::silence;
    int64_t from = 0, to = 0;
    int channel = 1;        // from 1
    int tape_file = 0;      // the tape file it belongs to (leader, header, blocks), from 1; 0: none
    bool settled = false;   // blocks: every record of the file settled and the file complete
};

// One take of a tape merged with others (archive/takes.hpp).
struct TakeSummary {
    std::string path;
    double seconds = 0;
    int alone = 0;  // settled records that no other take gave
    std::string error;
};

struct RecordingResult {
    std::string path;              // as given
    std::string error;             // non-empty: the recording could not be read (why)
    int64_t samples = 0;           // canonical samples scanned
    double seconds = 0;
    std::vector<TapeFileResult> files;
    int channels = 1, channel = 1;     // the recording's channels and the one read (from 1)
    std::vector<int> unread_signals;   // other channels carrying a tape signal of their own, not read
    std::vector<std::string> source_notes;  // of the file itself: what of it is left unread (audio::SourceInfo::notes)
    std::vector<TakeSummary> takes;    // the takes merged into it (empty: one recording)
    // Every stretch of every channel read, in order of channel and then of
    // time, each channel's stretches meeting end to end from 0 to `samples`.
    std::vector<MapStretch> map;
    // What the engine noticed about the recording as a whole, in plain words.
    std::vector<std::string> notes;
};

}  // namespace tarnu::archive
