#include <gtest/gtest.h>

#include <random>

#include "tests/support.hpp"
#include "wav/byte_file.hpp"

namespace tarnu::test {
namespace {

// Reads past the end are served from a block of zeros; the file's own last
// bytes, in the same block of the file, must still read as themselves, in
// whatever order the reads come.
TEST(PositionedRead, PastTheEndNeverHidesTheLastBytes) {
    ScratchDir dir;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{1000}, size_t{65536}, size_t{200000}}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(1 + i % 251);  // never 0
        write_bytes("f.bin", bytes);
        ByteFile f;
        f.open("f.bin");
        const auto n = static_cast<int64_t>(size);
        std::mt19937 rng(static_cast<unsigned>(size));
        for (int k = 0; k < 20000; ++k) {
            // Offsets near the end, either side of it, and anywhere.
            const int64_t o = k % 3 == 0 ? static_cast<int64_t>(rng() % (size + 70000))
                                         : n - 70 + static_cast<int64_t>(rng() % 140);
            const int want = o >= 0 && o < n ? bytes[static_cast<size_t>(o)] : 0;
            ASSERT_EQ(f.at(o), want) << "size " << size << " offset " << o << " read " << k;
        }
    }
}

}  // namespace
}  // namespace tarnu::test
