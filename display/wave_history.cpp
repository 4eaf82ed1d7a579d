#include "display/wave_history.hpp"

#include <algorithm>

namespace tarnu {

void WaveHistory::block_started(Block kind) {
    if (count_ > 0) kept_[static_cast<size_t>((count_ - 1) & (CAPACITY - 1))] |= BLOCK;
    if (kind == Block::header) ++tape_files_;
    if (kind == Block::first_copy) record_from_ = count_ > BEFORE_RECORD ? count_ - BEFORE_RECORD : 0;
}

WaveStretch WaveHistory::record_stretch() const {
    WaveStretch out;
    const uint64_t from = std::max(record_from_, count_ > CAPACITY ? count_ - CAPACITY : 0);
    out.samples.reserve(static_cast<size_t>(count_ - from));
    for (uint64_t i = from; i < count_; ++i) {
        const uint16_t v = kept_[static_cast<size_t>(i & (CAPACITY - 1))];
        if (v & MARKER) out.markers.push_back(static_cast<uint32_t>(i - from));
        if (v & BLOCK) out.blocks.push_back(static_cast<uint32_t>(i - from));
        out.samples.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return out;
}

}  // namespace tarnu
