#include "archive/arbiter/record_count.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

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
// Both copies of the header (in every reading) give `count`; the blocks
// show `seen` records.
CountDecision agreed_count(int count, int seen, const CountEvidence& e) {
    CountDecision d;
    d.count = std::max(count, seen);
    if (seen > count) {
        d.in_doubt = true;
        d.warnings.push_back("the tape header counts " + std::to_string(count) + " record(s), but blocks of " +
                             std::to_string(seen) + " record(s) follow it: the count is in doubt, and the " +
                             std::to_string(seen) + " are kept");
    } else if (e.room && count > std::max(*e.room, seen)) {
        d.in_doubt = true;
        d.warnings.push_back("the tape header counts " + std::to_string(count) + " record(s), but " +
                             (e.silence_after ? "silence follows" : "the next tape file begins") + " where only " +
                             std::to_string(std::max(*e.room, seen)) + " can stand: records " +
                             std::to_string(seen + 1) + " to " + std::to_string(count) +
                             " are missing, or the count is wrong");
    }
    return d;
}

// A reading that read the header well gives both its copies alike; one
// spoilt by noise gives two counts. The one count that both copies give in
// some reading stands over the spoilt ones when the blocks that pass their
// checksum end exactly there and it fits the file (a lossy copy: the
// threshold reading misreads the header as 161/16, the careful one reads
// 33/33 and 33 records).
std::optional<int> one_reading_agrees(const CountEvidence& e) {
    std::set<int> agreed;
    for (const auto& [a, b] : e.headers)
        if (a == b) agreed.insert(a);
    if (agreed.size() != 1) return std::nullopt;
    const int c = *agreed.begin();
    if (c <= 0 || c != e.last_good_record_seen || c < e.last_record_seen) return std::nullopt;
    if (e.room && c > std::max(*e.room, e.last_record_seen)) return std::nullopt;
    return c;
}

}  // namespace

CountDecision decide_count(const CountEvidence& e) {
    CountDecision d;
    // Every count each copy of the header gave, with how often.
    std::map<int, int> votes;
    for (const auto& [a, b] : e.headers) ++votes[a], ++votes[b];
    const bool header_agrees = votes.size() == 1;
    if (e.last_record_seen == 0 && !votes.empty()) {
        const bool zero_and_more = votes.size() > 1 && votes.count(0) > 0;
        if (zero_and_more || !e.after_leader) {
            d.not_a_file = true;
            d.warnings.push_back("a tape header counting " + counts_text(e.headers) + " record(s)" +
                                 (e.after_leader ? "" : " without a leader before it") +
                                 " and no block after it: not a tape file");
            return d;
        }
    }
    const int seen = header_agrees && votes.begin()->first > 0 ? e.last_good_record_seen : e.last_record_seen;
    if (header_agrees) return agreed_count(votes.begin()->first, seen, e);
    if (const auto one = one_reading_agrees(e)) {
        d.count = *one;
        d.warnings.push_back("the tape header's record counts differ between readings (" + counts_text(e.headers) +
                             "); both its copies in one reading give " + std::to_string(*one) +
                             ", the count the blocks that pass their checksum bear out");
        return d;
    }
    const auto holds = [&](int c) {
        if (c < seen || (c == 0 && seen > 0)) return false;
        return !e.room || c <= std::max(*e.room, seen);
    };
    std::vector<int> holding;
    for (const auto& [c, n] : votes)
        if (holds(c)) holding.push_back(c);
    if (holding.empty()) {
        d.count = seen;
        // The blocks fill the file up to the next tape file's leader: their count stands.
        if (!votes.empty() && e.room && *e.room == seen && !e.silence_after) {
            d.warnings.push_back("the tape header's record counts (" + counts_text(e.headers) +
                                 ") cannot both be right, and neither is; the blocks that follow fill the file up "
                                 "to the next tape file: their count, " + std::to_string(seen) + ", is taken");
            return d;
        }
        if (!votes.empty()) {
            d.in_doubt = d.impossible = true;
            d.warnings.push_back("the tape header counts " + counts_text(e.headers) + " record(s), but blocks of " +
                                 std::to_string(seen) + " record(s) follow it: the blocks' count is taken, in doubt");
        }
        return d;
    }
    if (holding.size() == 1) {
        d.count = holding.front();
        d.warnings.push_back("the tape header's record counts differ (" + counts_text(e.headers) +
                             "); the blocks that follow support " + std::to_string(d.count));
        return d;
    }
    d.count = holding.back();
    d.in_doubt = d.impossible = true;
    d.warnings.push_back("the tape header's record counts differ (" + counts_text(e.headers) +
                         ") and the blocks that follow do not tell which holds: " + std::to_string(d.count) +
                         " is taken");
    return d;
}

}  // namespace tarnu::archive
