#include <gtest/gtest.h>

#include "tests/support.hpp"

namespace tarnu::test {
namespace {

// BINARYCONV turns a group of four bit characters into its hexadecimal
// digit and leaves anything else as it was.
TEST(BinaryGroup, EveryGroupAndNothingElse) {
    Session s({});
    Converter& c = *s.conv;
    static const char* const digits = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v) {
        c.A.clear();
        for (int bit = 3; bit >= 0; --bit) c.A += ((v >> bit) & 1) ? '1' : '0';
        c.BINARYCONV();
        EXPECT_EQ(c.A, std::string(1, digits[v])) << v;
    }
    for (const char* other : {"", "1", "000", "00000", "0a01", "2001", "0 01", "F"}) {
        c.A = other;
        c.BINARYCONV();
        EXPECT_EQ(c.A, other);
    }
}

}  // namespace
}  // namespace tarnu::test
