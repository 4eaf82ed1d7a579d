// Where a recording that grows may be cut into sections that are each
// converted alone: only where one tape file has certainly ended.
//
//   leader   the next tape file's leader is found (a run of equal cells and
//            its data mark, audio/input/leader_finder.hpp) while the section
//            holds a leader of its own: the cut comes just before its run;
//   trial    a silence of three tenths of a second follows tape signal: the
//            engine reads the section so far once (the first reading) and
//            cuts there if its last tape file is read to its end;
//   silence  five seconds of silence after a tape file: cut two seconds in.
//
// Silence is told against the section's own level: a tenth of a second
// whose mean level lies 20 dB below most of the section's (the level of its
// tape signal). Everything is counted in frames from the recording's start, one
// frame at a time, so the cuts do not depend on how the frames arrive.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <memory>
#include <span>
#include <vector>

#include "audio/input/leader_finder.hpp"

namespace tarnu::archive {

struct CutEvent {
    enum Kind { none, leader, trial, silence } kind = none;
    int64_t at = 0;  // leader, silence: the frame to cut at; trial: the end of the stretch to read
    // The section before the cut is read on to here (the rest of the leader
    // after a cut in it: the last tape file before is read as one that the
    // next leader ends), what it finds past the cut left to the next section.
    int64_t read_to = 0;
    int64_t leader_from = 0;  // leader: where its run began
    // leader: the cut stands in a silence before it; else just before its
    // run, which noise may have made late (the engine may move it earlier).
    bool in_silence = false;
};

class SectionCuts {
public:
    SectionCuts(double rate, int channels);
    ~SectionCuts();
    // Takes frames (interleaved) up to the first event among them and
    // returns how many it took; `event` says what came (none: all taken).
    size_t take(std::span<const float> interleaved, CutEvent& event);
    // The engine cut the recording at `frame`: a new section starts there.
    void cut(int64_t frame);
    // The trial that ended at `frame` found the section's last tape file
    // not read to its end: the next trial waits for the section to grow.
    void trial_failed(int64_t frame);
    int64_t frames() const { return at_; }
    // Of the section so far: the level of its tape signal (dBFS, none:
    // below -120), its loudest tenth of a second, and whether it holds tape
    // signal (loud for three seconds).
    int level_db() const;
    int loudest_db() const { return loudest_db_; }
    bool holds_signal() const;

    // The most a cut may lie behind the frame it is found at.
    static constexpr double LOOK_BACK_SECONDS = 12;

private:
    void window_done(CutEvent& event);
    int percentile_db(double share) const;
    // The section's loud windows that ended by `frame`.
    int64_t loud_before(int64_t frame) const;
    // Where to cut before a leader whose run begins at `run`.
    int64_t cut_before(int64_t run) const;
    int64_t frames_in(double seconds) const;

    double rate_;
    int channels_;
    std::vector<audio::LeaderFinder> finders_;
    std::vector<double> dc_x_, dc_y_;
    std::vector<double> window_sum_;  // of the window so far, per channel: the samples' sizes
    double dc_pole_;
    int64_t window_ = 4410;  // frames in a tenth of a second
    int64_t at_ = 0;         // frames taken
    int64_t in_window_ = 0;
    std::pair<int64_t, int64_t> last_silence_{0, 0};  // the last run of silent windows that ended
    // The section's windows by their peak in whole dB (0 = -120 dB and below).
    std::vector<int64_t> histogram_;
    int64_t windows_ = 0;
    int64_t section_from_ = 0;
    bool has_leader_ = false;
    int64_t last_leader_end_ = INT64_MIN / 2;  // where the last leader found ended (any channel)
    int64_t silent_run_ = 0;     // windows of silence in a row
    int64_t silence_from_ = 0;   // the frame where they began
    int64_t loud_since_trial_ = 0;
    int64_t next_trial_length_ = 0;  // a section shorter than this waits
    bool long_cut_done_ = false;
    int64_t loud_windows_ = 0;    // tape signal in the section, in windows
    int loudest_db_ = -120;
    int64_t pending_leader_ = -1; // the run of the leader a leader event cuts before
    std::deque<std::pair<int64_t, bool>> recent_;  // the last windows: start, loud
};

}  // namespace tarnu::archive
