// One block of a TZX image, taken apart: where it lies, and the fields that
// say what signal it gives. Every length it announces is checked against
// the bytes that are there, so that nothing later reads past the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tzx/format.hpp"

namespace tarnu::tzx {

struct Block {
    int number = 0;          // 1-based, in the order of the file
    size_t offset = 0;       // of its id byte
    size_t size = 0;         // with the id byte
    uint8_t id = 0;

    // Pulses of the data blocks (standard, turbo, pure data): a pilot tone,
    // two sync pulses, then two pulses of `zero` or `one` T-states a bit,
    // most significant bit first; `used_bits` of the last byte are played.
    uint32_t pilot_length = 0, pilot_pulses = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0;
    int used_bits = 8;
    // The pure tone: `tone_pulses` pulses of `tone_length`.
    uint32_t tone_length = 0, tone_pulses = 0;
    // The pulse sequence's count, the direct recording's T-states a
    // sample, the CSW recording's samples a second and its pulse count.
    uint32_t count = 0, sample_length = 0, csw_rate = 0;
    // Silence after the block (the pause block's own length), in ms.
    uint32_t pause_ms = 0;
    // The loop start's repetitions, the level set by a set-level block (0 low, 1 high).
    uint32_t repetitions = 0;
    uint8_t level = 0;
    // The bytes the signal is made from: data bits, pulse lengths, samples.
    size_t data_offset = 0, data_length = 0;

    // Bits played from the data (data blocks and direct recordings).
    uint64_t bits() const {
        return data_length == 0 ? 0 : (data_length - 1) * 8 + static_cast<uint64_t>(used_bits);
    }
};

// The block at `offset` (the `number`-th of the file). Throws TzxError
// saying which block is damaged and how, or that it is a kind this program
// does not play.
Block read_block(std::span<const uint8_t> file, size_t offset, int number);

// "pulse sequence (0x13)", "an unknown block (0x7f)".
std::string block_name(uint8_t id);

// The same block named for a message: "block 5 (pulse sequence, 0x13) at byte 1,234".
std::string where(const Block& b);

}  // namespace tarnu::tzx
