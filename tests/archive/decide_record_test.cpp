// A record's level of evidence from its copies as the readings saw them,
// the copies made bit by bit as the decoder reports them: a copy that lost
// a bit unseen and still passes its checksum, a rebuild whose bits are not
// all backed by a sure bit, and a record whose two copies are each read
// well by a different reading.
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <random>
#include <vector>

#include "archive/arbiter/assemble.hpp"
#include "archive/arbiter/decide_record.hpp"
#include "archive/arbiter/evidence.hpp"
#include "archive/rebuild/record_bits.hpp"

namespace tarnu::archive {
namespace {

constexpr int BIT = 32;                   // samples per bit
constexpr int64_t SPACING = 592 * BIT;    // from one data mark to the next
constexpr int64_t FIRST_MARK = 100000;

std::array<uint8_t, 64> random_record(uint32_t seed) {
    std::mt19937 rng(seed);
    std::array<uint8_t, 64> r{};
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    return r;
}

// The record's bits as a copy on tape holds them: data, checksum, zero gap.
std::vector<uint8_t> tape_bits(const std::array<uint8_t, 64>& data) {
    const RecordBits r = record_bits_of(data);
    // Sized once and copied into: GCC 12 at -O3 takes an insert after the
    // copy for a write past the end (a false -Warray-bounds).
    std::vector<uint8_t> bits(r.size() + 64, 0);
    std::copy(r.begin(), r.end(), bits.begin());
    return bits;
}

// A copy as one reading decoded it, with its block where the decoder put
// one (mark, 64 bytes, checksum, from the decoded bits) and the next block.
struct Copy {
    std::vector<SoftBit> bits;
    int64_t mark = 0;
    bool from_mark = true;
    RawBlock block, next;

    Copy(const std::vector<uint8_t>& tape, int64_t mark_end) : mark(mark_end) {
        for (size_t k = 0; k < tape.size(); ++k)
            bits.push_back({tape[k], 0.45f, BIT, mark_end + static_cast<int64_t>(k + 1) * BIT});
        next.start = mark_end + SPACING;
    }
    // Unsure cells over bits [from, to), their values made up.
    Copy& unsure(int from, int to) {
        for (int k = from; k < to; ++k) bits[static_cast<size_t>(k)] = {static_cast<uint8_t>(k & 1), 0.01f, BIT / 2,
                                                                         bits[static_cast<size_t>(k)].position};
        return *this;
    }
    // The tape lost bit `at`, every cell whole: the bits after come a bit
    // early, and so does the next block.
    Copy& lose_bit(int at) {
        bits.erase(bits.begin() + at);
        for (size_t k = static_cast<size_t>(at); k < bits.size(); ++k) bits[k].position -= BIT;
        next.start -= BIT;
        return *this;
    }
    // Lost in the dropout that hid the mark: its bits are there, from
    // about where the mark should have closed, but not pinned by it.
    Copy& mark_lost() {
        from_mark = false;
        return *this;
    }
    CopyView view() {
        block.start = mark;
        block.end = bits[RECORD_BITS - 1].position;
        block.bytes.assign(1, 0xFF);
        for (int k = 0; k < 65; ++k) {
            unsigned v = 0;
            for (int i = 0; i < 8; ++i) v = (v << 1) | bits[static_cast<size_t>(8 * k + i)].bit;
            block.bytes.push_back(static_cast<uint8_t>(v));
        }
        CopyView v;
        v.block = from_mark ? &block : nullptr;
        v.bits = {bits, mark, from_mark, BIT};
        v.next = &next;
        return v;
    }
};

// A record whose copy, once bit `at` is lost, still passes its checksum.
std::array<uint8_t, 64> record_passing_when_slipped(int at) {
    for (uint32_t seed = 1;; ++seed) {
        const auto data = random_record(seed);
        std::vector<uint8_t> tape = tape_bits(data);
        tape.erase(tape.begin() + at);
        RecordBits slipped{};
        std::copy_n(tape.begin(), RECORD_BITS, slipped.begin());
        if (checksum_verifies(slipped) && record_data(slipped) != data) return data;
    }
}

TEST(DecideRecord, OneCopyThatLostABitNeedsTheOtherCopyOverIt) {
    constexpr int SLIP = 8 * 30 + 3;
    const auto data = record_passing_when_slipped(SLIP);
    struct Case {
        const char* name;
        bool slipped;       // copy 2 lost bit SLIP and passes its checksum with wrong data
        int damage_from;    // copy 1 unsure over [damage_from, damage_from + 40)
        Evidence level;
    };
    const Case cases[] = {
        // The damage in copy 1 hides where the shifted copy 2 would disagree.
        {"slipped, other copy damaged at the slip", true, SLIP - 20, Evidence::bad},
        // The same damage, copy 2 whole: its bits are its own, copy 1 agrees elsewhere.
        {"whole, other copy damaged there", false, SLIP - 20, Evidence::one_copy},
    };
    for (const Case& c : cases) {
        Copy first(tape_bits(data), FIRST_MARK);
        first.unsure(c.damage_from, c.damage_from + 40);
        Copy second(tape_bits(data), FIRST_MARK + SPACING);
        if (c.slipped) second.lose_bit(SLIP);
        const RecordViews views{{first.view(), second.view()}};
        ASSERT_EQ(checksum_good(*views[0][1].block), true) << c.name;
        ASSERT_EQ(checksum_good(*views[0][0].block), false) << c.name;
        const RecordResult r = decide_record(1, views, rebuild_from_both());
        EXPECT_EQ(r.evidence(), c.level) << c.name << ": " << r.doubt;
        if (settled(r.evidence())) {
            EXPECT_EQ(r.data, data) << c.name;
        }
    }
}

// Two copies that agree are taken only when one of them stands true: two
// copies that lost the same bit (in a run of equal bits any bit of it is
// the same) hold the same wrong data, and it passes both checksums at once.
TEST(DecideRecord, CopiesThatAgreeAfterTheSameSlipAreNotTaken) {
    constexpr int SLIP = 8 * 40 + 5;
    const auto data = record_passing_when_slipped(SLIP);
    for (const bool slip : {false, true}) {
        Copy first(tape_bits(data), FIRST_MARK), second(tape_bits(data), FIRST_MARK + SPACING);
        if (slip) {
            first.lose_bit(SLIP);
            second.lose_bit(SLIP);
        }
        const RecordViews views{{first.view(), second.view()}};
        ASSERT_TRUE(checksum_good(*views[0][0].block) && checksum_good(*views[0][1].block));
        const RecordResult r = decide_record(1, views, rebuild_from_both());
        EXPECT_EQ(r.evidence(), slip ? Evidence::bad : Evidence::agree) << r.doubt;
        if (!slip) {
            EXPECT_EQ(r.data, data);
        }
    }
}

TEST(DecideRecord, RebuiltOnlyWhereEveryBitIsBacked) {
    const auto data = random_record(5);
    // A rebuild that claims the record whatever the copies hold: the level
    // must come from the copies' own sure bits.
    const RebuildFunction claims = [&](const CopyBits&, const CopyBits&) { return std::optional(data); };
    struct Case {
        const char* name;
        int first_from, first_to;    // copy 1 unsure there
        int second_from, second_to;  // copy 2 unsure there
        Evidence level;
    };
    const Case cases[] = {
        {"dropouts apart", 100, 140, 380, 420, Evidence::rebuilt},
        {"dropouts overlap", 100, 160, 120, 200, Evidence::bad},
        {"both lost the end", 300, 584, 320, 584, Evidence::bad},
    };
    for (const Case& c : cases) {
        Copy first(tape_bits(data), FIRST_MARK), second(tape_bits(data), FIRST_MARK + SPACING);
        first.unsure(c.first_from, c.first_to);
        second.unsure(c.second_from, c.second_to);
        // The unsure cells' made-up values fail both checksums.
        first.bits[static_cast<size_t>(c.first_from)].bit ^= 1;
        second.bits[static_cast<size_t>(c.second_from)].bit ^= 1;
        const RecordViews views{{first.view(), second.view()}};
        const RecordResult r = decide_record(1, views, claims);
        EXPECT_EQ(r.evidence(), c.level) << c.name << ": " << r.doubt;
    }
}

TEST(DecideRecord, CopiesReadWellByDifferentReadingsAreRebuiltExactly) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const auto data = random_record(seed);
        const auto tape = tape_bits(data);
        // Reading 1 reads copy 1 but for its dropout, and loses copy 2's
        // mark and bits; reading 2 the other way round. Neither reading
        // alone holds the record, the first copy of one and the second of
        // the other do.
        Copy a1(tape, FIRST_MARK), a2(tape, FIRST_MARK + SPACING);
        a1.unsure(128, 152);
        a2.unsure(0, 584).mark_lost();
        Copy b1(tape, FIRST_MARK), b2(tape, FIRST_MARK + SPACING);
        b1.unsure(0, 584).mark_lost();
        b2.unsure(384, 408);
        const RecordViews views{{a1.view(), a2.view()}, {b1.view(), b2.view()}};
        const RecordResult r = decide_record(1, views, rebuild_from_both());
        EXPECT_EQ(r.evidence(), Evidence::rebuilt) << "seed " << seed << ": " << r.doubt;
        EXPECT_EQ(r.data, data) << "seed " << seed;
    }
}

// A copy that lost a bit in its dropout is laid against the record where its
// whole run after the dropout agrees, not where its first bits do: a run of
// spaces there agrees a byte early or late as well.
TEST(DecideRecord, ARunAfterADropoutIsPlacedByAllOfIt) {
    auto data = random_record(31);
    for (size_t at = 18; at < 30; ++at) data[at] = 0x20;
    for (size_t at = 50; at < 60; ++at) data[at] = 0x20;
    const auto tape = tape_bits(data);
    Copy first(tape, FIRST_MARK), second(tape, FIRST_MARK + SPACING);
    first.unsure(128, 156).lose_bit(158);
    second.unsure(384, 412).lose_bit(414);
    // Both fail their checksum: the bits after each dropout stand a bit early.
    const RecordViews views{{first.view(), second.view()}};
    ASSERT_FALSE(checksum_good(*views[0][0].block));
    ASSERT_FALSE(checksum_good(*views[0][1].block));
    const RecordResult r = decide_record(1, views, rebuild_from_both());
    EXPECT_EQ(r.evidence(), Evidence::rebuilt) << r.doubt;
    EXPECT_EQ(r.data, data);
}

// With several readings of a worn copy, one may pass its checksum with
// wrong data (once in 256 times). That candidate is outvoted only when the
// other is held by both copies and the same copy, in another reading,
// holds it too; otherwise the record stays in conflict.
TEST(DecideRecord, AFalsePassIsOutvotedOnlyByBothCopiesAndItsOwnCopy) {
    const auto right = random_record(21), wrong = random_record(22);
    struct Case {
        const char* name;
        // Per reading, copy 1 and copy 2: 'r' the right data, 'w' other data
        // that passes its checksum, '-' no block.
        const char* readings[2];
        Evidence level;
    };
    const Case cases[] = {
        {"copy 1 read both ways, copy 2 right", {"wr", "r-"}, Evidence::agree},
        {"copy 1 wrong in its only reading", {"wr", "-r"}, Evidence::conflict},
        {"each copy read both ways", {"wr", "rw"}, Evidence::conflict},
    };
    for (const Case& c : cases) {
        std::vector<Copy> copies;
        copies.reserve(4);
        for (const char* reading : c.readings)
            for (int k = 0; k < 2; ++k) {
                const int64_t mark = FIRST_MARK + k * SPACING;
                if (reading[k] == '-') copies.emplace_back(tape_bits(right), mark).unsure(0, 584).mark_lost();
                else copies.emplace_back(tape_bits(reading[k] == 'r' ? right : wrong), mark);
            }
        const RecordViews views{{copies[0].view(), copies[1].view()}, {copies[2].view(), copies[3].view()}};
        const RecordResult r = decide_record(1, views, rebuild_from_both());
        EXPECT_EQ(r.evidence(), c.level) << c.name << ": " << r.doubt;
        if (settled(r.evidence())) {
            EXPECT_EQ(r.data, right) << c.name;
            EXPECT_FALSE(r.note.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarnu::archive
