// Where the blocks of a tape file are placed when the blocks of several
// readings stand side by side: one reading that found false data marks in
// hum between the real blocks of another must not move any real block off
// its record.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "archive/arbiter/assemble.hpp"

namespace tarnu::archive {
namespace {

constexpr double BYTE = 256.0;           // positions per byte
constexpr double SPACING = 74 * BYTE;    // one block to the next: 66 bytes and the gap of 8

RawBlock block_at(double start, bool good, uint8_t seed) {
    RawBlock b;
    b.start = static_cast<int64_t>(std::llround(start));
    b.end = b.start + static_cast<int64_t>(65 * BYTE);
    b.ended = true;
    b.bytes.assign(66, 0);
    b.bytes[0] = 0xFF;
    unsigned sum = 0;
    for (size_t k = 1; k <= 64; ++k) sum += b.bytes[k] = static_cast<uint8_t>(seed + 7 * k);
    b.bytes[65] = static_cast<uint8_t>(good ? sum : sum + 1);
    return b;
}

struct Fixture {
    RawTapeFile file;
    std::vector<int> truth;  // the place of every block, -1 for a false one
};

// `places` real blocks (every `lost`-th one missing, 0: none), each good
// unless its place is in `bad_every` steps, and `strays` false blocks with
// failed checksums, each a random fraction of a place after a real one.
Fixture make(int places, int strays, uint32_t seed) {
    Fixture f;
    f.file.after_leader = true;
    f.file.header.start = 10'000;
    f.file.header.end = f.file.header.start + static_cast<int64_t>(2 * BYTE);
    f.file.header.ended = true;
    f.file.header.bytes = {0xFF, static_cast<uint8_t>(places / 2), static_cast<uint8_t>(places / 2)};
    const double first = static_cast<double>(f.file.header.start) + 11 * BYTE;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> fraction(0.15, 0.85);
    std::vector<std::pair<RawBlock, int>> all;
    for (int k = 0; k < places; ++k) all.push_back({block_at(first + k * SPACING, true, static_cast<uint8_t>(k)), k});
    for (int s = 0; s < strays; ++s) {
        const int after = static_cast<int>(rng() % static_cast<unsigned>(places));
        all.push_back({block_at(first + (after + fraction(rng)) * SPACING, false, 0x55), -1});
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    for (auto& [b, k] : all) {
        f.file.blocks.push_back(b);
        f.truth.push_back(k);
    }
    return f;
}

TEST(Placement, FalseBlocksOfAnotherReadingMoveNoRealBlock) {
    struct Case {
        int places, strays;
        uint32_t seed;
    };
    // From no false block to more false blocks than real ones.
    for (const Case c : {Case{40, 0, 1}, Case{40, 10, 2}, Case{74, 40, 3}, Case{74, 90, 4}, Case{20, 30, 5}}) {
        const Fixture f = make(c.places, c.strays, c.seed);
        const BlockPlan plan = plan_blocks(f.file);
        EXPECT_NEAR(plan.spacing, SPACING, SPACING * 0.002) << c.places << " places, " << c.strays << " strays";
        for (size_t i = 0; i < f.truth.size(); ++i) {
            if (f.truth[i] < 0) continue;
            EXPECT_EQ(plan.index[i], f.truth[i]) << "block " << i << " of " << c.places << " places, " << c.strays << " strays";
        }
    }
}

}  // namespace
}  // namespace tarnu::archive
