// A record merged over takes is at least as well settled as the best take
// settles it alone, never better on weaker grounds, and a conflict where
// takes settle different data.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/takes/merge_record.hpp"

namespace tarnu::archive {
namespace {

std::array<uint8_t, 64> data(uint8_t v) {
    std::array<uint8_t, 64> d{};
    d.fill(v);
    return d;
}

RecordResult record(Evidence level, uint8_t v = 1) {
    RecordResult r;
    r.number = 19;
    r.level = level;
    r.data = data(v);
    r.source = level == Evidence::rebuilt ? RecordSource::rebuilt : RecordSource::second_copy;
    if (!settled(level)) r.doubt = "not backed";
    return r;
}

struct Verdict {
    Evidence level;
    uint8_t value;
};

struct FloorCase {
    const char* name;
    Verdict merged;
    std::vector<std::optional<Verdict>> takes;  // each take's own decision, none: it holds no copy
    Evidence level;                              // the merge's
    uint8_t value;                               // its data, where settled
    int take;                                    // the take it names (from 1), 0 none
    const char* said = "";                       // in its note
};

class MergedRecord : public ::testing::TestWithParam<FloorCase> {};

TEST_P(MergedRecord, StandsAtLeastAsTheBestTakeAlone) {
    const FloorCase& c = GetParam();
    std::vector<TakeDecision> own;
    for (size_t t = 0; t < c.takes.size(); ++t)
        if (c.takes[t]) own.push_back({t, record(c.takes[t]->level, c.takes[t]->value)});
    const RecordResult out = at_least_as_takes(record(c.merged.level, c.merged.value), own);
    EXPECT_EQ(out.evidence(), c.level);
    EXPECT_EQ(out.number, 19);
    if (settled(c.level)) {
        EXPECT_EQ(out.data, data(c.value));
    }
    if (c.take > 0) {
        EXPECT_EQ(out.take, c.take);
    }
    EXPECT_NE(out.note.find(c.said), std::string::npos) << out.note;
    if (c.level == Evidence::conflict) {
        EXPECT_FALSE(out.doubt.empty());
    }
}

constexpr Evidence A = Evidence::agree, O = Evidence::one_copy, R = Evidence::rebuilt, C = Evidence::conflict,
                   B = Evidence::bad;

INSTANTIATE_TEST_SUITE_P(
    Cases, MergedRecord,
    ::testing::Values(
        // Take 2 settles it alone; the copies of both together do not.
        FloorCase{"one_take_settles_it", {B, 1}, {Verdict{B, 1}, Verdict{O, 1}}, O, 1, 2, "take 2 settles it alone (one copy)"},
        // A conflict among candidates of a take that did not settle it gives way.
        FloorCase{"a_conflict_gives_way", {C, 1}, {Verdict{O, 1}, Verdict{B, 2}}, O, 1, 1, "take 1 settles it alone"},
        // Never raised on one take's word: one copy stays one copy.
        FloorCase{"one_take_stays_at_its_level", {B, 1}, {Verdict{O, 1}, std::nullopt}, O, 1, 1, "take 1"},
        FloorCase{"rebuilt_stays_rebuilt", {B, 1}, {Verdict{R, 1}, Verdict{B, 1}}, R, 1, 1, "take 1 settles it alone (rebuilt)"},
        // Two takes that each settle it with a copy that passes agree.
        FloorCase{"two_takes_each_settle_it", {B, 1}, {Verdict{O, 1}, Verdict{O, 1}}, A, 1, 1, "takes 1 and 2 each settle it"},
        FloorCase{"one_copy_and_rebuilt", {B, 1}, {Verdict{R, 1}, Verdict{O, 1}}, O, 1, 2, "takes 1 and 2 each settle it"},
        // The merge's own decision stands where it is as strong.
        FloorCase{"the_merge_is_stronger", {A, 1}, {Verdict{O, 1}, Verdict{B, 1}}, A, 1, 0},
        FloorCase{"the_merge_is_weaker", {R, 1}, {Verdict{A, 1}, Verdict{B, 1}}, A, 1, 1, "only as rebuilt"},
        // Takes that settle different data, or other data than the merge: a conflict.
        FloorCase{"takes_settle_different_data", {B, 1}, {Verdict{O, 1}, Verdict{O, 2}}, C, 0, 0},
        FloorCase{"a_take_against_the_merge", {A, 2}, {Verdict{B, 2}, Verdict{O, 1}}, C, 0, 0},
        // Nothing settled alone: the merge's decision as it is.
        FloorCase{"no_take_settles_it", {B, 1}, {Verdict{B, 1}, Verdict{C, 2}}, B, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnu::archive
