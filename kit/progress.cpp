/*
 * Draws a one-line text bar by returning to the start of the line and overwriting it in place. An
 * update goes through only if the bar is wanted, the first half second has passed and the text
 * would differ. The remembered line length lets a shorter line, or a clear, blank out what was
 * there.
 */
#include "kit/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace tarnu::kit {

ProgressBar::ProgressBar(std::string label, bool wanted, std::FILE* out) : label_(std::move(label)), out_(out) {
    wanted_ = wanted && ::isatty(::fileno(out_));
    start_ = std::chrono::steady_clock::now();
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double fraction) { update(fraction, ""); }

void ProgressBar::update(double fraction, const std::string& detail) {
    if (!wanted_) return;
    if (!shown_) {
        // Short work finishes before a bar would be worth looking at.
        if (std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(500)) return;
        shown_ = true;
    }
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
    if (percent == last_ && detail == last_detail_) return;
    last_ = percent;
    last_detail_ = detail;
    constexpr int WIDTH = 40;
    // Integer division rounds down: 57 % gives 2280 / 100 = 22 marks and 18 dots, and only 100 %
    // fills the bar.
    const int filled = percent * WIDTH / 100;
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d %%", percent);
    std::string line = label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(WIDTH - filled), '.') + "] " + pct;
    if (!detail.empty()) line += " " + detail;
    // One line: a bar longer than the terminal would scroll at every redraw.
    winsize ws{};
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && line.size() >= ws.ws_col)
        line.resize(ws.ws_col - 1u);
    // Going from 60 characters to 52 needs 8 spaces to wipe the old tail; the second print then
    // leaves the cursor after the text.
    const size_t blank = drawn_ > line.size() ? drawn_ - line.size() : 0;
    std::fprintf(out_, "\r%s%s", line.c_str(), std::string(blank, ' ').c_str());
    if (blank > 0) std::fprintf(out_, "\r%s", line.c_str());
    drawn_ = line.size();
    std::fflush(out_);
}

void ProgressBar::clear() {
    if (!shown_ || drawn_ == 0) return;
    std::fprintf(out_, "\r%s\r", std::string(drawn_, ' ').c_str());
    std::fflush(out_);
    drawn_ = 0;
    // No percentage is -1, so the next update redraws even at an unchanged fraction.
    last_ = -1;
    last_detail_.clear();
}

void ProgressBar::finish() {
    clear();
    shown_ = false;
    wanted_ = false;
}

}  // namespace tarnu::kit
