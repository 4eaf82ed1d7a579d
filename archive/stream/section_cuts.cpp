#include "archive/stream/section_cuts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnu::archive {

namespace {

// The section's level: the peak most of its tenths of a second reach. Tape
// signal fills most of a section; the share leaves room for a long
// silence at its start.
constexpr double LEVEL_SHARE = 0.8;
// A tenth of a second this far below the level is silence; this near it,
// tape signal (or loud sound); a window that is neither breaks a silence.
constexpr int SILENT_DB = 20, LOUD_DB = 10;
// Below this a window is never loud, whatever the section's level.
constexpr int QUIET_DB = -50;
constexpr int FLOOR_DB = -120;
// Silence long enough to read the section so far (longer than any gap
// between a tape file's blocks, which follow each other without one), and
// long enough to cut without reading.
constexpr int64_t TRIAL_WINDOWS = 3, LONG_WINDOWS = 50;
constexpr double LONG_CUT_SECONDS = 2;
// Tape signal a section must hold before a silence is worth a trial, and
// before a leader ends it when it has no leader of its own (it starts in a
// tape file).
constexpr int64_t TRIAL_LOUD = 10, SECTION_LOUD = 30;
// A leader whose run begins less than this after the end of the last one
// found is the same one: found on another channel, or again after noise
// broke its run and made a data mark of it. A tape file's header and two
// records take longer.
constexpr double AFTER_LEADER_SECONDS = 2;
// A leader's first changes may be lost in noise for as long as a leader
// lasts (768 zero bytes, some 4.5 s): tape signal a section holds this long
// before a leader's run may be that leader's.
constexpr double LEADER_MOST_SECONDS = 5;
// The cut before a leader stands in the middle of the silence before it
// when there is one this near its run (noise may hide a leader's start as
// long as it lasts, some 4.5 s), else just before its run: the section
// after it starts with all of the leader that can be found, and the one
// before it is read on into the leader anyway (CutEvent::read_to).
constexpr double SILENCE_BEFORE_LEADER_SECONDS = 6;
constexpr double BEFORE_RUN_SECONDS = 0.1;
// The data mark's cells and one more, before the frame a leader is found at.
constexpr double MARK_CELLS_AND_MORE = audio::MARK_CELLS + 1;
// After a trial that found the section not read to its end, the next one
// waits until the section is this much longer (a worn tape's dropouts cost
// readings of a length that adds up to a few times the section's) and at
// least some seconds longer.
constexpr double TRIAL_GROWTH = 1.25;
constexpr double TRIAL_MORE_SECONDS = 5;

}  // namespace

SectionCuts::SectionCuts(double rate, int channels)
    : rate_(rate), channels_(std::max(1, channels)),
      dc_x_(static_cast<size_t>(channels_), 0.0),
      dc_y_(static_cast<size_t>(channels_), 0.0), window_sum_(static_cast<size_t>(channels_), 0.0), dc_pole_(1 - 2 * std::numbers::pi * 20 / rate),
      window_(std::max<int64_t>(1, static_cast<int64_t>(std::llround(rate / 10)))), histogram_(static_cast<size_t>(-FLOOR_DB + 1), 0) {
    for (int c = 0; c < channels_; ++c) finders_.emplace_back(rate);
}

SectionCuts::~SectionCuts() = default;

size_t SectionCuts::take(std::span<const float> interleaved, CutEvent& event) {
    event = {};
    const size_t frames = interleaved.size() / static_cast<size_t>(channels_);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            const auto k = static_cast<size_t>(c);
            const float x = interleaved[i * static_cast<size_t>(channels_) + k];
            dc_y_[k] = dc_pole_ * (dc_y_[k] + x - dc_x_[k]);
            dc_x_[k] = x;
            window_sum_[k] += std::fabs(dc_y_[k]);
            if (!finders_[k].add(x)) continue;
            const int64_t run = finders_[k].run_start();
            finders_[k].restart();
            const bool same = run < last_leader_end_ + frames_in(AFTER_LEADER_SECONDS);
            last_leader_end_ = at_;
            if (same) continue;
            if (!has_leader_ && loud_before(run - frames_in(LEADER_MOST_SECONDS)) < SECTION_LOUD) {
                has_leader_ = true;
                continue;
            }
            const double mark = static_cast<double>(at_) - MARK_CELLS_AND_MORE * finders_[k].cell();
            const int64_t cut = std::max({cut_before(run), at_ - frames_in(LOOK_BACK_SECONDS),
                                          section_from_ + 1});
            const int64_t read_to = std::clamp<int64_t>(static_cast<int64_t>(mark), cut, at_);
            if (event.kind == CutEvent::none)
                event = {CutEvent::leader, cut, read_to, run, cut < run - frames_in(BEFORE_RUN_SECONDS)},
                pending_leader_ = run;
        }
        ++at_;
        if (++in_window_ == window_) window_done(event);
        if (event.kind != CutEvent::none) return i + 1;
    }
    return frames;
}

int64_t SectionCuts::frames_in(double seconds) const { return static_cast<int64_t>(std::llround(seconds * rate_)); }

int SectionCuts::level_db() const { return windows_ > 0 ? percentile_db(LEVEL_SHARE) : FLOOR_DB; }

bool SectionCuts::holds_signal() const { return loud_windows_ >= SECTION_LOUD; }

int64_t SectionCuts::cut_before(int64_t run) const {
    const auto [from, to] = last_silence_;
    if (to > section_from_ && to <= run && to >= run - frames_in(SILENCE_BEFORE_LEADER_SECONDS))
        return std::max(section_from_ + 1, (from + to) / 2);
    return run - frames_in(BEFORE_RUN_SECONDS);
}

int64_t SectionCuts::loud_before(int64_t frame) const {
    int64_t n = loud_windows_;
    for (auto it = recent_.rbegin(); it != recent_.rend() && it->first + window_ > frame; ++it) n -= it->second;
    return n;
}

int SectionCuts::percentile_db(double share) const {
    const auto want = static_cast<int64_t>(std::ceil(share * static_cast<double>(windows_)));
    int64_t seen = 0;
    for (size_t b = 0; b < histogram_.size(); ++b) {
        seen += histogram_[b];
        if (seen >= want) return static_cast<int>(b) + FLOOR_DB;
    }
    return 0;
}

void SectionCuts::window_done(CutEvent& event) {
    // The window's level: the mean size of its samples on the louder
    // channel, which a click (a few samples, however loud) hardly moves.
    double mean = 0;
    for (double& sum : window_sum_) mean = std::max(mean, sum / static_cast<double>(in_window_)), sum = 0;
    const int db = mean > 0 ? std::clamp(static_cast<int>(std::floor(20 * std::log10(mean))), FLOOR_DB, 0) : FLOOR_DB;
    const int64_t start = at_ - in_window_;
    in_window_ = 0;
    ++histogram_[static_cast<size_t>(db - FLOOR_DB)];
    loudest_db_ = std::max(loudest_db_, db);
    ++windows_;
    const int level = percentile_db(LEVEL_SHARE);
    const bool loud = db >= level - LOUD_DB && db > QUIET_DB;
    recent_.push_back({start, loud});
    while (recent_.size() > static_cast<size_t>(LOOK_BACK_SECONDS * 10) + 1) recent_.pop_front();
    if (!(db < level - SILENT_DB) && silent_run_ > 0) last_silence_ = {silence_from_, start};
    if (loud) {
        ++loud_windows_;
        ++loud_since_trial_;
        silent_run_ = 0;
        long_cut_done_ = false;
        return;
    }
    if (db >= level - SILENT_DB) {
        silent_run_ = 0;
        return;
    }
    if (silent_run_++ == 0) silence_from_ = start;
    if (event.kind != CutEvent::none || !(has_leader_ || loud_windows_ >= SECTION_LOUD)) return;
    if (silent_run_ == TRIAL_WINDOWS && loud_since_trial_ >= TRIAL_LOUD && at_ - section_from_ >= next_trial_length_)
        event = {CutEvent::trial, at_, at_, 0};
    else if (silent_run_ == LONG_WINDOWS && !long_cut_done_)
        event = {CutEvent::silence, silence_from_ + frames_in(LONG_CUT_SECONDS), 0, 0};
    if (event.kind == CutEvent::silence) event.read_to = event.at;
}

void SectionCuts::cut(int64_t frame) {
    section_from_ = frame;
    std::fill(histogram_.begin(), histogram_.end(), 0);
    windows_ = 0;
    loud_windows_ = 0;
    loudest_db_ = -120;
    recent_.clear();
    loud_since_trial_ = 0;
    next_trial_length_ = 0;
    // A cut in a leader starts a section with that leader; any other
    // cut, one with none (after a long silence, no second cut in it).
    has_leader_ = pending_leader_ >= 0;
    long_cut_done_ = !has_leader_ && silent_run_ >= LONG_WINDOWS;
    pending_leader_ = -1;
}

void SectionCuts::trial_failed(int64_t frame) {
    const int64_t length = frame - section_from_;
    next_trial_length_ = std::max(static_cast<int64_t>(static_cast<double>(length) * TRIAL_GROWTH),
                                  length + frames_in(TRIAL_MORE_SECONDS));
    loud_since_trial_ = 0;
}

}  // namespace tarnu::archive
