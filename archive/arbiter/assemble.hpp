// Records from the blocks of one tape file, placed by where they stand in
// the recording: the two copies of a record, and one record after the
// other, follow at a regular spacing, measured from the blocks themselves.
// A block whose data mark was missed leaves a gap at its place; it never
// shifts the blocks after it onto the wrong records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "archive/readings/block_log.hpp"
#include "archive/rebuild/rebuild.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

// Rebuilds a record from the bits of its two copies, each the stretch where
// that copy stands: from just after its data mark (or from where the mark
// should have been) up to the start of the next block's mark (see
// archive/rebuild/rebuild.hpp). Gives the 64 data bytes, or nothing when the
// evidence does not settle them.
using RebuildFunction =
    std::function<std::optional<std::array<uint8_t, 64>>(const CopyBits& first, const CopyBits& second)>;

// The rebuild from both copies (archive/rebuild/rebuild.hpp) as the engine calls it.
RebuildFunction rebuild_from_both();

// Where the blocks of a tape file stand: block k (copy 1 of record 1 is 0,
// its copy 2 is 1, copy 1 of record 2 is 2, ...) completes its data mark
// at about first + k * spacing.
struct BlockPlan {
    double first = 0;      // position of block 0's data mark
    double spacing = 0;    // positions from one block to the next
    double byte_length = 0;  // positions per byte
    std::vector<int> index;  // the block index of every record block, -1 for one that fits nowhere
    // What was read as the tape header is block 0 itself: the header's data
    // mark was lost, and the converter took a record block's first three
    // bytes for it.
    bool header_lost = false;
};

BlockPlan plan_blocks(const RawTapeFile& file);
// Where block k completes its data mark, counted from the nearest block
// that was placed, so that slow changes of speed along the tape do not add up.
double expected_block_start(const RawTapeFile& file, const BlockPlan& plan, int k);

// The bits of `bits` where block k stands: from just after its data mark
// (or where the mark should have been) up to the start of the next block's mark.
CopyBits copy_stretch(const RawTapeFile& file, const BlockPlan& plan, std::span<const SoftBit> bits,
                      const RawBlock* block, int k);

// The dropouts of one reading (`all`, in order of the recording) that lie over the copy's
// record bits, from its data mark to the last bit of its checksum: one in
// the zero gap after it spoils nothing of the record.
std::vector<Dropout> dropouts_over(std::span<const Dropout> all, const CopyBits& copy);

// The tape file's records and what is known about them, as the arbiter
// (archive/arbiter/arbiter.hpp) decides them from this one reading. `number` is its
// place on the recording (1-based).
TapeFileResult assemble_tape_file(const RawTapeFile& file, int number, const RebuildFunction& rebuild = {});

}  // namespace tarnu::archive
