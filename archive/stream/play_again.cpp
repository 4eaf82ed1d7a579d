#include "archive/stream/play_again.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tarnu::archive {

namespace {

// A deck is stopped and started a little early and late: the stretch
// begins this much before the first record to read again and ends this
// much after the last one.
constexpr double CUE_BEFORE = 2, CUE_AFTER = 1;

const char* word_of(const RecordResult& r) {
    if (r.evidence() == Evidence::conflict) return "in conflict";
    if (r.source == RecordSource::missing) return "not found";
    return "bad";
}

// "19", "19 and 33", "3, 7 and 9", runs as "4-9".
std::string numbers(const std::vector<int>& n) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < n.size();) {
        size_t j = i;
        while (j + 1 < n.size() && n[j + 1] == n[j] + 1) ++j;
        runs.push_back(j == i ? std::to_string(n[i]) : std::to_string(n[i]) + "-" + std::to_string(n[j]));
        i = j + 1;
    }
    std::string s;
    for (size_t i = 0; i < runs.size(); ++i) s += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
    return s;
}

// The records not settled, by what is wrong with them, in order of words first met.
std::string which_records(const TapeFileResult& f) {
    std::vector<std::pair<std::string, std::vector<int>>> groups;
    for (const RecordResult& r : f.records) {
        if (settled(r.evidence())) continue;
        const std::string w = word_of(r);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == w; });
        if (it == groups.end()) it = groups.insert(groups.end(), {w, {}});
        it->second.push_back(r.number);
    }
    std::string s;
    for (const auto& [w, n] : groups) {
        const bool one = n.size() == 1 && n.front() == n.back();
        s += (s.empty() ? "" : ", ") + std::string(one ? "record " : "records ") + numbers(n) + " " + w;
    }
    return s;
}

}  // namespace

std::string clock_time(double seconds) {
    const auto t = static_cast<long long>(std::max(0.0, seconds));
    char out[32];
    if (t >= 3600)
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
    else
        std::snprintf(out, sizeof out, "%lld:%02lld", t / 60, t % 60);
    return out;
}

std::string play_again(const TapeFileResult& f, const std::string& name) {
    if (f.complete()) return {};
    std::string what = which_records(f);
    double from = -1, to = -1;
    for (const RecordResult& r : f.records)
        for (const auto& [a, b] : r.record_again)
            if (b > a) from = from < 0 ? a : std::min(from, a), to = std::max(to, b);
    // Where the count or the header is in doubt, or no record tells its
    // place, the whole tape file is played again.
    const double file_end = static_cast<double>(std::max({f.blocks_to, f.header_to, f.start})) / 44100.0;
    if (f.count_in_doubt || f.headerless || f.cut_off || !(to > from)) {
        from = f.start_seconds;
        to = std::max(to, file_end);
        const std::string why = f.headerless ? "its header was not read"
                                : f.count_in_doubt ? "its record count is in doubt"
                                : f.cut_off ? "it ends early" : "";
        if (!why.empty()) what += (what.empty() ? "" : ", ") + why;
    }
    from = std::max(0.0, from - CUE_BEFORE);
    to += CUE_AFTER;
    const double into_from = std::max(0.0, from - f.start_seconds), into_to = std::max(0.0, to - f.start_seconds);
    return name + ": " + what + ": play again from " + clock_time(std::floor(from)) + " to " + clock_time(std::ceil(to)) +
           " (" + clock_time(std::floor(into_from)) + " to " + clock_time(std::ceil(into_to)) + " into the tape file)";
}

std::string play_again(const TapeFileResult& f) {
    return play_again(f, (f.channel > 0 ? "channel " + std::to_string(f.channel) + " " : "") + "file " + std::to_string(f.number));
}

}  // namespace tarnu::archive
