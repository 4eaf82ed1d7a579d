// Checking the chunk layout of a RIFF/WAVE file before it is decoded, and
// repairing the size fields that old tools write wrongly. Many published
// tape recordings carry a RIFF size of 98 (or another wrong value) while the
// data chunk and the file length are right; a reader that believes the RIFF
// size sees only the first few bytes. The repairs are byte patches that the
// audio reader lays over the file as it reads it; the file itself is never
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnu::audio {

// Four bytes to be read at `offset` instead of the file's own.
struct Patch {
    int64_t offset = 0;
    uint32_t value = 0;  // little-endian
};

struct RiffCheck {
    bool is_wave = false;           // starts with RIFF....WAVE
    int64_t file_size = 0;
    int64_t data_offset = -1;       // first byte of the data chunk's contents
    int64_t data_size = -1;         // size that will be read
    // The bytes to read as the file: up to the end of its last whole chunk.
    // What follows (a chunk its end cuts short) is no part of the WAVE data.
    int64_t readable_size = 0;
    std::vector<Patch> patches;
    std::vector<std::string> repairs;  // what was repaired, one sentence each
    std::vector<std::string> notes;    // what of the file is left unread, one sentence each
    std::string fatal;              // why the file cannot be read as WAV, if it cannot
};

// Reads `n` bytes at `offset` into `out`; false when they are not all there.
using ReadAt = std::function<bool(int64_t offset, uint8_t* out, size_t n)>;

// Examines a file of `file_size` bytes. Files that are not RIFF/WAVE come
// back with is_wave = false and no patches.
RiffCheck check_riff(const ReadAt& read, int64_t file_size);
// The same for a file held in memory.
RiffCheck check_riff(const std::vector<uint8_t>& bytes);

}  // namespace tarnu::audio
