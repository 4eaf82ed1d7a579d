#include "display/pace.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnu {

namespace {
constexpr std::array<int, 7> FACTORS = {1, 2, 4, 8, 16, 32, 64};
constexpr int FULL_STEP = static_cast<int>(FACTORS.size());
}  // namespace

Pace::Pace(int factor) {
    const auto it = std::find(FACTORS.begin(), FACTORS.end(), factor);
    step_ = it == FACTORS.end() ? FULL_STEP : static_cast<int>(it - FACTORS.begin());
}

std::optional<int> Pace::parse(std::string_view text) {
    if (text == "max") return FULL;
    if (!text.empty() && (text.back() == 'x' || text.back() == 'X')) text.remove_suffix(1);
    for (const int f : FACTORS)
        if (text == std::to_string(f)) return f;
    return std::nullopt;
}

void Pace::faster() { step_ = std::min(step_ + 1, FULL_STEP); }
void Pace::slower() { step_ = std::max(step_ - 1, 0); }

void Pace::to_next_file(uint64_t files_begun_now) {
    to_next_ = true;
    files_at_next_ = files_begun_now;
}

void Pace::files_begun(uint64_t n) {
    if (to_next_ && n > files_at_next_) to_next_ = false;
}

int Pace::factor() const { return step_ == FULL_STEP ? FULL : FACTORS[static_cast<size_t>(step_)]; }

std::string Pace::text() const {
    const std::string f = factor() == FULL ? "max" : std::to_string(factor()) + "x";
    if (paused_) return "Paused at " + f;
    if (to_next_) return "Next file: max";
    return "Pace: " + f;
}

unsigned Pace::passes_per_frame() const {
    if (full_speed()) return FULL_SPEED_PASSES;
    return static_cast<unsigned>(std::lround(TAPE_RATE * factor() / FRAMES_PER_SECOND));
}

double Pace::due(uint64_t passes) const {
    if (full_speed()) return origin_time_;
    return origin_time_ + static_cast<double>(passes - origin_passes_) / (TAPE_RATE * factor());
}

}  // namespace tarnu
