#include "archive/readings/slipped_timeline.hpp"

#include <cmath>
#include <map>

#include "archive/arbiter/assemble.hpp"
#include "archive/arbiter/decide_record.hpp"

namespace tarnu::archive {

namespace {
// A quarter of the spacing of two blocks as the TI writes them (eight
// bytes of zeros, the data mark, 64 bytes and the checksum, each bit 32
// samples).
constexpr int64_t NEAR = 74 * 8 * 32 / 4;
}  // namespace

int slipped_blocks(const ReadingLog& reading, const ReadingLog& first) {
    // Where the first reading read each data well, and which copy it was
    // there: a record's other copy holds the same data a block's spacing
    // away, at its own place.
    struct Known {
        int64_t at;
        int copy;  // 0 the first, 1 the second, -1 not placed
        double spacing;
    };
    std::multimap<std::array<uint8_t, 64>, Known> known;
    for (const RawTapeFile& f : first.files) {
        const BlockPlan plan = plan_blocks(f);
        for (size_t i = 0; i < f.blocks.size(); ++i) {
            const RawBlock& b = f.blocks[i];
            if (!b.ended || !checksum_good(b)) continue;
            const int k = i < plan.index.size() ? plan.index[i] : -1;
            known.emplace(data_of(b), Known{b.start, k < 0 ? -1 : k % 2, plan.spacing});
        }
    }
    const auto near = [](const Known& k, int64_t at) {
        const double d = static_cast<double>(at - k.at);
        return std::fabs(d) <= NEAR || (k.copy == 0 && std::fabs(d - k.spacing) <= NEAR) ||
               (k.copy == 1 && std::fabs(d + k.spacing) <= NEAR);
    };
    int slipped = 0;
    for (const RawTapeFile& f : reading.files)
        for (const RawBlock& b : f.blocks) {
            if (!b.ended || !checksum_good(b)) continue;
            const auto [from, to] = known.equal_range(data_of(b));
            if (from == to) continue;
            bool found = false;
            for (auto it = from; it != to && !found; ++it) found = near(it->second, b.start);
            slipped += !found;
        }
    return slipped;
}

}  // namespace tarnu::archive
