#include "audio/input/leader_rate.hpp"

#include "audio/input/leader_finder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/chain/condition.hpp"
#include "audio/chain/tape_speed.hpp"

namespace tarnu::audio {

namespace {

std::string with_thousands(double x) {
    const auto n = static_cast<long long>(std::llround(x));
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::optional<double> leader_cell(MonoSource& source) {
    LeaderFinder finder(source.rate());
    std::vector<float> block;
    for (;;) {
        block.clear();
        if (!source.next(block)) return std::nullopt;
        for (const float x : block)
            if (finder.add(x)) return finder.cell();
    }
}

double rate_to_read(double field, double cell) {
    const double measured = cell * BIT_RATE;
    if (!(measured >= MIN_RATE && measured <= MAX_RATE) || std::fabs(measured / field - 1) <= MOST_SPEED_ERROR)
        return field;
    return std::nearbyint(measured);
}

std::string rate_warning(double field, double rate) {
    return "the file's header gives a rate of " + with_thousands(field) + " samples a second, but its leader's bits (" +
           with_thousands(BIT_RATE) + " a second on the TI) say " + with_thousands(rate) +
           ", off by more than any tape's speed: read at " + with_thousands(rate);
}

}  // namespace tarnu::audio
