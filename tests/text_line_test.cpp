#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "display/text_format.hpp"
#include "display/text_line.hpp"

namespace tarnu {
namespace {

std::string fast_number(double v) { return std::string(TextLine().add_number(v).view()); }
std::string fast_decimal(double v) { return std::string(TextLine().add_decimal(v).view()); }

void expect_same_text(double v) {
    ASSERT_EQ(fast_number(v), number_text(v)) << std::hexfloat << v;
    ASSERT_EQ(fast_decimal(v), decimal_text(v)) << std::hexfloat << v;
}

// The status lines are built with the fast formatter; they must read exactly
// as the program's number format.
TEST(FastNumberFormat, SameTextAsTheNumberFormat) {
    for (int v = -20000; v <= 20000; ++v) expect_same_text(v);
    const double edges[] = {
        0.0, -0.0, 9999999, 10000000, -10000000, 10000001, 12345665, 12345675, 12345685, 99999994, 99999995,
        99999996, 16777216, 16777217, 79380000, 123456750000, 999999950000000, 999999949999999, 1e15 - 1,
        1e15, 1e16, 9007199254740993.0, 0.5, -2.25, 1.0 / 3, 1e-300, 12345678.5, 1e300,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()};
    for (double v : edges) expect_same_text(v);
    // Whole numbers of every length, and ties at the seventh digit.
    std::mt19937_64 rng(7);
    for (int digits = 1; digits <= 17; ++digits) {
        const double top = std::pow(10.0, digits);
        std::uniform_real_distribution<double> pick(top / 10, top);
        for (int i = 0; i < 3000; ++i) {
            double v = std::floor(pick(rng));
            if (i % 3 == 1 && digits > 7) {
                const double unit = std::pow(10.0, digits - 7);
                v = std::floor(v / unit) * unit + unit / 2;  // exactly halfway
            }
            expect_same_text(v);
            expect_same_text(-v);
        }
    }
    // Positions of a long recording step one by one past 10,000,000.
    for (double v = 79379900; v <= 79380100; ++v) expect_same_text(v);
}

TEST(TextLine, JoinsPartsAndKeepsLongLines) {
    EXPECT_EQ(TextLine().add("Bit: 1  Phase:").add_number(-1).add(" WAV Pos:").add_number(12345678).view(),
              "Bit: 1  Phase:-1  WAV Pos: 1.234568E+7 ");
    const std::string long_text(300, 'x');
    TextLine line;
    line.add("ab").add(long_text).add_decimal(5).add_number(0.5);
    EXPECT_EQ(line.view(), "ab" + long_text + " 5 .5 ");
}

}  // namespace
}  // namespace tarnu
