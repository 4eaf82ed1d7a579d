// The bit decoder's rules: the signal latch, the end detector, the phase
// choice, the decision, the level measurement and the data mark.
#include <gtest/gtest.h>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::test {
namespace {

// A converter as the decoder reset leaves it, with flat templates.
std::unique_ptr<Session> decoder() {
    auto s = std::make_unique<Session>(std::vector<std::string>{});
    learn::reset_for_capture(*s->conv);
    return s;
}

// Feeds samples and returns the lengths of the cells compared.
std::vector<int> cell_lengths(Converter& c, const std::vector<int>& samples) {
    std::vector<int> lengths;
    c.cell_tap = [&](const CellView& v) { lengths.push_back(v.length); };
    for (int v : samples) c.intake(v);
    return lengths;
}

TEST(Intake, QuietBandLeavesTheLatchOpen) {
    const struct { int first; bool latched; } cases[] = {{96, false}, {160, false}, {95, true}, {161, true}};
    for (const auto& c : cases) {
        auto s = decoder();
        s->conv->intake(128);
        s->conv->intake(c.first);
        EXPECT_EQ(s->conv->F1, c.latched ? 1 : 0) << c.first;
        EXPECT_EQ(s->conv->ICOUNTER, c.latched ? 2 : 1) << c.first;
        if (c.latched) {
            EXPECT_EQ(s->conv->BITZ[1], c.first);
        }
    }
}

TEST(Intake, AllQuietSamplesStartNoCell) {
    auto s = decoder();
    std::vector<int> quiet(5000, 140);
    EXPECT_TRUE(cell_lengths(*s->conv, quiet).empty());
}

TEST(EndDetector, ArmingClosesTheCellFiveSamplesLater) {
    // Samples 23 and 24 of a cell, then flat: the detector first runs on 24.
    const struct { int s23, s24; int length; } cases[] = {
        {200, 197, 29},  // fall of 3
        {200, 198, 29},  // fall of exactly 2 arms on the first run
        {200, 199, 36},  // fall of 1 does not; the length limit closes it
        {200, 201, 36},  // a rise never arms
    };
    for (const auto& c : cases) {
        auto s = decoder();
        std::vector<int> cell(22, 128);
        cell[0] = 60;  // opens the cell
        cell.push_back(c.s23);
        for (int i = 0; i < 20; ++i) cell.push_back(c.s24);
        const auto lengths = cell_lengths(*s->conv, cell);
        ASSERT_FALSE(lengths.empty()) << c.s24;
        EXPECT_EQ(lengths[0], c.length) << c.s23 << "," << c.s24;
    }
}

TEST(EndDetector, CountdownDroppedByLengthLimit) {
    auto s = decoder();
    std::vector<int> cell(32, 128);
    cell[0] = 60;
    cell.push_back(220);  // sample 33: rise
    cell.push_back(200);  // sample 34: falls by 20, arms
    for (int i = 0; i < 10; ++i) cell.push_back(200);
    const auto lengths = cell_lengths(*s->conv, cell);
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(lengths[0], 36);
    EXPECT_EQ(s->conv->CNTDWN, 0);
}

TEST(EndDetector, RulesAfterTheFirstRun) {
    // After a largest rise of 10, a rise of 3 arms; a rise of 4 does not.
    for (const auto& [rise, arms] : {std::pair{3, true}, std::pair{4, false}}) {
        auto s = decoder();
        Converter& c = *s->conv;
        c.ICOUNTER = 24;
        c.F1 = 1;
        c.Q = 150;
        c.intake(160);  // rise of 10
        c.intake(160 + rise);
        EXPECT_EQ(c.CNTDWN > 0, arms) << rise;
    }
}

TEST(PhaseChoice, BoundaryCases) {
    const struct { float lastbit; int s3, s5; float chkbth; float pol; } cases[] = {
        {100, 120, 101, 0, 0},    // fifth sample within 1: both phases
        {100, 120, 99, 0, 0},
        {100, 120, 102, 0, 1},    // 2 away: the third sample decides
        {100, 80, 102, 0, -1},
        {100, 100, 110, 0, 0},    // third sample equal: both
        {100, 120, 110, 201, 0},  // after 200 both-phase comparisons
        {0, 120, 0, 0, 0},        // first comparison of a run
        {0, 0, 50, 0, 0},
        {0, 1, 50, 0, 1},
    };
    for (const auto& c : cases) {
        auto s = decoder();
        Converter& v = *s->conv;
        v.LASTBIT = c.lastbit;
        v.BITZ[3] = static_cast<int16_t>(c.s3);
        v.BITZ[5] = static_cast<int16_t>(c.s5);
        v.CHKBTH = c.chkbth;
        v.ICOUNTER = 33;
        v.COMPARE();
        EXPECT_EQ(v.POL, c.pol) << c.lastbit << " " << c.s3 << " " << c.s5 << " " << c.chkbth;
    }
}

// Sets one-entry distances and runs the given comparison; returns 1, 0, or
// -1 when no bit was decided.
int decide(int p1, int n1, int p0, int n0, void (Converter::*routine)()) {
    auto s = decoder();
    Converter& c = *s->conv;
    c.BITZ.fill(0);
    c.B1P.fill(0);
    c.B1N.fill(0);
    c.B0P.fill(0);
    c.B0N.fill(0);
    c.B1P[1] = static_cast<int16_t>(p1);
    c.B1N[1] = static_cast<int16_t>(n1);
    c.B0P[1] = static_cast<int16_t>(p0);
    c.B0N[1] = static_cast<int16_t>(n0);
    c.ICOUNTER = 2;
    const float before = c.NXTBIT;
    (c.*routine)();
    if (c.BITX == "1") return 1;
    if (c.NXTBIT > before) return 0;
    EXPECT_EQ(c.ICOUNTER, 2);  // an undecided cell grows on
    return -1;
}

TEST(Decision, BothPhasesTable) {
    const struct { int p1, n1, p0, n0, bit; } cases[] = {
        {100, 90, 95, 120, 1},
        {100, 90, 90, 120, -1},
        {80, 90, 95, 120, 1},
        {100, 120, 80, 90, 0},
        {100, 100, 100, 100, -1},
        {100, 95, 120, 90, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide(c.p1, c.n1, c.p0, c.n0, &Converter::CHECKBOTH), c.bit) << c.p1 << " " << c.n1 << " " << c.p0 << " " << c.n0;
}

TEST(Decision, SinglePhaseTiesGiveZero) {
    EXPECT_EQ(decide(50, 0, 50, 0, &Converter::CHECKPOS), 0);
    EXPECT_EQ(decide(40, 0, 50, 0, &Converter::CHECKPOS), 1);
    EXPECT_EQ(decide(0, 50, 0, 50, &Converter::CHECKNEG), 0);
    EXPECT_EQ(decide(0, 40, 0, 50, &Converter::CHECKNEG), 1);
}

TEST(Decision, WindowIsOneEntryPastShortCells) {
    const struct { int icounter; int window; int lastbit_entry; } cases[] = {
        {30, 30, 28}, {31, 31, 29}, {32, 32, 30}, {37, 32, 30}};
    for (const auto& c : cases) {
        auto s = decoder();
        Converter& v = *s->conv;
        for (int k = 0; k <= 64; ++k) v.BITZ[static_cast<size_t>(k)] = static_cast<int16_t>(k);
        v.LASTBIT = 0;
        v.ICOUNTER = static_cast<int16_t>(c.icounter);
        int window = 0;
        v.cell_tap = [&](const CellView& cell) { window = cell.window; };
        v.CHECKPOS();
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(v.LASTBIT, c.lastbit_entry);
    }
}

TEST(Volume, ReportAndScaling) {
    const struct { float sum; const char* report; int before[4]; int after[4]; } cases[] = {
        {63000, "Average Volume: 69 %", {218, 133, 38, 128}, {191, 131, 65, 128}},
        {45000, "Average Volume: 50 %", {133, 131, 123, 0}, {130, 130, 126, 64}},
        {128000, "Average Volume: 142 %", {255, 0, 128, 129}, {309, -54, 128, 129}},
    };
    for (const auto& c : cases) {
        auto s = decoder();
        Converter& v = *s->conv;
        for (int k = 0; k < 4; ++k) v.B1N[static_cast<size_t>(k + 1)] = static_cast<int16_t>(c.before[k]);
        v.B0P[33] = 200;
        v.MAXAABS = c.sum;
        v.MAXTALLY = 1500;
        v.VOLUME();
        EXPECT_EQ(s->row(3), c.report);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v.B1N[static_cast<size_t>(k + 1)], c.after[k]) << c.report << " " << k;
        EXPECT_EQ(v.B0P[33], 200);  // beyond the compared window: untouched
        EXPECT_EQ(v.MAXTALLY, 4000);
    }
}

TEST(Volume, MeasuredOverCells501To1500) {
    auto s = decoder();
    Converter& c = *s->conv;
    for (int cell = 1; cell <= 1501; ++cell) {
        c.MAXBIT = cell <= 500 ? 100 : 45;
        c.ICOUNTER = 33;
        c.COMPARE();
    }
    EXPECT_EQ(c.MAXAABS, 0.5f);
    EXPECT_EQ(c.MAXTALLY, 4000);
}

TEST(Volume, ScaledEntriesStayInRange) {
    auto s = decoder();
    Converter& c = *s->conv;
    c.B0P[20] = 32000;
    c.MAXAABS = 128000;
    c.MAXTALLY = 1500;
    c.VOLUME();
    EXPECT_EQ(c.B0P[20], 32767);
}

TEST(DataMark, EightOnesOnlyAfterTheLevelIsMeasured) {
    auto s = decoder();
    Converter& c = *s->conv;
    auto ones = [&](int n) { for (int i = 0; i < n; ++i) c.BITISON(); };
    c.MAXTALLY = 1000;
    ones(8);
    EXPECT_EQ(c.F3, 0);
    c.MAXTALLY = 4000;
    ones(1);  // the ninth one is no mark either
    EXPECT_EQ(c.F3, 0);
    ones(100);
    EXPECT_LE(c.BITX.size(), 9u);
    c.BITISOFF();
    ones(8);
    EXPECT_EQ(c.F3, 1);
    EXPECT_EQ(c.FIAD[1], 0xFF);
    EXPECT_EQ(c.STAT, "Reading Record      ");
    EXPECT_TRUE(c.BITX.empty());
}

TEST(DataMark, BitLengthEstimateRoundsToEven) {
    const struct { float tal, nxt, bitlen; } cases[] = {{160000, 5001, 32}, {61, 2, 30}, {63, 2, 32}, {0, 1, 0}};
    for (const auto& e : cases) {
        auto s = decoder();
        Converter& c = *s->conv;
        c.MAXTALLY = 4000;
        c.BITTAL = e.tal;
        c.NXTBIT = e.nxt;
        for (int i = 0; i < 8; ++i) c.BITISON();
        EXPECT_EQ(c.BITLEN, e.bitlen) << e.tal << "/" << e.nxt;
        EXPECT_EQ(c.F2, 1);
        // A later mark leaves it alone.
        c.F3 = 0;
        c.BITTAL = 1;
        for (int i = 0; i < 8; ++i) c.BITISON();
        EXPECT_EQ(c.BITLEN, e.bitlen);
    }
}

TEST(BitLine, ZeroAndOneLines) {
    auto s = decoder();
    Converter& c = *s->conv;
    c.I = 123456;
    c.POL = -1;
    c.CHKBTH = 0;
    c.BITISOFF();
    EXPECT_EQ(s->row(4), "Bit: 0  Phase:-1  WAV Pos: 123456  Unknown Phase: 0");
    c.BITISON();
    // The one-bit line does not clear the tail of the zero-bit line.
    EXPECT_EQ(s->row(4), "Bit: 1  Phase:-1  WAV Pos: 123456  Unknown Phase: 0");
    c.I = 12345678;
    c.BITISON();
    EXPECT_EQ(s->row(4).substr(0, 36), "Bit: 1  Phase:-1  WAV Pos: 1.234568E");
}

}  // namespace
}  // namespace tarnu::test
