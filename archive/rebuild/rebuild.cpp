#include "archive/rebuild/rebuild.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "archive/rebuild/bit_trust.hpp"
#include "archive/rebuild/record_bits.hpp"
#include "archive/rebuild/rebuild_rules.hpp"
#include "archive/rebuild/run_placement.hpp"

namespace tarnu::archive {

namespace {

// Two copies whose trusted bits disagree in more places than this have
// slipped against each other somewhere unnoticed (the runs are split to find
// where), or have been judged wrongly: no record is pieced from them as
// they stand.
constexpr size_t MOST_CONFLICTS = 3;
// Each distinct record that the evidence allows is one more chance for a
// wrong one to verify by luck (1 in 256); more than this many and the
// record is left bad.
constexpr size_t MOST_RECORDS = 2;
// Hidden slips looked for in one record.
constexpr int MOST_SLIPS = 4;

// The record as one placement of the runs makes it.
struct Composition {
    RecordBits bits{};
    std::vector<int> conflicts;  // indexes where the copies' trusted bits disagree
    bool covered = true;
    int first_only = 0, second_only = 0, both = 0;
};

Composition compose(const PlacedRuns& placed, const PlacedRuns::Placement& p,
                    const std::array<const CopyBits*, 2>& copies) {
    std::array<std::array<int8_t, RECORD_BITS>, 2> maps{};
    for (auto& m : maps) m.fill(-1);
    for (size_t r = 0; r < placed.runs.size(); ++r) {
        const int at = p.offsets[r];
        if (at < 0) continue;
        const auto& run = placed.runs[r];
        const auto& bits = copies[static_cast<size_t>(run.copy)]->bits;
        for (int k = 0; k < run.run.size() && at + k < RECORD_BITS; ++k)
            maps[static_cast<size_t>(run.copy)][static_cast<size_t>(at + k)] =
                static_cast<int8_t>(bits[static_cast<size_t>(run.run.begin + k)].bit ? 1 : 0);
    }
    Composition c;
    for (int i = 0; i < RECORD_BITS; ++i) {
        const int8_t a = maps[0][static_cast<size_t>(i)], b = maps[1][static_cast<size_t>(i)];
        if (a < 0 && b < 0) {
            c.covered = false;
            continue;
        }
        if (a >= 0 && b >= 0) {
            if (a != b) c.conflicts.push_back(i);
            else ++c.both;
        } else if (a >= 0) {
            ++c.first_only;
        } else {
            ++c.second_only;
        }
        c.bits[static_cast<size_t>(i)] = static_cast<uint8_t>(a >= 0 ? a : b);
    }
    return c;
}

// The run of `copy` that the placement puts over record index `at`, and the
// copy's bit there; false when none does.
bool run_over(const PlacedRuns& placed, const PlacedRuns::Placement& p, int copy, int at, size_t& run_in_copy,
              int& bit) {
    size_t nth = 0;
    for (size_t r = 0; r < placed.runs.size(); ++r) {
        if (placed.runs[r].copy != copy) continue;
        const int o = p.offsets[r];
        const auto& run = placed.runs[r].run;
        if (o >= 0 && o <= at && at < o + run.size()) {
            run_in_copy = nth;
            bit = run.begin + (at - o);
            return true;
        }
        ++nth;
    }
    return false;
}

// Placements of the runs, with every hidden slip that the copies' own
// disagreement reveals split out of the run it sits in. A copy that loses
// or gains a bit without a cell going wrong shows no damage of its own, but
// from there on it disagrees with the other copy. Which copy slipped is told
// by which split lets the two agree better; when both do about equally well,
// both are followed, and each gives its own placements.
void place_with_slips(const std::array<const CopyBits*, 2>& copies, const std::array<CopyTrust, 2>& trust,
                      const RebuildRules& rules, int slips_left, std::vector<PlacedRuns>& out) {
    const PlacementModel& model = rules.placement;
    PlacedRuns placed = place_runs(copies, trust, model);
    const Composition best = compose(placed, placed.placements[0], copies);
    if (placed.too_many || !best.covered || best.conflicts.size() <= MOST_CONFLICTS || slips_left == 0) {
        out.push_back(std::move(placed));
        return;
    }
    const int at = best.conflicts.front();
    std::array<std::array<CopyTrust, 2>, 2> split{trust, trust};
    std::array<double, 2> support{-1e300, -1e300};
    for (size_t c = 0; c < 2; ++c) {
        size_t run = 0;
        int bit = 0;
        if (!run_over(placed, placed.placements[0], static_cast<int>(c), at, run, bit)) continue;
        split_run(split[c][c], run, bit, rules.trust);
        const PlacedRuns tried = place_runs(copies, split[c], model);
        support[c] = tried.placements[0].support;
    }
    const double most = std::max(support[0], support[1]);
    if (most <= -1e300) {
        out.push_back(std::move(placed));
        return;
    }
    for (size_t c = 0; c < 2; ++c)
        if (support[c] >= most - model.support_range) place_with_slips(copies, split[c], rules, slips_left - 1, out);
}

}  // namespace

RebuildResult rebuild_record(const CopyBits& first, const CopyBits& second) {
    return rebuild_record(first, second, RebuildRules{});
}

RebuildResult rebuild_record(const CopyBits& first, const CopyBits& second, const RebuildRules& rules) {
    const std::array<const CopyBits*, 2> copies{&first, &second};
    const std::array<CopyTrust, 2> trust{judge_copy(first.bits, rules.trust, first.bit_length),
                                         judge_copy(second.bits, rules.trust, second.bit_length)};
    const PlacementModel& model = rules.placement;
    std::vector<PlacedRuns> hypotheses;
    place_with_slips(copies, trust, rules, MOST_SLIPS, hypotheses);

    RebuildResult result;
    // Where the record's bits begin is known only from a data mark that the
    // decoder found; a stretch cut where a lost mark was expected may start
    // a few bits early or late, and two such stretches agree with each
    // other at any common shift.
    const auto pinned = [&](int c) { return copies[static_cast<size_t>(c)]->from_mark && !trust[static_cast<size_t>(c)].runs.empty(); };
    if (!pinned(0) && !pinned(1)) {
        result.verdict = RebuildVerdict::ambiguous;
        return result;
    }
    double most = -1e300;
    for (const auto& h : hypotheses) most = std::max(most, h.placements[0].support);
    // Every record that an equally supported placement gives, each once.
    std::vector<RecordBits> records;
    Composition best;
    bool best_set = false;
    for (const auto& h : hypotheses) {
        if (h.placements[0].support < most - model.support_range) continue;
        if (h.too_many) {
            result.verdict = RebuildVerdict::ambiguous;
            return result;
        }
        for (const auto& p : h.placements) {
            if (p.support < most - model.support_range) continue;
            Composition c = compose(h, p, copies);
            const bool is_best = p.support == most && !best_set;
            if (!c.covered || c.conflicts.size() > MOST_CONFLICTS) {
                // The best placement leaves bits unknown; or another, as well
                // supported, does: either way the copies do not settle the record.
                result.verdict = is_best && !c.covered ? RebuildVerdict::gap : RebuildVerdict::ambiguous;
                return result;
            }
            if (is_best) {
                best = c;
                best_set = true;
            }
            // Where the copies disagree, both readings are as well supported.
            const size_t variants = size_t{1} << c.conflicts.size();
            for (size_t v = 0; v < variants; ++v) {
                RecordBits bits = c.bits;
                for (size_t k = 0; k < c.conflicts.size(); ++k)
                    if ((v >> k) & 1u) bits[static_cast<size_t>(c.conflicts[k])] ^= 1u;
                if (std::find(records.begin(), records.end(), bits) == records.end()) records.push_back(bits);
            }
        }
    }

    if (records.size() > MOST_RECORDS) {
        result.verdict = RebuildVerdict::ambiguous;
        return result;
    }
    const RecordBits* verified = nullptr;
    int verifying = 0;
    for (const auto& r : records)
        if (checksum_verifies(r)) {
            ++verifying;
            verified = &r;
        }
    if (verifying == 0) {
        result.verdict = RebuildVerdict::no_checksum;
        return result;
    }
    if (verifying > 1) {
        result.verdict = RebuildVerdict::ambiguous;
        return result;
    }
    result.verdict = RebuildVerdict::rebuilt;
    result.data = record_data(*verified);
    result.bits_first_only = best.first_only;
    result.bits_second_only = best.second_only;
    result.bits_both = best.both;
    return result;
}

std::string verdict_text(RebuildVerdict verdict) {
    switch (verdict) {
        case RebuildVerdict::rebuilt: return "rebuilt from both copies";
        case RebuildVerdict::gap: return "some bits are lost in both copies";
        case RebuildVerdict::ambiguous: return "the copies do not settle the record";
        case RebuildVerdict::no_checksum: return "the record pieced together from both copies fails its checksum";
    }
    return "unknown";
}

}  // namespace tarnu::archive
