// One channel of one block, coded in the shortest of the forms tried.
#pragma once

#include <cstdint>
#include <span>

#include "flac/bit_writer.hpp"

namespace tarnu::flac {

// `x`: the channel's samples of the block, each within `bits` bits signed.
void write_subframe(std::span<const int32_t> x, int bits, BitWriter& w);

}  // namespace tarnu::flac
