// Records rebuilt from two damaged copies: copies made bit by bit as the
// decoder reports them (bit, margin, cell length, position), damaged the
// ways a worn tape damages them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "archive/rebuild/rebuild.hpp"

using namespace tarnu::archive;

namespace {

constexpr int BIT = 32;          // samples per bit
constexpr double SURE = 0.45;    // margin of a cleanly read bit

std::vector<uint8_t> random_record(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> r(64);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    return r;
}

// A copy as the decoder reads it from a clean tape: the record's 64 bytes
// and checksum, then the zero gap before the next block; the mark's last
// bit closes at `start`. Margins wander a little, as they do.
struct Copy {
    std::vector<SoftBit> bits;
    int64_t start = 100000;
    bool from_mark = true;

    Copy(const std::vector<uint8_t>& record, int64_t mark_end, uint32_t seed) : start(mark_end) {
        std::vector<uint8_t> bytes(record);
        unsigned sum = 0;
        for (uint8_t b : record) sum += b;
        bytes.push_back(static_cast<uint8_t>(sum & 0xFF));
        bytes.insert(bytes.end(), 8, 0);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> wander(-0.08, 0.08);
        std::uniform_int_distribution<int> jitter(-1, 1);
        for (size_t k = 0; k < bytes.size() * 8; ++k) {
            SoftBit b;
            b.bit = (bytes[k / 8] >> (7 - k % 8)) & 1;
            b.margin = static_cast<float>(SURE + wander(rng));
            b.position = mark_end + static_cast<int64_t>(k + 1) * BIT + jitter(rng);
            b.cell_length = static_cast<int16_t>(BIT + jitter(rng));
            bits.push_back(b);
        }
    }

    // A dropout over the tape's bits [from, from + lost): the decoder
    // decides `decided` cells in that time instead, unsure and long or
    // short, with made-up values; the bits after keep their time.
    Copy& dropout(int from, int lost, int decided, uint32_t seed = 7) {
        std::mt19937 rng(seed);
        const int64_t t0 = from == 0 ? start : bits[static_cast<size_t>(from - 1)].position;
        const int64_t t1 = bits[static_cast<size_t>(from + lost - 1)].position;
        std::vector<SoftBit> noise;
        for (int i = 0; i < decided; ++i) {
            SoftBit b;
            b.bit = static_cast<uint8_t>(rng() & 1);
            b.margin = static_cast<float>(0.02 * (rng() % 5));
            b.position = t0 + (t1 - t0) * (i + 1) / (decided + 1);
            b.cell_length = static_cast<int16_t>(decided < lost ? BIT + 3 : BIT / 2);
            noise.push_back(b);
        }
        bits.erase(bits.begin() + from, bits.begin() + from + lost);
        bits.insert(bits.begin() + from, noise.begin(), noise.end());
        return *this;
    }

    // The tape slipped unnoticed: from bit `at` on, one bit is missing and
    // the rest come half a bit early, every cell looking whole.
    Copy& hidden_slip(int at) {
        bits.erase(bits.begin() + at);
        for (size_t k = static_cast<size_t>(at); k < bits.size(); ++k) bits[k].position -= BIT / 2;
        return *this;
    }

    Copy& flip(int k) {
        bits[static_cast<size_t>(k)].bit ^= 1;
        return *this;
    }

    CopyBits view() const { return {bits, start, from_mark}; }
};

std::vector<uint8_t> data_of(const RebuildResult& r) { return {r.data.begin(), r.data.end()}; }

}  // namespace

struct DropoutCase {
    const char* name;
    int from1, lost1, decided1;  // dropout in the first copy
    int from2, lost2, decided2;  // and in the second
};

class RebuildFromBoth : public ::testing::TestWithParam<DropoutCase> {};

TEST_P(RebuildFromBoth, DropoutsAtDifferentPlacesRebuildExactly) {
    const DropoutCase& c = GetParam();
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const auto record = random_record(seed);
        Copy first(record, 100000, seed), second(record, 140000, seed + 100);
        first.dropout(c.from1, c.lost1, c.decided1, seed);
        second.dropout(c.from2, c.lost2, c.decided2, seed + 1);
        const RebuildResult r = rebuild_record(first.view(), second.view());
        ASSERT_TRUE(r.ok()) << c.name << " seed " << seed << ": " << verdict_text(r.verdict);
        EXPECT_EQ(data_of(r), record) << c.name << " seed " << seed;
        EXPECT_GT(r.bits_first_only, 0);
        EXPECT_GT(r.bits_second_only, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildFromBoth,
    ::testing::Values(DropoutCase{"bits_lost_in_both", 100, 30, 25, 330, 40, 34},
                      DropoutCase{"bits_gained_in_one", 60, 20, 31, 400, 25, 21},
                      DropoutCase{"first_right_after_mark", 0, 25, 21, 250, 30, 30},
                      DropoutCase{"second_over_the_checksum", 200, 30, 26, 490, 30, 26},
                      DropoutCase{"long_and_short", 40, 120, 100, 300, 8, 6},
                      DropoutCase{"close_together", 150, 30, 26, 215, 30, 27}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rebuild, DropoutsAtTheSamePlaceAreNotRebuilt) {
    const auto record = random_record(3);
    Copy first(record, 100000, 1), second(record, 140000, 2);
    first.dropout(200, 30, 26);
    second.dropout(205, 30, 27);
    const RebuildResult r = rebuild_record(first.view(), second.view());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.verdict, RebuildVerdict::gap);
    EXPECT_EQ(data_of(r), std::vector<uint8_t>(64, 0));
}

TEST(Rebuild, CopyWhoseMarkWasLostIsPlacedByTime) {
    for (int late : {-1, 0, 1}) {
        const auto record = random_record(11);
        Copy first(record, 100000, 1), second(record, 140000, 2);
        second.dropout(0, 20, 17).dropout(300, 30, 26);
        // The mark went in the dropout: the stretch starts where the mark
        // should have ended, give or take a bit.
        first.dropout(120, 30, 26);
        second.from_mark = false;
        second.start += late * BIT;
        const RebuildResult r = rebuild_record(first.view(), second.view());
        ASSERT_TRUE(r.ok()) << "mark end off by " << late << " bits: " << verdict_text(r.verdict);
        EXPECT_EQ(data_of(r), record);
    }
}

TEST(Rebuild, HiddenSlipIsFoundFromTheOtherCopy) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const auto record = random_record(seed + 40);
        Copy first(record, 100000, seed), second(record, 140000, seed + 1);
        first.dropout(80, 30, 27, seed);
        second.hidden_slip(350);
        // The slipped copy is whole up to the slip, the other from the
        // dropout on: together they cover the record.
        const RebuildResult r = rebuild_record(first.view(), second.view());
        ASSERT_TRUE(r.ok()) << "seed " << seed << ": " << verdict_text(r.verdict);
        EXPECT_EQ(data_of(r), record);
    }
}

TEST(Rebuild, TwoReadingsThatBothVerifyAreAmbiguous) {
    // Each copy has one surely decided wrong bit, at the same weight in two
    // different bytes, one setting and one clearing it: taking each copy's
    // reading, or the other's, gives two records that both verify.
    auto record = random_record(5);
    record[3] &= static_cast<uint8_t>(~0x10);
    record[40] |= 0x10;
    Copy first(record, 100000, 1), second(record, 140000, 2);
    first.flip(3 * 8 + 3);
    second.flip(40 * 8 + 3);
    const RebuildResult r = rebuild_record(first.view(), second.view());
    EXPECT_EQ(r.verdict, RebuildVerdict::ambiguous);
}

TEST(Rebuild, SureButWrongBitIsOutvotedByTheChecksum) {
    // One copy with a wrong bit and a dropout elsewhere; the other with a
    // dropout: where both are sure and disagree, only one reading verifies.
    const auto record = random_record(9);
    Copy first(record, 100000, 1), second(record, 140000, 2);
    first.flip(50).dropout(300, 30, 26);
    second.dropout(120, 30, 26);
    const RebuildResult r = rebuild_record(first.view(), second.view());
    ASSERT_TRUE(r.ok()) << verdict_text(r.verdict);
    EXPECT_EQ(data_of(r), record);
}

TEST(Rebuild, GarbageIsNotRebuilt) {
    int rebuilt = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        std::array<std::vector<SoftBit>, 2> copies;
        for (int c = 0; c < 2; ++c) {
            int64_t pos = 1000;
            for (int k = 0; k < 584; ++k) {
                SoftBit b;
                b.bit = static_cast<uint8_t>(rng() & 1);
                b.margin = static_cast<float>((rng() % 100) / 200.0);
                b.cell_length = static_cast<int16_t>(BIT - 2 + static_cast<int>(rng() % 5));
                pos += b.cell_length;
                b.position = pos;
                copies[static_cast<size_t>(c)].push_back(b);
            }
        }
        const RebuildResult r =
            rebuild_record({copies[0], 1000, true}, {copies[1], 1000, static_cast<bool>(seed & 1)});
        rebuilt += r.ok();
    }
    EXPECT_EQ(rebuilt, 0);
}

TEST(Rebuild, OddInputsGiveAnAnswerWithoutHarm) {
    const auto record = random_record(2);
    const Copy good(record, 100000, 1);
    std::vector<SoftBit> one(1), few(5), same_place(600), backwards(600), odd_values(600);
    for (size_t k = 0; k < backwards.size(); ++k) {
        backwards[k] = {1, 0.5f, BIT, static_cast<int64_t>(1000000 - 32 * k)};
        same_place[k] = {static_cast<uint8_t>(k & 1), 0.5f, BIT, 5000};
        odd_values[k] = {static_cast<uint8_t>(k % 3 == 0), k % 2 ? std::numeric_limits<float>::quiet_NaN() : 1e30f,
                         static_cast<int16_t>(k % 2 ? -5 : 0), static_cast<int64_t>(k) * 32};
    }
    // A very long stretch: the recording went on long after the copy.
    std::vector<SoftBit> very_long(good.bits);
    for (int k = 0; k < 200000; ++k)
        very_long.push_back({static_cast<uint8_t>(k & 1), 0.4f, BIT, very_long.back().position + BIT});
    const std::vector<std::vector<SoftBit>*> inputs{nullptr, &one, &few, &same_place, &backwards, &odd_values};
    for (const auto* in : inputs) {
        const std::span<const SoftBit> s = in ? std::span<const SoftBit>(*in) : std::span<const SoftBit>();
        for (bool mark : {true, false}) {
            EXPECT_FALSE(rebuild_record({s, 0, mark}, {s, 0, mark}).ok());
            // Beside a whole copy, the odd one adds nothing and spoils nothing.
            const RebuildResult r = rebuild_record(good.view(), {s, 0, mark});
            if (r.ok()) {
                EXPECT_EQ(data_of(r), record);
            }
        }
    }
    Copy damaged(record, 100000, 3);
    damaged.dropout(100, 30, 26);
    const RebuildResult r = rebuild_record(damaged.view(), {very_long, good.start, true});
    ASSERT_TRUE(r.ok()) << verdict_text(r.verdict);
    EXPECT_EQ(data_of(r), record);
}
