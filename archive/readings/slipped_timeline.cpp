#include "archive/readings/slipped_timeline.hpp"

#include <algorithm>
#include <climits>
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

namespace {

// Where a tape file of a reading stands: from its header (or first block)
// to the end of its last block.
std::pair<int64_t, int64_t> span_of(const RawTapeFile& f) {
    int64_t from = f.header.ended || !f.header.bytes.empty() ? f.header.start : INT64_MAX, to = f.header.end;
    for (const RawBlock& b : f.blocks) from = std::min(from, b.start), to = std::max(to, b.end);
    return {from, to};
}

// Where the first reading read each data well, and which copy it was
// there: a record's other copy holds the same data a block's spacing away,
// at its own place.
struct Known {
    int64_t at;
    int copy;  // 0 the first, 1 the second, -1 not placed
    double spacing;
};

bool near(const Known& k, int64_t at) {
    const double d = static_cast<double>(at - k.at);
    return std::fabs(d) <= NEAR || (k.copy == 0 && std::fabs(d - k.spacing) <= NEAR) ||
           (k.copy == 1 && std::fabs(d + k.spacing) <= NEAR);
}

}  // namespace

int slipped_blocks(const ReadingLog& reading, const ReadingLog& first) {
    int slipped = 0;
    for (const RawTapeFile& g : reading.files) {
        // Only the tape files of the first reading that stand where this
        // one does: another tape file may hold the same records (a program
        // saved twice) anywhere on the tape.
        const auto [g_from, g_to] = span_of(g);
        std::multimap<std::array<uint8_t, 64>, Known> known;
        for (const RawTapeFile& f : first.files) {
            const auto [f_from, f_to] = span_of(f);
            if (f_to < g_from || f_from > g_to) continue;
            const BlockPlan plan = plan_blocks(f);
            for (size_t i = 0; i < f.blocks.size(); ++i) {
                const RawBlock& b = f.blocks[i];
                if (!b.ended || !checksum_good(b)) continue;
                const int k = i < plan.index.size() ? plan.index[i] : -1;
                known.emplace(data_of(b), Known{b.start, k < 0 ? -1 : k % 2, plan.spacing});
            }
        }
        for (const RawBlock& b : g.blocks) {
            if (!b.ended || !checksum_good(b)) continue;
            const auto [from, to] = known.equal_range(data_of(b));
            if (from == to) continue;
            bool found = false;
            for (auto it = from; it != to && !found; ++it) found = near(it->second, b.start);
            slipped += !found;
        }
    }
    return slipped;
}

}  // namespace tarnu::archive
