#include "capture/level_meter.hpp"

#include <algorithm>
#include <cmath>

#include "audio/chain/condition.hpp"

namespace tarnu::capture {

namespace {

double to_db(double level) {
    return level > 0 ? std::max(LevelMeter::SILENT_DB, 20 * std::log10(level)) : LevelMeter::SILENT_DB;
}

}  // namespace

// The readings find the square wave with a threshold set against the local
// level, and take a stretch whose local level stays below the silence gate
// (ConditionOptions::gate, 3 % of the recording's own level) for silence.
// Everything is relative to the recording's level, save what the capture
// itself adds: the FLAC keeps 16 bits, and its step (1/32,768 of full scale)
// is the least that any quiet stretch holds. For the gate to stand above
// that step, so that the pauses between the tape's blocks read as silence
// and not as changes, the signal's level must be at least step / gate:
// 1/32,768 / 0.03, about 0.001 of full scale (-59.9 dBFS). (The leader's rate is
// found against a floor of 1e-4 at 30 % of the peak, which asks for less:
// 3.3e-4.) Below that level nothing can be read from the capture.
double lowest_readable_level() { return (1.0 / 32768) / audio::ConditionOptions{}.gate; }

LevelMeter::LevelMeter(double rate, int channels)
    : channels_(std::max(1, channels)),
      window_frames_(static_cast<size_t>(std::max(1.0, std::round(rate * WINDOW_SECONDS)))),
      recent_windows_(static_cast<size_t>(std::round(RECENT_SECONDS / WINDOW_SECONDS))),
      peak_(static_cast<size_t>(channels_)), sum_squares_(static_cast<size_t>(channels_)),
      clipped_in_window_(static_cast<size_t>(channels_)), levels_(static_cast<size_t>(channels_)) {
    for (ChannelLevel& l : levels_) l.peak_db = l.rms_db = l.loudest_db = SILENT_DB;
}

void LevelMeter::take(std::span<const float> interleaved) {
    const auto n = static_cast<size_t>(channels_);
    for (size_t i = 0; i + n <= interleaved.size(); i += n) {
        for (size_t c = 0; c < n; ++c) {
            const double x = std::fabs(static_cast<double>(interleaved[i + c]));
            peak_[c] = std::max(peak_[c], x);
            sum_squares_[c] += x * x;
            if (x >= CLIP_LEVEL) ++clipped_in_window_[c];
        }
        if (++in_window_ == window_frames_) close_window();
    }
}

void LevelMeter::close_window() {
    const auto n = static_cast<size_t>(channels_);
    recent_peaks_.push_back(peak_);
    recent_clips_.push_back(clipped_in_window_);
    if (recent_peaks_.size() > recent_windows_) {
        recent_peaks_.pop_front();
        recent_clips_.pop_front();
    }
    // Judged only over whole recent seconds: the first windows of a capture
    // say too little about the tape.
    const bool judged = recent_peaks_.size() == recent_windows_;
    const double readable = lowest_readable_level();
    bool any_readable = false;
    std::vector<double> loudest(n, 0);
    for (size_t c = 0; c < n; ++c) {
        for (const auto& w : recent_peaks_) loudest[c] = std::max(loudest[c], w[c]);
        any_readable = any_readable || loudest[c] >= readable;
    }
    for (size_t c = 0; c < n; ++c) {
        ChannelLevel& l = levels_[c];
        l.peak_db = to_db(peak_[c]);
        l.rms_db = to_db(std::sqrt(sum_squares_[c] / static_cast<double>(window_frames_)));
        l.loudest_db = to_db(loudest[c]);
        l.clipped += clipped_in_window_[c];
        l.clipping = std::any_of(recent_clips_.begin(), recent_clips_.end(), [c](const auto& w) { return w[c] > 0; });
        const bool low = judged && loudest[c] < readable;
        l.too_low = low && !any_readable;
        l.dead = low && any_readable;
        peak_[c] = sum_squares_[c] = 0;
        clipped_in_window_[c] = 0;
    }
    in_window_ = 0;
    ++windows_;
}

std::vector<std::string> LevelMeter::warnings() const {
    std::vector<std::string> out;
    for (size_t c = 0; c < levels_.size(); ++c) {
        const std::string name = "channel " + std::to_string(c + 1);
        const ChannelLevel& l = levels_[c];
        if (l.clipping) out.push_back(name + " clips: turn the level down");
        if (l.dead) out.push_back(name + " carries nothing: check the cable");
    }
    if (!levels_.empty() && levels_[0].too_low)
        out.push_back(levels_.size() == 1 ? "the signal is too low to read: turn the level up (is the tape playing?)"
                                          : "every channel is too low to read: turn the level up (is the tape playing?)");
    return out;
}

}  // namespace tarnu::capture
