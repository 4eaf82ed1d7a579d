#include "tools/kit/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tarnu::kit {

ProgressBar::ProgressBar(std::string label, bool wanted) : label_(std::move(label)) {
    wanted_ = wanted && ::isatty(STDERR_FILENO);
    start_ = std::chrono::steady_clock::now();
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double fraction) {
    if (!wanted_) return;
    if (!shown_) {
        // Short work finishes before a bar would be worth looking at.
        if (std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(500)) return;
        shown_ = true;
    }
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
    if (percent == last_) return;
    last_ = percent;
    constexpr int WIDTH = 40;
    const int filled = percent * WIDTH / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d %%", label_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(WIDTH - filled), '.').c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 50, "");
    std::fflush(stderr);
    shown_ = false;
    wanted_ = false;
}

}  // namespace tarnu::kit
