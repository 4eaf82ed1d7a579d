// A progress bar on standard error, shown only when that is a terminal and
// the work has already taken more than half a second.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tarnu::kit {

class ProgressBar {
public:
    // Shown on `out` (standard error unless given) only when `wanted` and
    // it is a terminal.
    ProgressBar(std::string label, bool wanted, std::FILE* out = stderr);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void update(double fraction);  // 0..1
    // The same with a text after the percentage, redrawn when it changes.
    void update(double fraction, const std::string& detail);
    void clear();                  // takes the bar off the screen; the next update draws it again
    void finish();                 // clears the bar for good

private:
    std::string label_;
    std::FILE* out_;
    bool wanted_ = false;
    bool shown_ = false;
    int last_ = -1;
    std::string last_detail_;
    size_t drawn_ = 0;  // characters of the line last drawn
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tarnu::kit
