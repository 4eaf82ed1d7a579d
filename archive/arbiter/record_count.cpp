#include "archive/arbiter/record_count.hpp"

#include <algorithm>
#include <map>

namespace tarnu::archive {

namespace {
std::string counts_text(const std::vector<std::pair<int, int>>& headers) {
    std::vector<int> seen;
    for (const auto& [a, b] : headers)
        for (int v : {a, b})
            if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    std::string s;
    for (size_t i = 0; i < seen.size(); ++i)
        s += (i == 0 ? "" : i + 1 == seen.size() ? " and " : ", ") + std::to_string(seen[i]);
    return s;
}
}  // namespace

CountDecision decide_count(const CountEvidence& e) {
    CountDecision d;
    // Every count each copy of the header gave, with how often.
    std::map<int, int> votes;
    for (const auto& [a, b] : e.headers) ++votes[a], ++votes[b];
    const bool header_agrees = votes.size() == 1;
    const int seen = header_agrees && votes.begin()->first > 0 ? e.last_good_record_seen : e.last_record_seen;
    const auto holds = [&](int c) {
        if (c < seen || (c == 0 && seen > 0)) return false;
        return !e.room || c <= std::max(*e.room, seen);
    };
    std::vector<int> holding;
    for (const auto& [c, n] : votes)
        if (holds(c)) holding.push_back(c);
    if (holding.empty()) {
        d.count = seen;
        if (!votes.empty())
            d.warnings.push_back("the tape header counts " + counts_text(e.headers) + " record(s), but blocks of " +
                                 std::to_string(seen) + " record(s) follow it: the blocks' count is taken");
        return d;
    }
    if (holding.size() == 1) {
        d.count = holding.front();
        if (!header_agrees)
            d.warnings.push_back("the tape header's record counts differ (" + counts_text(e.headers) +
                                 "); the blocks that follow support " + std::to_string(d.count));
        return d;
    }
    d.count = holding.back();
    d.in_doubt = true;
    d.warnings.push_back("the tape header's record counts differ (" + counts_text(e.headers) +
                         ") and the blocks that follow do not tell which holds: " + std::to_string(d.count) +
                         " is taken");
    return d;
}

}  // namespace tarnu::archive
