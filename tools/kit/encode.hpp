// `tarnu-kit encode`: TI files (FIAD, TIFILES, raw) to a tape recording, to
// be played into a TI-99/4A's cassette input or an emulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/tape_files.hpp"

namespace tarnu::kit {

struct EncodeOptions {
    std::optional<FileForm> form;   // nothing: told from each file
    bool square = true;             // the TI's square wave; false: the canonical spikes
    uint32_t rate = 44100;
    int bits = 8;
    double gap_seconds = 5.0;       // silence after each tape file
};

struct EncodeInput {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The form a file is taken as: the one asked for, else TIFILES by its
// signature, FIAD by a header that fits the file's length, else raw.
FileForm form_of(const std::vector<uint8_t>& bytes, const std::optional<FileForm>& asked);

// The WAV file of the recording. Throws std::runtime_error naming the file
// whose data cannot be taken.
std::vector<uint8_t> encode(const std::vector<EncodeInput>& inputs, const EncodeOptions& options);

}  // namespace tarnu::kit
