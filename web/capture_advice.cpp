// The stretch given runs from a little before the first copy of the first
// record named to a little after the second copy of the last one (a
// record's two copies lie about a record and a half apart). A record not
// found at all has no place of its own: the stretch then runs from the
// file's leader.
#include "web/capture_advice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu::web {
namespace {

using namespace tarnu::archive;

constexpr double SCAN_RATE = 44100;  // scan positions count canonical samples
constexpr int64_t FIRST_POSITION = 45;  // the scan position of the recording's first sample
constexpr double MARGIN_SECONDS = 2;  // before the first copy, after the second

std::string clock(double seconds) {
    const auto s = static_cast<long>(std::max(0.0, seconds));
    char b[32];
    std::snprintf(b, sizeof b, "%ld:%02ld", s / 60, s % 60);
    return b;
}

// "19", "19 and 33", "3, 5 and 9", "3 and 12-46": runs of three or more
// as a range.
std::string numbers(const std::vector<int>& n) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < n.size();) {
        size_t j = i;
        while (j + 1 < n.size() && n[j + 1] == n[j] + 1) ++j;
        if (j - i >= 2) {
            parts.push_back(std::to_string(n[i]) + "-" + std::to_string(n[j]));
            i = j + 1;
        } else {
            parts.push_back(std::to_string(n[i]));
            ++i;
        }
    }
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) s += i + 1 == parts.size() ? " and " : ", ";
        s += parts[i];
    }
    return s;
}

double seconds_at(int64_t position) { return static_cast<double>(position - FIRST_POSITION) / SCAN_RATE; }

}  // namespace

std::vector<std::string> capture_advice(const RecordingResult& result) {
    std::vector<std::string> lines;
    for (const TapeFileResult& f : result.files) {
        std::vector<int> unsettled;
        double from = 1e300, to = -1;
        for (size_t k = 0; k < f.records.size(); ++k) {
            const RecordResult& r = f.records[k];
            if (settled(r.evidence())) continue;
            unsettled.push_back(static_cast<int>(k) + 1);
            const double at = r.position > 0 ? seconds_at(r.position) : f.start_seconds;
            from = std::min(from, at);
            to = std::max(to, at);
        }
        if (unsettled.empty()) continue;
        // The second copy, about a record and a half (some 1.3 s of tape) on.
        const double record_span = 1.3;
        lines.push_back("file " + std::to_string(f.number) + ": record" + (unsettled.size() > 1 ? "s " : " ") +
                        numbers(unsettled) + " bad: play again from " + clock(from - MARGIN_SECONDS) + " to " +
                        clock(to + record_span + MARGIN_SECONDS));
    }
    return lines;
}

}  // namespace tarnu::web
