#include <gtest/gtest.h>

#include <random>

#include "decoder/window_distance.hpp"

namespace tarnu {
namespace {

// The vector form must give the plain sum for every window, whatever the
// entries hold: samples, scaled templates up to the 16-bit limits, and
// anything left past the window.
TEST(WindowDistance, VectorFormIsThePlainSum) {
    std::mt19937 rng(9);
    std::array<int16_t, 65> cell{}, t{};
    for (int round = 0; round < 3000; ++round) {
        for (size_t k = 0; k < 65; ++k) {
            switch (round % 3) {
                case 0:
                    cell[k] = static_cast<int16_t>(rng() % 256);
                    t[k] = static_cast<int16_t>(rng() % 256);
                    break;
                case 1:
                    cell[k] = static_cast<int16_t>(rng() % 256);
                    t[k] = static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
                    break;
                default:
                    cell[k] = static_cast<int16_t>(rng());
                    t[k] = static_cast<int16_t>(rng());
                    break;
            }
        }
        for (int w = 1; w <= 32; ++w) ASSERT_EQ(window_distance(cell, t, w), window_distance_plain(cell, t, w)) << w;
    }
    cell.fill(-32768);
    t.fill(32767);
    EXPECT_EQ(window_distance(cell, t, 32), 32 * 65535);
}

}  // namespace
}  // namespace tarnu
