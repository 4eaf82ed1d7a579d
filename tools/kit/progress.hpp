// A progress bar on standard error, shown only when that is a terminal.
#pragma once

#include <string>

namespace tarnu::kit {

class ProgressBar {
public:
    // Shown only when `wanted` and standard error is a terminal.
    ProgressBar(std::string label, bool wanted);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void update(double fraction);  // 0..1
    void finish();                 // clears the bar

private:
    std::string label_;
    bool shown_ = false;
    int last_ = -1;
};

}  // namespace tarnu::kit
