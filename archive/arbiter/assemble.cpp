#include "archive/arbiter/assemble.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "archive/arbiter/decide_record.hpp"

namespace tarnu::archive {

namespace {
constexpr int BLOCK_BYTES = 66;   // data mark, 64 data bytes, checksum
constexpr int GAP_BYTES = 8;      // zero bytes before every record block
constexpr int HEADER_BYTES = 3;   // data mark and the count twice

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    return v[mid];
}

// The two copies of a record hold the same data. Where the first blocks
// that pass their checksum and agree with the block after them stand at
// odd places (copy 2 of one record with copy 1 of the next), every block
// stands one place early: what was read as the header, even after a
// leader, was the first copy of record 1 (the recording began inside the
// header, or the header's data mark was lost while the level was still
// being measured). Two such pairs before any at an even place decide it;
// an even pair first settles the places (a record repeated further on
// pairs oddly after it).
bool copies_pair_one_place_off(const RawTapeFile& file, const BlockPlan& plan) {
    std::vector<const RawBlock*> at;
    for (size_t i = 0; i < file.blocks.size(); ++i) {
        const int k = plan.index[i];
        const RawBlock& b = file.blocks[i];
        if (k < 0 || !b.ended || !checksum_good(b)) continue;
        if (static_cast<size_t>(k) >= at.size()) at.resize(static_cast<size_t>(k) + 1, nullptr);
        if (!at[static_cast<size_t>(k)]) at[static_cast<size_t>(k)] = &b;
    }
    int odd = 0;
    for (size_t k = 0; k + 1 < at.size(); ++k) {
        if (!at[k] || !at[k + 1] || data_of(*at[k]) != data_of(*at[k + 1])) continue;
        if (k % 2 == 0) return false;
        if (++odd == 2) return true;
    }
    return false;
}

}  // namespace

RebuildFunction rebuild_from_both() {
    return [](const CopyBits& first, const CopyBits& second) -> std::optional<std::array<uint8_t, 64>> {
        const RebuildResult r = rebuild_record(first, second);
        if (!r.ok()) return std::nullopt;
        return r.data;
    };
}

BlockPlan plan_blocks(const RawTapeFile& file) {
    BlockPlan plan;
    const auto& blocks = file.blocks;
    plan.index.assign(blocks.size(), -1);
    // Blocks whose checksum passes are real blocks; a data mark found in
    // noise or hum is not, and its length and place say nothing. Where any
    // block passes, the measures come from those alone.
    std::vector<bool> sure(blocks.size(), false);
    bool any_sure = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        sure[i] = blocks[i].ended && checksum_good(blocks[i]);
        any_sure = any_sure || sure[i];
    }
    const auto measured = [&](size_t i) { return !any_sure || sure[i]; };
    std::vector<double> bytes;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (measured(i) && blocks[i].ended && blocks[i].bytes.size() == BLOCK_BYTES)
            bytes.push_back(static_cast<double>(blocks[i].end - blocks[i].start) / (BLOCK_BYTES - 1));
    if (file.header.ended && file.header.bytes.size() == HEADER_BYTES)
        bytes.push_back(static_cast<double>(file.header.end - file.header.start) / (HEADER_BYTES - 1));
    plan.byte_length = median(bytes);
    if (!(plan.byte_length > 0)) return plan;

    // The spacing: the distances between neighbouring blocks, each divided
    // by the number of block places it spans (judged by the format's block
    // length, so a missed block in between counts twice). The blocks of
    // several readings stand side by side here, and the false ones of one
    // reading between the real ones of another would pull the spacing off
    // by a fifth and more: only measured blocks count.
    const double nominal = plan.byte_length * (BLOCK_BYTES + GAP_BYTES);
    const double after_header = static_cast<double>(file.header.start) + (HEADER_BYTES - 1 + GAP_BYTES + 1) * plan.byte_length;
    if (blocks.empty()) {
        plan.spacing = nominal;
        plan.first = after_header;
        return plan;
    }
    std::vector<double> steps;
    size_t last = blocks.size();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!measured(i)) continue;
        if (last < blocks.size()) {
            const double d = static_cast<double>(blocks[i].start - blocks[last].start);
            const double places = std::round(d / nominal);
            if (places >= 1) steps.push_back(d / places);
        }
        last = i;
    }
    plan.spacing = steps.empty() ? nominal : median(steps);

    // Without a leader before it, what was taken for the header may be a
    // record block: the blocks after it then stand whole spacings from its
    // data mark, not from the end of a header.
    double ref_pos = after_header;
    if (!file.after_leader) {
        const auto off = [&](double from) {
            const double places = (static_cast<double>(blocks[0].start) - from) / plan.spacing;
            return std::fabs(places - std::round(places));
        };
        const double mark = static_cast<double>(file.header.start);
        if (off(mark) < off(after_header)) {
            plan.header_lost = true;
            ref_pos = mark;
        }
    }
    // Block 0 follows the header after the gap; each later block is placed
    // from the last measured block that stood where a block should, so that
    // a stray block (a data mark found inside a gap, or in hum) moves nothing:
    // strays a quarter of a place off, one after the other, would otherwise
    // walk the places of every later block onto the wrong records.
    int ref_index = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const double places = (static_cast<double>(blocks[i].start) - ref_pos) / plan.spacing;
        const double k = std::round(places);
        if (std::fabs(places - k) > 0.25 || ref_index + k < 0) continue;
        plan.index[i] = ref_index + static_cast<int>(k);
        if (!measured(i)) continue;
        ref_pos = static_cast<double>(blocks[i].start);
        ref_index = plan.index[i];
    }
    plan.first = ref_pos - ref_index * plan.spacing;
    // Fitted over every placed block, the start is surer than from one.
    std::vector<double> starts;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (plan.index[i] >= 0 && measured(i)) starts.push_back(static_cast<double>(blocks[i].start) - plan.index[i] * plan.spacing);
    if (!starts.empty()) plan.first = median(starts);
    if (!plan.header_lost && copies_pair_one_place_off(file, plan)) {
        plan.header_lost = true;
        for (int& k : plan.index)
            if (k >= 0) ++k;
        plan.first -= plan.spacing;
    }
    return plan;
}

double expected_block_start(const RawTapeFile& file, const BlockPlan& plan, int k) {
    double best = plan.first + k * plan.spacing;
    int nearest = -1;
    for (size_t i = 0; i < file.blocks.size(); ++i) {
        const int j = plan.index[i];
        if (j < 0) continue;
        if (nearest < 0 || std::abs(j - k) < std::abs(nearest - k)) {
            nearest = j;
            best = static_cast<double>(file.blocks[i].start) + (k - j) * plan.spacing;
        }
    }
    return best;
}

CopyBits copy_stretch(const RawTapeFile& file, const BlockPlan& plan, std::span<const SoftBit> bits,
                      const RawBlock* block, int k) {
    const double bit = plan.byte_length / 8;
    const double from = block ? static_cast<double>(block->start) : expected_block_start(file, plan, k);
    const double to = expected_block_start(file, plan, k + 1) - 8 * bit;
    CopyBits copy;
    copy.start = static_cast<int64_t>(std::llround(from));
    copy.from_mark = block != nullptr;
    copy.bit_length = bit;
    const auto lo = std::upper_bound(bits.begin(), bits.end(), from + bit / 2,
                                     [](double p, const SoftBit& b) { return p < static_cast<double>(b.position); });
    const auto hi = std::lower_bound(bits.begin(), bits.end(), to + bit / 2,
                                     [](const SoftBit& b, double p) { return static_cast<double>(b.position) < p; });
    if (hi > lo) copy.bits = {&*lo, static_cast<size_t>(hi - lo)};
    return copy;
}

std::vector<Dropout> dropouts_over(std::span<const Dropout> all, const CopyBits& copy) {
    if (copy.bits.empty() || !(copy.bit_length > 0)) return {};
    const auto from = static_cast<double>(copy.start);
    const double to = copy.bits.size() >= static_cast<size_t>(RECORD_BITS)
                          ? static_cast<double>(copy.bits[RECORD_BITS - 1].position)
                          : from + RECORD_BITS * copy.bit_length;
    // A reading's dropouts follow one another without overlapping: those
    // that end after the copy's mark begin where the copy's stretch is sought.
    auto d = std::partition_point(all.begin(), all.end(), [&](const Dropout& x) { return static_cast<double>(x.to) <= from; });
    std::vector<Dropout> over;
    for (; d != all.end() && static_cast<double>(d->from) < to; ++d) over.push_back(*d);
    return over;
}

}  // namespace tarnu::archive
