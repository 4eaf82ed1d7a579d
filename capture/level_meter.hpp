// The input's level as the tape plays, per channel: the peak and the RMS of
// every tenth of a second in dBFS (0 dB: full scale; the RMS of a full-scale
// sine is -3 dB), and what is worth telling the person at the deck: a
// channel that clips, a signal too low to be read, a channel that carries
// nothing while another carries the tape.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace tarnu::capture {

struct ChannelLevel {
    double peak_db = 0;      // of the last whole window
    double rms_db = 0;
    double loudest_db = 0;   // the loudest window's peak over the recent seconds
    int64_t clipped = 0;     // samples at or beyond CLIP_LEVEL so far
    bool clipping = false;   // some of them in the recent seconds
    bool too_low = false;    // no channel is loud enough to be read
    bool dead = false;       // this one is not, while another is
};

class LevelMeter {
public:
    static constexpr double WINDOW_SECONDS = 0.1;
    // How far back "recent" reaches: longer than the pause between a
    // record's two copies, so that a channel is judged over signal.
    static constexpr double RECENT_SECONDS = 3.0;
    // A sample this close to full scale has most likely been cut off there.
    static constexpr double CLIP_LEVEL = 0.99;
    // What a window's peak reads in dB when it holds nothing but zeros.
    static constexpr double SILENT_DB = -120;

    LevelMeter(double rate, int channels);

    // The next frames, interleaved, full scale 1.
    void take(std::span<const float> interleaved);

    // As of the last whole window (all zero before the first).
    const std::vector<ChannelLevel>& levels() const { return levels_; }
    int64_t windows() const { return windows_; }
    // A sentence for each flag raised, channels counted from 1.
    std::vector<std::string> warnings() const;

private:
    void close_window();

    int channels_;
    size_t window_frames_;
    size_t recent_windows_;
    size_t in_window_ = 0;
    std::vector<double> peak_, sum_squares_;
    std::vector<int64_t> clipped_in_window_;
    // Per recent window, per channel: its peak and its clipped samples.
    std::deque<std::vector<double>> recent_peaks_;
    std::deque<std::vector<int64_t>> recent_clips_;
    std::vector<ChannelLevel> levels_;
    int64_t windows_ = 0;
};

// The level below which the decoder cannot tell the tape signal from what
// a 16-bit capture holds anyway (see level_meter.cpp), as a share of full
// scale.
double lowest_readable_level();

}  // namespace tarnu::capture
