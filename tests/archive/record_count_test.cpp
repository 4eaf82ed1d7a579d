// The record count from the header's counts in every reading and the blocks
// after it.
#include <gtest/gtest.h>

#include "archive/arbiter/record_count.hpp"

namespace tarnu::archive {
namespace {

// One reading gives both copies of the header alike; the others, spoilt,
// give two counts: the alike one stands where the good blocks end exactly
// there, and only then.
TEST(RecordCount, TheCountBothCopiesGiveInOneReadingStandsOverSpoiltOnes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> headers;
        int seen, good_seen;
        int count;
        bool in_doubt;
    } cases[] = {
        {"161/16 and 33/33, 33 good", {{161, 16}, {33, 33}}, 33, 33, 33, false},
        {"two readings alike on two counts", {{161, 16}, {33, 33}, {50, 50}}, 33, 33, 161, true},
        {"the good blocks end short of it", {{161, 16}, {33, 33}}, 33, 30, 161, true},
        {"blocks beyond it", {{161, 16}, {33, 33}}, 35, 33, 161, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountEvidence e;
        e.headers = c.headers;
        e.last_record_seen = c.seen;
        e.last_good_record_seen = c.good_seen;
        const CountDecision d = decide_count(e);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.in_doubt, c.in_doubt);
    }
}

}  // namespace
}  // namespace tarnu::archive
