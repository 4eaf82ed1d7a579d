// A record's level of evidence from its copies as the readings saw them,
// the copies made bit by bit as the decoder reports them: a copy that lost
// a bit unseen and still passes its checksum, a rebuild whose bits are not
// all backed by a sure bit, and a record whose two copies are each read
// well by a different reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    std::vector<Dropout> dropouts;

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
    // The signal lost over bits [from, to): no level change closed their
    // cells, which ran to the length limit, a few samples past a bit; the
    // bits decided there are `made_up`, the reading marks a dropout.
    Copy& lost(int from, int to, const std::vector<uint8_t>& made_up) {
        for (int k = from; k < to; ++k)
            bits[static_cast<size_t>(k)] = {made_up[static_cast<size_t>(k)], 0.32f, BIT + 3,
                                            bits[static_cast<size_t>(k)].position};
        dropouts.push_back({bits[static_cast<size_t>(from)].position - BIT, bits[static_cast<size_t>(to - 1)].position, to - from});
        return *this;
    }
    // Bits [from, to) decided unsurely, each as the tape holds it.
    Copy& weak(int from, int to) {
        for (int k = from; k < to; ++k) bits[static_cast<size_t>(k)].margin = 0.01f;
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
        v.dropouts = dropouts;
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

// The tape bits of a record that, with bits [from, to) read as zeros (a
// dropout's made-up bits), passes its checksum with other data.
std::vector<uint8_t> zeros_over(std::vector<uint8_t> tape, int from, int to) {
    std::fill(tape.begin() + from, tape.begin() + to, 0);
    return tape;
}
std::array<uint8_t, 64> record_passing_when_zeroed(int from, int to) {
    for (uint32_t seed = 1;; ++seed) {
        const auto data = random_record(seed);
        const std::vector<uint8_t> tape = zeros_over(tape_bits(data), from, to);
        RecordBits read{};
        std::copy_n(tape.begin(), RECORD_BITS, read.begin());
        if (checksum_verifies(read) && record_data(read) != data) return data;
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

namespace tarnu::archive {
namespace {

// A copy over a dropout passes its checksum with other data once in 256
// times: against a sound copy it makes no conflict. Any doubt about the
// sound copy, or any difference before the damaged copy's dropout, leaves
// the record in conflict.
TEST(DecideRecord, ADropoutOutweighsAChecksumOnlyAgainstASoundCopy) {
    constexpr int LOST_FROM = 200, LOST_TO = 228;  // 20 ms at 1,380 bits a second
    const auto data = record_passing_when_zeroed(LOST_FROM, LOST_TO);
    const auto tape = tape_bits(data);
    const auto zeroed = zeros_over(tape, LOST_FROM, LOST_TO);
    struct Case {
        const char* name;
        int damaged;          // the copy over the dropout, whose made-up bits pass with other data
        bool other_lost;      // the other copy lies over a dropout too, its made-up bits right
        int other_weak;       // bits of the other copy decided unsurely from here (0: none)
        bool other_slipped;   // the block after the other copy stands a bit off its place
        bool noise_before;    // the damaged copy also holds other bits before its dropout, read unsurely
        Evidence level;
    };
    const Case cases[] = {
        {"second copy over a dropout", 1, false, 0, false, false, Evidence::one_copy},
        {"first copy over a dropout", 0, false, 0, false, false, Evidence::one_copy},
        {"both copies over dropouts", 1, true, 0, false, false, Evidence::conflict},
        {"the other copy read unsurely", 1, false, 400, false, false, Evidence::conflict},
        {"the next block stands off", 1, false, 0, true, false, Evidence::conflict},
        {"other bits before the dropout", 1, false, 0, false, true, Evidence::conflict},
    };
    for (const Case& c : cases) {
        const int whole = 1 - c.damaged;
        std::vector<uint8_t> damaged_bits = zeroed;
        if (c.noise_before) {
            // Other data that still passes: a bit flipped early, made up for
            // by the dropout's bits.
            for (uint32_t seed = 1;; ++seed) {
                std::mt19937 rng(seed);
                damaged_bits = tape;
                damaged_bits[40] ^= 1;
                for (int k = LOST_FROM; k < LOST_TO; ++k) damaged_bits[static_cast<size_t>(k)] = rng() & 1;
                RecordBits read{};
                std::copy_n(damaged_bits.begin(), RECORD_BITS, read.begin());
                if (checksum_verifies(read)) break;
            }
        }
        std::array<Copy, 2> copies{Copy(damaged_bits, FIRST_MARK), Copy(tape, FIRST_MARK + SPACING)};
        if (c.damaged == 1) copies = {Copy(tape, FIRST_MARK), Copy(damaged_bits, FIRST_MARK + SPACING)};
        Copy& hit = copies[static_cast<size_t>(c.damaged)];
        Copy& other = copies[static_cast<size_t>(whole)];
        hit.lost(LOST_FROM, LOST_TO, damaged_bits);
        if (c.noise_before) hit.weak(32, 48);
        if (c.other_lost) other.lost(400, 428, tape);
        if (c.other_weak > 0) other.weak(c.other_weak, c.other_weak + 30);
        if (c.other_slipped) other.next.start -= BIT;
        const RecordViews views{{copies[0].view(), copies[1].view()}};
        ASSERT_TRUE(checksum_good(*views[0][0].block) && checksum_good(*views[0][1].block)) << c.name;
        ASSERT_NE(data_of(*views[0][static_cast<size_t>(c.damaged)].block), data) << c.name;
        const RecordResult r = decide_record(1, views, rebuild_from_both());
        EXPECT_EQ(r.evidence(), c.level) << c.name << ": " << r.doubt;
        if (!settled(r.evidence())) continue;
        EXPECT_EQ(r.data, data) << c.name;
        EXPECT_EQ(r.source, whole == 0 ? RecordSource::first_copy : RecordSource::second_copy) << c.name;
        const std::string words[] = {"first", "second"};
        // Where the dropout begins, in minutes and seconds of the recording
        // (whose first sample is at 45).
        char at[32];
        std::snprintf(at, sizeof at, "0:%06.3f", static_cast<double>(hit.dropouts.front().from - 45) / 44100);
        EXPECT_NE(r.note.find("the " + words[c.damaged] + " copy lies over a dropout at " + at), std::string::npos)
            << c.name << ": " << r.note;
        EXPECT_NE(r.note.find("the " + words[whole] + " copy, undamaged, stands"), std::string::npos) << c.name << ": " << r.note;
    }
}

// A copy over a dropout whose made-up bits are the tape's passes with the
// same data as the other copy: the two independent copies agree.
TEST(DecideRecord, ACopyOverADropoutThatAgreesKeepsAgree) {
    const auto data = random_record(41);
    const auto tape = tape_bits(data);
    Copy first(tape, FIRST_MARK), second(tape, FIRST_MARK + SPACING);
    second.lost(300, 328, tape);
    const RecordViews views{{first.view(), second.view()}};
    const RecordResult r = decide_record(1, views, rebuild_from_both());
    EXPECT_EQ(r.evidence(), Evidence::agree) << r.doubt;
    EXPECT_EQ(r.data, data);
    EXPECT_TRUE(r.note.empty()) << r.note;
}

}  // namespace
}  // namespace tarnu::archive
