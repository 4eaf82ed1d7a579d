#include <gtest/gtest.h>

#include "display/text_format.hpp"

namespace tarnu {
namespace {

TEST(NumberFormat, WholeNumbersAndExponentForm) {
    const struct { double v; const char* text; } cases[] = {
        {0, " 0 "},
        {5, " 5 "},
        {-1, "-1 "},
        {1035, " 1035 "},
        {9999999, " 9999999 "},
        {10000000, " 1E+7 "},
        {12345678, " 1.234568E+7 "},
        {16777216, " 1.677722E+7 "},
        {-12345678, "-1.234568E+7 "},
        {79000000, " 7.9E+7 "},
        {99999999, " 1E+8 "},
        // A tie at the seventh digit goes to the even digit.
        {12345665, " 1.234566E+7 "},
        {12345675, " 1.234568E+7 "},
        {0.5, " .5 "},
        {-2.25, "-2.25 "},
    };
    for (const auto& c : cases) EXPECT_EQ(number_text(c.v), c.text) << c.v;
    EXPECT_EQ(decimal_text(3), " 3");
    EXPECT_EQ(decimal_text(-3), "-3");
}

TEST(PromptedReply, FirstFieldOfTheLine) {
    const struct { const char* line; const char* reply; } cases[] = {
        {"tape", "tape"},
        {"a,b", "a"},
        {"  \t name", "name"},
        {"name  ", "name  "},
        {"\"a,b\" c", "a,b"},
        {"  \"quoted", "quoted"},
        {",x", ""},
        {"   ", ""},
        {"", ""},
        {"GAME,1", "GAME"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_field(c.line), c.reply) << c.line;
}

TEST(NumberValue, DialectSyntax) {
    const struct { const char* text; double value; } cases[] = {
        {"5", 5},       {"  12", 12},     {"+7", 7},      {"-3", -3},     {"2.5", 2.5},
        {"1e2", 100},   {"1D1", 10},      {"&HFF", 255},  {"&hff", 255},  {"&HFFFF", -1},
        {"abc", 0},     {"", 0},          {"12abc", 12},  {"inf", 0},     {"nan", 0},
        {".5", 0.5},    {"3e", 3},
    };
    for (const auto& c : cases) {
        const auto v = number_value(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
    }
    EXPECT_FALSE(number_value("1e999").has_value());
}

}  // namespace
}  // namespace tarnu
