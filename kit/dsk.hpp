// `tarnu-kit dsk`: chosen TI files on one disk image, for an emulator or a
// real TI's drive (convert --format dsk puts one recording's tape files on
// a disk; this puts any PROGRAM files together).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "kit/encode.hpp"

namespace tarnu::kit {

// The disk named `disk_name` holding the PROGRAM files of `inputs`, in the
// order given: a FIAD or TIFILES file under the name in its header, raw data
// under its file name made a TI name, a disk image's PROGRAM files under
// their names; with `form` given, every file is taken in that form (as
// encode does). Throws std::runtime_error starting with the file's name for a
// file that is not a PROGRAM (a disk built here holds programs only), a
// header that does not fit its file (formats::form_to_take), or a damaged disk image; throws
// std::invalid_argument when no PROGRAM file is left, and formats::DiskFull
// when the files do not fit the largest disk. `notes` gets "FILE: note" for each name changed on the disk and each
// file of a disk image left out.
formats::DiskImage build_dsk(const std::vector<EncodeInput>& inputs, const std::string& disk_name,
                             std::vector<std::string>& notes, const std::optional<FileForm>& form = std::nullopt);

}  // namespace tarnu::kit
