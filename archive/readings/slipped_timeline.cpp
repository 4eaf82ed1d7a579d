#include "archive/readings/slipped_timeline.hpp"

#include <cstdlib>
#include <map>

#include "archive/arbiter/decide_record.hpp"

namespace tarnu::archive {

namespace {
// A quarter of the spacing of two blocks as the TI writes them (eight
// bytes of zeros, the data mark, 64 bytes and the checksum, each bit 32
// samples).
constexpr int64_t NEAR = 74 * 8 * 32 / 4;
}  // namespace

int slipped_blocks(const ReadingLog& reading, const ReadingLog& first) {
    std::multimap<std::array<uint8_t, 64>, int64_t> known;
    for (const RawTapeFile& f : first.files)
        for (const RawBlock& b : f.blocks)
            if (b.ended && checksum_good(b)) known.emplace(data_of(b), b.start);
    int slipped = 0;
    for (const RawTapeFile& f : reading.files)
        for (const RawBlock& b : f.blocks) {
            if (!b.ended || !checksum_good(b)) continue;
            const auto [from, to] = known.equal_range(data_of(b));
            if (from == to) continue;
            bool near = false;
            for (auto it = from; it != to && !near; ++it) near = std::llabs(it->second - b.start) <= NEAR;
            slipped += !near;
        }
    return slipped;
}

}  // namespace tarnu::archive
