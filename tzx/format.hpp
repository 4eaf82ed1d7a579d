// The TZX tape image: a signature and version, then blocks, each an id byte
// and a body whose length the id decides. Most blocks describe the signal
// as pulses: each pulse turns the level over and holds it for a number of
// T-states, the clock of the machine the format was made for (3.5 MHz).
// Pauses are silence of a number of milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace tarnu::tzx {

// "ZXTape!" and the end-of-text byte, then the major and minor version.
inline constexpr char SIGNATURE[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
inline constexpr int HEADER_BYTES = 10;
inline constexpr uint8_t WRITTEN_MAJOR = 1, WRITTEN_MINOR = 20;

inline constexpr int64_t T_STATES_PER_SECOND = 3'500'000;
inline constexpr int64_t T_STATES_PER_MS = T_STATES_PER_SECOND / 1000;

// The ids of the blocks this program reads or writes.
enum BlockId : uint8_t {
    STANDARD_DATA = 0x10,
    TURBO_DATA = 0x11,
    PURE_TONE = 0x12,
    PULSE_SEQUENCE = 0x13,
    PURE_DATA = 0x14,
    DIRECT_RECORDING = 0x15,
    C64_ROM_DATA = 0x16,
    C64_TURBO_DATA = 0x17,
    CSW_RECORDING = 0x18,
    GENERALIZED_DATA = 0x19,
    PAUSE = 0x20,
    GROUP_START = 0x21,
    GROUP_END = 0x22,
    JUMP = 0x23,
    LOOP_START = 0x24,
    LOOP_END = 0x25,
    CALL_SEQUENCE = 0x26,
    RETURN_FROM_SEQUENCE = 0x27,
    SELECT = 0x28,
    STOP_IF_48K = 0x2A,
    SET_LEVEL = 0x2B,
    TEXT = 0x30,
    MESSAGE = 0x31,
    ARCHIVE_INFO = 0x32,
    HARDWARE_TYPE = 0x33,
    EMULATION_INFO = 0x34,
    CUSTOM_INFO = 0x35,
    SNAPSHOT = 0x40,
    GLUE = 0x5A,
};

// A file that is not a TZX image this program can play; what() gives the
// reason in plain words (the caller names the file).
class TzxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when `head` (at least 8 bytes) starts as a TZX image does.
bool has_signature(const uint8_t* head, size_t size);

}  // namespace tarnu::tzx
