// `tarnu-kit encode`: TI files (FIAD, TIFILES, raw) to a tape recording, to
// be played into a TI-99/4A's cassette input or an emulator, or to a TZX
// image for a tape player.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/file_form.hpp"

namespace tarnu::kit {

using formats::FileForm;
using formats::form_of;

struct EncodeOptions {
    std::optional<FileForm> form;   // nothing: told from each file
    bool square = true;             // the TI's square wave; false: the canonical spikes
    uint32_t rate = 44100;
    int bits = 8;
    double gap_seconds = 5.0;       // silence after each tape file
    bool tzx = false;               // a TZX image instead of a WAV file (shape, rate and bits do not apply)
};

struct EncodeInput {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The data a tape file or a disk gets from a TI file given in the form
// `asked` (nothing: told from the file, formats::form_to_take). Throws
// std::runtime_error with the reason when the file's header does not fit it.
std::vector<uint8_t> taken_data(std::span<const uint8_t> bytes, const std::optional<FileForm>& asked);

// The WAV file (or TZX image) of the recording; a disk image gives its PROGRAM files, in
// the order of its index. Throws std::runtime_error naming the file
// whose data cannot be taken: a FIAD or TIFILES header that does not fit
// its file is refused with the reason `info` gives. `notes`, when given,
// gets "FILE: note" for each file of a disk image left off the tape.
std::vector<uint8_t> encode(const std::vector<EncodeInput>& inputs, const EncodeOptions& options,
                            std::vector<std::string>* notes = nullptr);

}  // namespace tarnu::kit
